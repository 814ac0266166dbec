#!/usr/bin/env bash
# Builds the .deb, unpacks it with dpkg -x into a root of its own and checks
# what a user gets: the package's fields, the programs on the PATH with their
# versions, man pages that format without a warning, the README and licence,
# and runs of the bundled examples that match those of the build tree.
# Usage: package_test.sh CPACK CPACK_CONFIG VERSION SOURCE_DIR PANELPICK PANELRANK PANELCONVERT
set -euo pipefail
cpack=$1 config=$2 version=$3 source=$4
built_panelpick=$5 built_panelrank=$6 built_panelconvert=$7

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! "$cpack" -G DEB --config "$config" -B "$work/cpack" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack -G DEB" >&2
  exit 1
fi
debs=("$work"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made no single .deb: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = panel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project's is $version"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Section)" ] || fail "no Section"
[ -n "$(field Description)" ] || fail "no Description"
for library in libc6 libstdc++6; do
  field Depends | grep -q "\b$library\b" || fail "Depends lacks $library: $(field Depends)"
done

root="$work/root"
dpkg -x "$deb" "$root"
export PATH="$root/usr/bin:$PATH"
docs="$root/usr/share/doc/panel"
cmp -s "$docs/README.md" "$source/README.md" || fail "no README.md in $docs"
cmp -s "$docs/LICENSE" "$source/LICENSE" || fail "no LICENSE in $docs"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$docs/copyright" ||
  fail "no machine-readable copyright file in $docs"

for program in panelpick panelrank panelconvert; do
  [ "$(command -v "$program")" = "$root/usr/bin/$program" ] || fail "$program is not on the PATH from the package"
  page="$root/usr/share/man/man1/$program.1.gz"
  if [ -f "$page" ]; then
    warnings=$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "man page $program.1: $warnings"
    gzip -dc "$page" | grep -q "panel $version" || fail "man page $program.1 does not carry version $version"
  else
    fail "no man page $page"
  fi
done

checkVersion() {  # program
  local printed
  printed=$("$1" --version) || fail "$1 --version exits with $?"
  [ "$printed" = "$1 $version" ] || fail "$1 --version prints '$printed', not '$1 $version'"
}
checkVersion panelconvert
checkVersion panelpick
checkVersion panelrank
"panelconvert" --help >/dev/null || fail "panelconvert --help exits with $?"

# The run-time line differs from run to run; everything else must not.
withoutRuntime() { grep -v '^runtime=' "$1" || true; }

# One classic run each, the file name typed at the prompt: the installed
# program must write what the one in the build tree writes.
checkClassicRun() {  # program built_program example report
  local name=$1 built=$2 example=$3 report=$4
  mkdir -p "$work/$name/installed" "$work/$name/built"
  [ -f "$docs/examples/$example" ] || { fail "no examples/$example in $docs"; return; }
  (cd "$work/$name/installed" && echo "$docs/examples/$example" | "$name" >console.txt) ||
    fail "$name on examples/$example exits with $?"
  (cd "$work/$name/built" && echo "$docs/examples/$example" | "$built" >console.txt) ||
    fail "the built $name on examples/$example exits with $?"
  for file in console.txt "$report"; do
    [ -s "$work/$name/installed/$file" ] || fail "$name wrote no $file"
    diff <(withoutRuntime "$work/$name/installed/$file") <(withoutRuntime "$work/$name/built/$file") >&2 ||
      fail "$name's $file differs from the build tree's"
  done
  grep -q '^Please insert the name of the data file\.$' "$work/$name/installed/console.txt" ||
    fail "$name did not ask for the data file"
}
checkClassicRun panelpick "$built_panelpick" two_parties.txt output.txt
checkClassicRun panelrank "$built_panelrank" rank_numbers.txt output1.txt

# A bundled real election converted by the installed panelconvert, as by the built one.
source_file="$source/tests/data/elections/sources/ers-77.soi"
panelconvert --seats 3 "$source_file" >"$work/converted.txt" || fail "panelconvert on ers-77.soi exits with $?"
"$built_panelconvert" --seats 3 "$source_file" >"$work/converted-built.txt"
[ -s "$work/converted.txt" ] && cmp -s "$work/converted.txt" "$work/converted-built.txt" ||
  fail "panelconvert's ers-77 conversion differs from the build tree's"

if [ $failures -ne 0 ]; then
  echo "$failures checks of $deb failed" >&2
  exit 1
fi
echo "$(basename "$deb"): every check passed"
