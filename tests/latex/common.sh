# What the key and printing checks share; sourced by them.
set -uo pipefail
export LC_ALL=C.UTF-8

fail() {
  echo "FAIL: $*"
  exit 1
}

# pdflatex and pdftotext, which scripts/setup.sh installs.
need_tex() {
  local tool
  for tool in pdflatex pdftotext; do
    command -v "$tool" >/dev/null 2>&1 ||
      fail "$tool is not installed: scripts/setup.sh installs it (texlive-latex-base, lmodern, poppler-utils)"
  done
}

# Sets EXAMOUT.TEX of folder $1 as a teacher would, stopping at the first
# error, and reads its text into EXAMOUT.txt; $2 says whose key it is.
set_key() {
  local dir=$1 what=$2
  if ! (cd "$dir" && pdflatex -interaction=nonstopmode -halt-on-error -no-shell-escape EXAMOUT.TEX \
          >pdflatex.txt 2>&1); then
    grep -A 3 '^!' "$dir/EXAMOUT.log"
    fail "$what: pdflatex could not set EXAMOUT.TEX (log in $dir/EXAMOUT.log)"
  fi
  pdftotext "$dir/EXAMOUT.pdf" "$dir/EXAMOUT.txt" || fail "$what: pdftotext could not read EXAMOUT.pdf"
}
