#!/usr/bin/env bash
# Sets a class's papers (every EXAMnnn.TXT of a folder) for printing, each paper starting on a new
# page: FOLDER/papers.ps (compact, for lp) and FOLDER/papers.pdf (made from it by ps2pdf). paps
# reads the papers as UTF-8 and draws them in DejaVu Sans Mono, which has every Latin letter, so
# accented names print as themselves. Needs: apt-get install paps ghostscript fonts-dejavu-core
#
# Usage: scripts/print-papers.sh FOLDER [--landscape] [--duplex] [--letter]
#   --landscape  for KORVELAN-KLEIN1 (lines up to 193 columns): landscape at 6.5 pt
#                (6 pt on Letter); without it portrait at 9 pt, for lines up to 92 columns
#   --duplex     a paper of an odd number of pages is followed by a blank page, so that printed
#                double-sided no sheet holds the end of one paper and the start of the next
#   --letter     US Letter instead of A4
set -euo pipefail
usage() { echo "usage: $0 FOLDER [--landscape] [--duplex] [--letter]" >&2; exit 2; }
[ $# -ge 1 ] || usage
folder="$1"
shift
landscape=0 duplex=0 paper=a4
for arg in "$@"; do
  case "$arg" in
    --landscape) landscape=1 ;;
    --duplex) duplex=1 ;;
    --letter) paper=letter ;;
    *) usage ;;
  esac
done
missing="apt-get install paps ghostscript fonts-dejavu-core"
for tool in paps ps2pdf; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: $missing" >&2; exit 1; }
done
fc-list -q "DejaVu Sans Mono" || { echo "the font DejaVu Sans Mono is missing: $missing" >&2; exit 1; }
[ -d "$folder" ] || { echo "no folder $folder" >&2; exit 1; }

# Font size and line pitch (paps takes whole lines per inch); columns: the widest line the form
# holds unwrapped, measured with paps 0.6.8's default margins of half an inch.
if [ "$landscape" = 1 ]; then
  font="DejaVu Sans Mono 6.5" lpi=9 columns=197
  [ "$paper" = letter ] && font="DejaVu Sans Mono 6" columns=199
  form=(--landscape)
else
  font="DejaVu Sans Mono 9" lpi=7 columns=96
  [ "$paper" = letter ] && columns=99
  form=()
fi

shopt -s nullglob
papers=("$folder"/EXAM[0-9][0-9][0-9].TXT)
[ ${#papers[@]} -gt 0 ] || { echo "no EXAMnnn.TXT in $folder" >&2; exit 1; }
parts=("$folder"/EXAM*.PART)
[ ${#parts[@]} -eq 0 ] ||
  echo "warning: $folder holds .PART files of a run that stopped on an error;" \
    "the papers set here are those of the last finished run" >&2

# A line wider than the form would be wrapped by paps: refuse instead.
for paper_file in "${papers[@]}"; do
  width=$(LC_ALL=C.UTF-8 wc -L <"$paper_file")
  if [ "$width" -gt "$columns" ]; then
    echo "$paper_file has lines of $width columns, wider than the $columns this form holds" \
      "unwrapped$([ "$landscape" = 1 ] || echo ': use --landscape')" >&2
    exit 1
  fi
done

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
set_text() { paps --font="$font" --lpi="$lpi" --paper="$paper" "${form[@]}" "$@"; }
count_pages() { grep -c '^%%Page:' "$1" || true; }

# One paps run sets the class: a form feed starts each paper on a new page (two form feeds leave
# a blank page). The form feed takes the place of the paper's last line end: after a line end,
# paps would open an empty page when the paper fills its last page exactly. Each paper is also
# set alone, to know its pages and to check the whole.
pages=0
last=$((${#papers[@]} - 1))
for i in "${!papers[@]}"; do
  paper_file="${papers[$i]}"
  set_text "$paper_file" >"$tmp/one.ps"
  n=$(count_pages "$tmp/one.ps")
  pages=$((pages + n))
  if [ "$i" = "$last" ]; then
    cat "$paper_file"
    break
  fi
  if [ -z "$(tail -c 1 "$paper_file")" ]; then head -c -1 "$paper_file"; else cat "$paper_file"; fi
  printf '\f'
  if [ "$duplex" = 1 ] && [ $((n % 2)) = 1 ]; then
    printf '\f'
    pages=$((pages + 1))
  fi
done >"$tmp/papers.txt"
set_text "$tmp/papers.txt" >"$tmp/papers.ps"
got=$(count_pages "$tmp/papers.ps")
if [ "$got" != "$pages" ]; then
  echo "paps set the class on $got pages where its papers take $pages: nothing written" >&2
  exit 1
fi
ps2pdf "$tmp/papers.ps" "$tmp/papers.pdf"
mv "$tmp/papers.ps" "$folder/papers.ps"
mv "$tmp/papers.pdf" "$folder/papers.pdf"
echo "$folder/papers.pdf (and papers.ps): ${#papers[@]} papers, $pages pages"
