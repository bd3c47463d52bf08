#!/usr/bin/env bash
# Names as teachers bring them, through a program on its sample data. Each
# class list either is refused (exit 1, one "*ERR*" line naming the record
# and the character, no finished file) or gives papers that print the name
# as written (in composed form) and a key that pdflatex -halt-on-error sets,
# whose text holds the name and the plain name after it (so nothing in a name
# ended the key's verbatim block).
# Usage: names_check.sh <program executable> <sample folder> <scratch folder> [--all]
#   without --all: the hardest names (decomposed accents, "\end{verbatim}",
#   Greek and a bidirectional override refused); with --all: the whole table.
. "$(dirname "$0")/common.sh"

[ $# -ge 3 ] || fail "usage: names_check.sh <program executable> <sample folder> <scratch folder> [--all]"
exe=$1 sample=$2 work=$3 all=${4:-}
need_tex
rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"

# A class-list record: number, surname and first name, each padded to 20
# characters as an editor shows them (a combining mark takes no column).
record() {
  local f1=$1 f2=$2
  local v1 v2
  v1=$(printf '%s' "$f1" | LC_ALL=C sed 's/\xcc[\x80-\xbf]\|\xcd[\x80-\xaf]//g')
  v2=$(printf '%s' "$f2" | LC_ALL=C sed 's/\xcc[\x80-\xbf]\|\xcd[\x80-\xaf]//g')
  printf '%-4s%s%*s%s%*s\n' 1 "$f1" $((20 - ${#v1})) '' "$f2" $((20 - ${#v2})) ''
}

plain='ROSSI               ANNA'
acute=$'\u0301' caron=$'\u030C' diaeresis=$'\u0308' override=$'\u202E'
# One row a case: what it is, surname, first name, and either the name as
# printed or "refused" with the code point the console must name.
rows=(
  "decomposed accents|DVOR${caron}A${acute}K|ANTONI${acute}N|DVOŘÁK ANTONÍN"
  "end of the verbatim block|\\end{verbatim}|X|\\end{verbatim} X"
  "Greek|ΣΩΚΡΑΤΗΣ|ΑΝΝΑ|refused U+03A3"
  "bidirectional override|ABC${override}DEF|X|refused U+202E"
)
if [ "$all" = --all ]; then
  rows+=(
    "Cyrillic|ИВАНОВА|ОЛЬГА|refused U+0418"
    "CJK|王|小明|refused U+738B"
    "emoji|SMITH|JOHN 😀|refused U+1F600"
    "an accent on no letter the key has|SPINAL|TAPn${diaeresis}|refused U+0308"
    "file input|\\input{x}|Y|\\input{x} Y"
    "comment sign|O%BRIEN|100%|O%BRIEN 100%"
    "two backslashes|A\\\\B|C|A\\\\B C"
    "an open brace|{KOWALSKI|ANNA}|{KOWALSKI ANNA}"
    "apostrophe of a word processor|O’BRIEN|SEÁN|O’BRIEN SEÁN"
  )
fi

n=0
for row in "${rows[@]}"; do
  IFS='|' read -r what f1 f2 expect <<<"$row"
  n=$((n + 1))
  dir="$work/$n"
  mkdir "$dir"
  cp "$sample"/KORVELAN-*.DAT "$dir/"
  { record "$f1" "$f2"; echo "2   $plain"; } >"$dir/NAMES.TXT"
  (cd "$dir" && "$exe" >console.txt 2>&1)
  status=$?
  if [[ $expect == refused* ]]; then
    code=${expect#refused }
    [ $status -eq 1 ] || fail "$what: exit $status where the list must be refused"
    grep -q "^\*ERR\* NAMES.TXT, record 1: .*$code" "$dir/console.txt" ||
      fail "$what: the console does not name record 1 and $code: $(grep -m1 ERR "$dir/console.txt")"
    ls "$dir" | grep -qE '^EXAM(OUT\.TEX|[0-9]+\.TXT)$' && fail "$what: a refused list left finished files: $(ls "$dir" | tr "\n" " ")"
    continue
  fi
  [ $status -eq 0 ] || { tail -n 3 "$dir/console.txt"; fail "$what: exit $status"; }
  head -n 1 "$dir/EXAM001.TXT" | grep -qF -- " 001 $expect" ||
    fail "$what: the paper's title is \"$(head -n 1 "$dir/EXAM001.TXT")\", not the name \"$expect\""
  set_key "$dir" "$what"
  grep -qF -- "$expect" "$dir/EXAMOUT.txt" || fail "$what: the printed key lacks \"$expect\""
  grep -qF -- "ROSSI ANNA" "$dir/EXAMOUT.txt" || fail "$what: the printed key lacks the name after it"
done
echo "PASS: $(basename "$exe"): $n class lists refused or printed whole"
