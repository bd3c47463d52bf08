#!/usr/bin/env bash
# Builds the programs and runs each one on its sample data in a fresh folder.
# Usage: scripts/run-samples.sh [output folder]   (default: build/samples, in the build tree)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/samples}"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target KORVELAN-REGRE1

run() {  # program, example folder, executable
  local prog="$1" dir="$out/$1"
  rm -rf "$dir" && mkdir -p "$dir"
  cp "$root/examples/$2/"*.DAT "$root/examples/$2/NAMES.TXT" "$dir/"
  echo "== $prog"
  (cd "$dir" && "$3")
  local n
  n=$(find "$dir" -maxdepth 1 -name 'EXAM[0-9][0-9][0-9].TXT' | wc -l)
  echo "== $prog: $n exam files in $dir, solutions in $dir/EXAMOUT.TEX"
}
run KORVELAN-REGRE1 regre1 "$root/build/programs/regre1/KORVELAN-REGRE1"
