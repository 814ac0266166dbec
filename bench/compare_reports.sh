#!/usr/bin/env bash
# Compares the reports of two builds byte for byte: panelpick and panelrank on
# every bundled election and example, on 1 and on all processors; the report
# file and the JSON (their run times and thread counts left out) and the classic
# prompt run's console and report (their runtime= lines left out). Prints one line per
# difference and exits 1 on any.
#   bench/compare_reports.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [ELECTION...]
set -euo pipefail
cd "$(dirname "$0")/.."
before=$(realpath "$1")
after=$(realpath "$2")
shift 2
if [ $# -gt 0 ]; then files=("$@"); else files=(tests/data/elections/*.txt examples/*.txt); fi
work=$(mktemp -d)
[ -n "${KEEP_WORK:-}" ] && echo "work in $work" || trap 'rm -rf "$work"' EXIT
all=$(nproc)
differences=0

# Runs one build's program on one file into folder $1.
runOne() {  # folder bin program threads file
  mkdir -p "$1"
  local report=output.txt
  [ "$3" = panelrank ] && report=output1.txt
  (cd "$1" && "$2/$3" -q --threads "$4" --report "$report" --json out.json "$5" >stdout.txt 2>stderr.txt || echo "exit $?" >>stderr.txt)
  # The report's whole checksum covers its run-time line; the one before it stays.
  sed -i -E 's/"runtimeSeconds":[^,}]*//; s/"threads":[0-9]*//; s/("path":"output1?\.txt","sha256":")[0-9a-f]*/\1/g' \
    "$1/out.json" 2>/dev/null || true
  sed -i '/^runtime=/d' "$1/$report" 2>/dev/null || true
  if [ "$4" = 1 ]; then
    # The classic run counts on every processor; once per file is enough.
    mkdir -p "$1/classic"
    (cd "$1/classic" && echo "$5" | "$2/$3" >console.txt 2>stderr.txt || echo "exit $?" >>stderr.txt)
    sed -i '/^runtime=/d' "$1/classic/console.txt" "$1/classic/$report" 2>/dev/null || true
  fi
}

for file in "${files[@]}"; do
  [ "$(basename "$file")" = README.md ] && continue
  path=$(realpath "$file")
  for program in panelpick panelrank; do
    for threads in 1 "$all"; do
      name="$(basename "$file" .txt)-$program-$threads"
      runOne "$work/before/$name" "$before" "$program" "$threads" "$path"
      runOne "$work/after/$name" "$after" "$program" "$threads" "$path"
      if ! diff -r "$work/before/$name" "$work/after/$name" >/dev/null; then
        echo "differs: $file $program --threads $threads"
        differences=$((differences + 1))
      fi
    done
  done
done
echo "compared ${#files[@]} files, $differences differences"
[ "$differences" -eq 0 ]
