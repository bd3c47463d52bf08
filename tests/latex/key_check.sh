#!/usr/bin/env bash
# A program's solutions document as a teacher prints it. The program runs on
# its sample data twice: for a class list of accented names in UTF-8 and for
# the same names in plain letters. Then
#   - every exam file and the solutions document of the accented class are
#     those of the plain class letter for letter (names counted in characters,
#     never cut inside one), and the consoles are the same;
#   - pdflatex sets the accented class's document without an error and
#     without a line running off the page ("Overfull \hbox");
#   - the text of the PDF holds every name as the class list spells it.
# Usage: key_check.sh <program executable> <sample folder> <scratch folder>
. "$(dirname "$0")/common.sh"

[ $# -eq 3 ] || fail "usage: key_check.sh <program executable> <sample folder> <scratch folder>"
exe=$1 sample=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
need_tex

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
for list in ASCII UTF8; do
  dir="$work/$list"
  mkdir "$dir"
  cp "$sample"/KORVELAN-*.DAT "$dir/"
  cp "$here/NAMES-$list.TXT" "$dir/NAMES.TXT"
  if ! (cd "$dir" && "$exe" >console.txt 2>&1); then
    cat "$dir/console.txt"
    fail "the run for the $list class list ended on an error"
  fi
done

# The accented letters of NAMES-UTF8.TXT and the plain letters of NAMES-ASCII.TXT.
accented='ŁĘŹŚĆÚÑÉÜßŘÁČÝŽŠĦĠŻŦĿħŧŀĸÇŞİĞıÆØÅÖÞÓÐŐŰŒÿőűñ'
plain='LEZSCUNEUsRACYZSHGZTLhtlkCSIGiAOAOTODOUOyoun'

files=$(cd "$work/ASCII" && ls EXAM[0-9][0-9][0-9].TXT)
[ -n "$files" ] || fail "the plain class's run wrote no exam file"
[ "$files" = "$(cd "$work/UTF8" && ls EXAM[0-9][0-9][0-9].TXT)" ] || fail "the two runs wrote different exam files"
for f in $files EXAMOUT.TEX; do
  if ! sed "y/$accented/$plain/" "$work/UTF8/$f" | cmp -s - "$work/ASCII/$f"; then
    sed "y/$accented/$plain/" "$work/UTF8/$f" | diff - "$work/ASCII/$f" | head -n 6
    fail "$f of the accented class differs from the plain class's beyond its letters"
  fi
done
# The consoles, but for KORVELAN-KLEIN1's elapsed times and the letters of
# the names they quote.
if ! diff <(grep -v 'Exec.time' "$work/ASCII/console.txt") \
  <(grep -v 'Exec.time' "$work/UTF8/console.txt" | sed "y/$accented/$plain/"); then
  fail "the consoles of the two runs differ"
fi

dir="$work/UTF8"
set_key "$dir" "the accented class"
if grep -q 'Overfull \\hbox' "$dir/EXAMOUT.log"; then
  grep -m 4 -A 2 'Overfull \\hbox' "$dir/EXAMOUT.log"
  fail "$(grep -c 'Overfull \\hbox' "$dir/EXAMOUT.log") lines of EXAMOUT.TEX run off the page"
fi
while IFS= read -r name; do
  grep -qF -- "$name" "$dir/EXAMOUT.txt" || fail "the printed solutions lack the name \"$name\""
done <"$here/NAMES-PRINTED.TXT"

echo "PASS: $(basename "$exe"): $(echo "$files" | wc -l) exams alike letter for letter;" \
  "$(grep -o 'Output written.*' "$dir/EXAMOUT.log")"
