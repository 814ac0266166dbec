#!/usr/bin/env bash
# The speed goals, two builds side by side in one interleaved run: each
# figure is measured on BEFORE and AFTER in turn, REPEAT times where a run is
# short, so that both see the same load of a shared machine. Prints Markdown
# table rows: the figure, BEFORE's runs, AFTER's runs.
#   bench/goals.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [REPEAT]
# A build dir holds panelpick, panelrank and input_bench (-DBUILD_BENCH=ON);
# AFTER's generate_election writes the generated elections. The largest
# 5-seat elections are estimated from one shard of their sets: the shard's
# processor time times the shard count, over the processors.
set -euo pipefail
cd "$(dirname "$0")/.."
before=$(realpath "$1")
after=$(realpath "$2")
repeat=${3:-3}
elections=$(pwd)/tests/data/elections
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
all=$(nproc)
mkdir -p "$work/A" "$work/B"

"$after/generate_election" 29 5 20000 10000 2 3 >"$work/g29-5.txt"
"$after/generate_election" 24 5 20000 10000 2 3 >"$work/g24-5.txt"
"$after/generate_election" 24 7 20000 10000 2 3 >"$work/g24-7.txt"
"$after/generate_election" 20 3 10000000 200000 2 4 >"$work/g10M.txt"
for c in 60 70; do "$after/generate_election" "$c" 5 20000 10000 2 3 >"$work/g$c-5.txt"; done

# Wall seconds, processor seconds (user, system) and peak KiB of one run.
timed() {  # side program args...
  local side=$1 dir
  [ "$side" = A ] && dir=$before || dir=$after
  local program=$2
  shift 2
  if ! (cd "$work/$side" && /usr/bin/time -o time -f "%e %U %S %M" "$dir/$program" "$@" >/dev/null 2>err); then
    echo "bench/goals.sh: $dir/$program $* failed:" >&2
    cat "$work/$side/err" >&2
    exit 1
  fi
  cat "$work/$side/time"
}
wall() { awk '{print $1}'; }

row() {  # name A-values B-values
  echo "| $1 | $2 | $3 |"
}

# Whole runs, REPEAT times each side in turn; wall seconds.
alternate() {  # name program args...
  local name=$1 a="" b=""
  shift
  for _ in $(seq "$repeat"); do
    a+="$(timed A "$@" | wall) "
    b+="$(timed B "$@" | wall) "
  done
  row "$name" "${a% } s" "${b% } s"
}

echo "| figure | before | after |"
echo "|---|---|---|"
alternate "Meath, whole panelpick, 1 processor" panelpick --threads 1 -q --report out.txt "$elections/ireland-2002-meath.txt"
repeat=1 alternate "29/5, 2 processors" panelpick --threads 2 -q --report out.txt "$work/g29-5.txt"

# Processor time per set on all processors.
perSet() {  # side file sets
  read -r _ user system _ < <(timed "$1" panelpick -q --report out.txt "$2")
  awk -v u="$user" -v s="$system" -v n="$3" 'BEGIN{printf "%.0f", (u + s) / n * 1e6}'
}
a5=$(perSet A "$work/g24-5.txt" 134596); b5=$(perSet B "$work/g24-5.txt" 134596)
a7=$(perSet A "$work/g24-7.txt" 735471); b7=$(perSet B "$work/g24-7.txt" 735471)
row "24/7 against 24/5, processor time per set" \
  "$a7 us / $a5 us = $(awk -v x="$a7" -v y="$a5" 'BEGIN{printf "%.1f", x / y}') x" \
  "$b7 us / $b5 us = $(awk -v x="$b7" -v y="$b5" 'BEGIN{printf "%.1f", x / y}') x"

# A whole count estimated from shard 1 of N: its processor time times N over the processors.
estimate() {  # side file shards
  read -r _ user system _ < <(timed "$1" panelpick -q --shard "1/$3" --out shard "$2")
  awk -v u="$user" -v s="$system" -v n="$3" -v p="$all" 'BEGIN{printf "%.0f", (u + s) * n / p}'
}
for c in 60 70; do
  row "$c candidates / 5 seats, estimated whole count on $all processors" \
    "$(estimate A "$work/g$c-5.txt" 400) s" "$(estimate B "$work/g$c-5.txt" 400) s"
done

ranked() {  # side threads
  timed "$1" panelrank --threads "$2" -q --report out1.txt "$elections/ers-16.txt" | wall
}
a="" b=""
for _ in $(seq "$repeat"); do
  a+="$(ranked A 1)/$(ranked A "$all") "
  b+="$(ranked B 1)/$(ranked B "$all") "
done
row "panelrank ers-16, 1 / $all processors" "${a% } s" "${b% } s"

# Reading: the benchmark's real time per read against counting the lines, and
# the peak memory of a process that reads the file once.
reading() {  # side threads
  local dir
  [ "$1" = A ] && dir=$before || dir=$after
  "$dir/input_bench" --benchmark_filter="g10M.txt/threads:$2/|countLines" --benchmark_format=csv "$work/g10M.txt" 2>/dev/null |
    awk -F, 'function ms(t, unit) { return unit ~ /ns/ ? t / 1e6 : unit ~ /us/ ? t / 1e3 : unit ~ /^"?s/ ? t * 1e3 : t }
      /readAndMerge/ { r = ms($3, $5) } /countLines/ { l = ms($3, $5) }
      END { printf "%.0f ms / %.0f ms = %.1f x", r, l, r / l }'
}
peak() {  # side threads
  local dir
  [ "$1" = A ] && dir=$before || dir=$after
  /usr/bin/time -f %M "$dir/input_bench" --benchmark_filter="g10M.txt/threads:$2/" --benchmark_min_time=0.01 \
    "$work/g10M.txt" 2>&1 >/dev/null | tail -1
}
a="" b=""
for _ in $(seq "$repeat"); do
  a+="$(reading A 1); "
  b+="$(reading B 1); "
done
row "reading 10 M ballots, 1 thread, against wc -l" "${a%; }" "${b%; }"
a1=$(peak A 1); aN=$(peak A "$all"); b1=$(peak B 1); bN=$(peak B "$all")
row "reading on $all threads: peak memory against 1 thread" \
  "$((aN / 1024)) / $((a1 / 1024)) MiB = $(awk -v x="$aN" -v y="$a1" 'BEGIN{printf "%.1f", x / y}') x" \
  "$((bN / 1024)) / $((b1 / 1024)) MiB = $(awk -v x="$bN" -v y="$b1" 'BEGIN{printf "%.1f", x / y}') x"
