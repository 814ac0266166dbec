#!/usr/bin/env bash
# The winner phase (winning sets, elimination and tie-break) of this tree
# side by side with another commit's, main by default, on the same machine
# at the same time: mass ties (one ballot that ranks nobody, with many
# seats, so that hundreds of thousands of winning sets tie) and real and
# generated elections. Each build's bench/run_profile times the phase on all
# processors after the same engine runs. Prints Markdown table rows.
#   bench/winner_phase.sh [REF [SECONDS]]
# A base run that takes longer than SECONDS (600 by default) is stopped and
# shown as "> SECONDS s".
set -euo pipefail
cd "$(dirname "$0")/.."
ref=${1:-main}
limit=${2:-600}
scripts/install-deps bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {  # source folder, build folder
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$2" -j "$(nproc)" --target run_profile generate_election >/dev/null
}
build . build-bench
mkdir "$work/base"
git archive "$ref" | tar -x -C "$work/base"
build "$work/base" "$work/base/build"

for shape in "16 10" "18 12" "20 14" "31 25"; do
  read -r c m <<<"$shape"
  printf 'C %s\nN 1\nM %s\nF 2\nB\n1 1\n' "$c" "$m" >"$work/mass-tie-$c-$m.txt"
done
build-bench/generate_election 29 5 20000 10000 2 3 >"$work/generated-29-5.txt"
elections=tests/data/elections
files=("$work"/mass-tie-*.txt "$work/generated-29-5.txt" "$elections/ireland-2002-meath.txt"
  "$elections/ireland-2002-dublin-north.txt" "$elections/glasgow-2007-east-centre.txt"
  "$elections/jmt-2002-trustees.txt")

# Seconds of winner determination, or "> limit" when the run is stopped.
winnerSeconds() {  # run_profile, file
  local line
  if line=$(timeout "$limit" "$1" --all-threads "$2" 2>/dev/null | grep '^winner determination'); then
    echo "$line" | awk '{print $3}'
  else
    echo "> $limit"
  fi
}
echo "| election | winning sets | $ref | this tree | $ref / this tree |"
echo "|---|---|---|---|---|"
for file in "${files[@]}"; do
  read -r _ c _ m _ < <(build-bench/run_profile --facts "$file")
  sets=$(python3 -c "import math; print(math.comb($c, $m))")
  base=$(winnerSeconds "$work/base/build/run_profile" "$file")
  now=$(winnerSeconds build-bench/run_profile "$file")
  ratio=$(python3 -c "
b, n = '$base', float('$now')
if b.startswith('>'): print('more than %.0f' % (float(b[1:]) / max(n, 1e-3)))
elif max(float(b), n) < 1e-3: print('both under 1 ms')
else: print('%.1f' % (float(b) / max(n, 1e-3)))")
  echo "| $(basename "$file" .txt) | $sets | $base s | $now s | $ratio |"
done
