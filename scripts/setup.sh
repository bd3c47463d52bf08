#!/usr/bin/env bash
# Installs the Debian packages the project builds with, when they are missing.
# Usage: scripts/setup.sh              what the programs and the tests need
#        scripts/setup.sh --programs   what the programs alone need (no GoogleTest)
set -euo pipefail
programs_only=0
[ "${1:-}" = "--programs" ] && programs_only=1
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
# utf8proc brings the names of a class list to composed form.
[ -f /usr/include/utf8proc.h ] || need+=(libutf8proc-dev)
if [ "$programs_only" = 0 ] && [ ! -f /usr/include/gtest/gtest.h ]; then
  need+=(libgtest-dev)
fi
if [ "$programs_only" = 0 ] && [ "${KORVELAN_BENCH:-0}" = 1 ] &&
  [ ! -f /usr/include/benchmark/benchmark.h ]; then
  need+=(libbenchmark-dev)
fi
# pdflatex with the Latin Modern fonts sets the solutions document; the tests
# set every program's key and read its text back with pdftotext. Installed
# without the recommended extras, which they do not use.
tex=()
command -v pdflatex >/dev/null 2>&1 || tex+=(texlive-latex-base)
[ -f /usr/share/texmf/tex/latex/lm/lmodern.sty ] || tex+=(lmodern)
command -v pdftotext >/dev/null 2>&1 || tex+=(poppler-utils)
# scripts/print-papers.sh sets the papers with paps in DejaVu Sans Mono, and
# ps2pdf makes their PDF; the tests print a class of accented names.
if [ "$programs_only" = 0 ]; then
  command -v paps >/dev/null 2>&1 || tex+=(paps)
  command -v ps2pdf >/dev/null 2>&1 || tex+=(ghostscript)
  [ -f /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf ] || tex+=(fonts-dejavu-core)
fi
if [ ${#need[@]} -gt 0 ] || [ ${#tex[@]} -gt 0 ]; then
  echo "installing: ${need[*]} ${tex[*]}"
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  [ ${#need[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
  [ ${#tex[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${tex[@]}"
fi
