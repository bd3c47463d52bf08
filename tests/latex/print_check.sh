#!/usr/bin/env bash
# The papers of a class of accented names as scripts/print-papers.sh sets
# them for printing: every paper on pages of its own (with --duplex, an even
# number of pages each but the last), KORVELAN-KLEIN1's only in landscape,
# never a line wrapped.
# Usage: print_check.sh <bin folder of the programs> <scratch folder>
. "$(dirname "$0")/common.sh"

[ $# -eq 2 ] || fail "usage: print_check.sh <bin folder of the programs> <scratch folder>"
bin=$1 work=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
print="$root/scripts/print-papers.sh"
rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"

for p in regre1 klein1; do
  mkdir "$work/$p"
  cp "$root/examples/$p"/KORVELAN-*.DAT "$work/$p/"
  cp "$root/tests/latex/NAMES-UTF8.TXT" "$work/$p/NAMES.TXT"
  (cd "$work/$p" && "$bin/$p/KORVELAN-${p^^}" >console.txt 2>&1) || fail "$p: the run ended on an error"
done

# Five one-page papers: with --duplex each but the last is followed by a blank page.
out=$(bash "$print" "$work/regre1" --duplex 2>&1) || fail "regre1: $out"
[[ $out == *": 5 papers, 9 pages" ]] || fail "regre1 with --duplex: $out"
[ "$(grep -c '^%%Page:' "$work/regre1/papers.ps")" = 9 ] || fail "regre1: papers.ps is not of 9 pages"
[ -s "$work/regre1/papers.pdf" ] || fail "regre1: no papers.pdf"
out=$(bash "$print" "$work/regre1" 2>&1) || fail "regre1: $out"
[[ $out == *": 5 papers, 5 pages" ]] || fail "regre1: $out"

# KORVELAN-KLEIN1's 193-column rows: refused in portrait, one page each in landscape.
if out=$(bash "$print" "$work/klein1" 2>&1); then fail "klein1 in portrait was not refused: $out"; fi
[[ $out == *"use --landscape"* ]] || fail "klein1 in portrait: $out"
out=$(bash "$print" "$work/klein1" --landscape 2>&1) || fail "klein1 --landscape: $out"
[[ $out == *": 5 papers, 5 pages" ]] || fail "klein1 --landscape: $out"
echo "PASS: $out"
