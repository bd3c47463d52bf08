#!/usr/bin/env bash
# Builds the programs (not the tests) and runs each one on its sample data in a
# fresh folder: every examples/<name>/ holding a KORVELAN-<NAME>.DAT and a NAMES.TXT.
# Usage: scripts/run-samples.sh [output folder]   (default: build/samples, in the build tree)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/samples}"
bash "$root/scripts/setup.sh" --programs
# The programs need no GoogleTest: without it the build tree leaves the tests
# out (scripts/test.sh installs it and puts them back).
tests=ON
[ -f /usr/include/gtest/gtest.h ] || tests=OFF
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVELAN_TESTS=$tests >/dev/null
cmake --build "$root/build" --target programs -j "$(nproc)"

status=0
for example in "$root"/examples/*/; do
  name="$(basename "$example")"
  dat="$(find "$example" -maxdepth 1 -name 'KORVELAN-*.DAT' | head -n 1)"
  [ -n "$dat" ] || continue
  prog="$(basename "$dat" .DAT)"
  exe="$root/build/programs/$name/$prog"
  if [ ! -x "$exe" ]; then
    echo "== $prog: not built yet ($exe), skipped"
    continue
  fi
  dir="$out/$prog"
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$dat" "$dir/"
  [ -f "$example/NAMES.TXT" ] && cp "$example/NAMES.TXT" "$dir/"
  echo "== $prog"
  rc=0
  (cd "$dir" && "$exe") >"$dir/console.txt" 2>&1 || rc=$?
  n=$(find "$dir" -maxdepth 1 -name 'EXAM[0-9][0-9][0-9].TXT' | wc -l)
  if [ "$rc" -ne 0 ]; then
    tail -n 5 "$dir/console.txt"
    echo "== $prog: FAILED with status $rc (console in $dir/console.txt)"
    status=1
  else
    echo "== $prog: $n exam files in $dir, solutions in $dir/EXAMOUT.TEX, console in $dir/console.txt"
  fi
done
exit $status
