#!/usr/bin/env bash
# The benchmark suite: whole panelpick runs on seeded generated elections and
# on the real elections in tests/data/elections, on 1, 2 and all processors,
# with peak memory; then the speed goals of one run side by side
# (run_profile). Prints Markdown table rows. Takes a while: the largest case
# runs for minutes on one processor. An election it cannot find is named on
# standard error, before and after the runs, and makes the exit status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target panelpick generate_election run_profile >/dev/null
bin=$(pwd)/build-bench
elections=$(pwd)/tests/data/elections
real=(aspen-2009-council ers-02 ers-05 ers-10 ers-13 ers-16 ers-23 ers-27 ers-70 ers-77 ers-78
  glasgow-2007-anderston glasgow-2007-calton glasgow-2007-east-centre glasgow-2007-govan
  glasgow-2007-langside glasgow-2007-newlands glasgow-2007-partick glasgow-2007-springburn
  ireland-2002-dublin-north ireland-2002-dublin-west-toc ireland-2002-dublin-west ireland-2002-meath
  jmt-2002-trustees)
found=()
missing=()
for name in "${real[@]}"; do
  if [ -f "$elections/$name.txt" ]; then found+=("$elections/$name.txt"); else missing+=("$name"); fi
done
sayMissing() {
  [ ${#missing[@]} -eq 0 ] || echo "bench/suite.sh: not found in $elections, not measured: ${missing[*]}" >&2
}
sayMissing
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/generate_election" 16 3 10000 2000 1 1 >"$work/generated-16-3.txt"
"$bin/generate_election" 20 4 1000000 100000 2 2 >"$work/generated-20-4-1M.txt"
"$bin/generate_election" 29 5 20000 10000 2 3 >"$work/generated-29-5.txt"
"$bin/generate_election" 20 3 10000000 200000 2 4 >"$work/generated-20-3-10M.txt"

all=$(nproc)
# One run: wall seconds and peak resident memory in MiB.
measure() {  # cpus file
  local file
  file=$(realpath "$2")
  (cd "$work" && echo "$file" | /usr/bin/time -f "%e %M" taskset -c "$1" "$bin/panelpick" >/dev/null) 2>&1 | tail -1
}
echo "| election | candidates | seats | ballots | types | engine runs | 1 thread | 2 threads | $all threads | peak memory |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for file in "$work"/generated-*.txt "${found[@]}"; do
  read -r _ c _ m _ n _ t _ _ _ runs < <("$bin/run_profile" --facts "$file")
  read -r one _ < <(measure 0 "$file")
  read -r two _ < <(measure 0,1 "$file")
  read -r many memory < <(measure "0-$((all - 1))" "$file")
  echo "| $(basename "$file" .txt) | $c | $m | $n | $t | $runs | ${one} s | ${two} s | ${many} s | $((memory / 1024)) MiB |"
done

if [ -f "$elections/ireland-2002-meath.txt" ]; then
  echo
  echo "ireland-2002-meath:"
  "$bin/run_profile" "$elections/ireland-2002-meath.txt"
fi
for file in "$work/generated-29-5.txt" "$work/generated-20-3-10M.txt"; do
  echo
  echo "$(basename "$file" .txt), on all threads only:"
  "$bin/run_profile" --all-threads "$file"
done
sayMissing
[ ${#missing[@]} -eq 0 ]
