#!/usr/bin/env bash
# A count in shards against one process, side by side on this machine: a
# seeded 30-candidate, 5-seat election counted once on every processor, then
# as 8 shards run at the same time (each on its share of the processors) and
# their merge. Prints wall time, processor time (user + system) and peak
# memory of each, and checks that the merged report is the one process's.
# Usage: bench/shards.sh [BALLOTS [ORDERS]]   (default 3000 1500)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target panelpick generate_election >/dev/null
bin=$(pwd)/build-bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/generate_election" 30 5 "${1:-3000}" "${2:-1500}" 2 30 >votes.txt
all=$(nproc)
shards=8
perShard=$(((all + shards - 1) / shards))
timed() { # LABEL COMMAND...: wall s, processor s, peak MiB into LABEL.time
  local label=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$label.time" "$@" >/dev/null
}
row() { # WHAT WALL CPU MIB
  printf '| %s | %.1f s | %.1f s | %d MiB |\n' "$1" "$2" "$3" "$4"
}

timed one "$bin/panelpick" -q --report one.txt votes.txt
read -r wall user system peak <one.time
oneCpu=$(echo "$user + $system" | bc)
echo "| run | wall | processor time | peak memory |"
echo "|---|---|---|---|"
row "one process, $all processors" "$wall" "$oneCpu" $((peak / 1024))

start=$(date +%s.%N)
for k in $(seq 1 $shards); do
  timed "shard$k" "$bin/panelpick" -q --threads "$perShard" --shard "$k/$shards" --out "s$k" votes.txt &
done
wait
shardWall=$(echo "$(date +%s.%N) - $start" | bc)
shardCpu=0 shardPeak=0
for k in $(seq 1 $shards); do
  read -r wall user system peak <"shard$k.time"
  shardCpu=$(echo "$shardCpu + $user + $system" | bc)
  [ "$peak" -gt "$shardPeak" ] && shardPeak=$peak
done
row "$shards shards side by side, $perShard processors each (peak: the largest shard's)" "$shardWall" "$shardCpu" \
  $((shardPeak / 1024))

timed merge "$bin/panelpick" -q --merge s? --report merged.txt votes.txt
read -r wall user system peak <merge.time
mergeCpu=$(echo "$user + $system" | bc)
row "the merge, $all processors" "$wall" "$mergeCpu" $((peak / 1024))
total=$(echo "$shardCpu + $mergeCpu" | bc)
echo
echo "shards and merge: $(echo "scale=3; $total / $oneCpu" | bc) × the one process's processor time"
if cmp -s <(grep -v '^runtime=' one.txt) <(grep -v '^runtime=' merged.txt); then
  echo "the merged report is the one process's, byte for byte (run-time line aside)"
else
  echo "bench/shards.sh: the merged report differs from the one process's" >&2
  exit 1
fi
