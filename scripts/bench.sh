#!/usr/bin/env bash
# Times one program on its sample data with a class list of 300 students
# (Release build) and reports the wall time per student and the peak memory.
#
# Usage: scripts/bench.sh <program folder name, e.g. regre1> [students]
#   BUILD_DIR    Release build folder (default: build-bench in the project)
#   EXE          time this executable instead of building one
#   KEEP=1       keep the run folder with its exams
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
NAME="${1:?usage: scripts/bench.sh <program folder name> [students]}"
STUDENTS="${2:-300}"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
DAT="$(find "$ROOT/examples/$NAME" -maxdepth 1 -name 'KORVELAN-*.DAT' | head -n 1)"
[ -n "$DAT" ] || { echo "no sample data file in examples/$NAME" >&2; exit 1; }
PROG="$(basename "$DAT" .DAT)"

EXE="${EXE:-}"
if [ -z "$EXE" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DKORVELAN_TESTS=OFF >/dev/null
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target "$PROG" >/dev/null
  EXE="$BUILD_DIR/programs/$NAME/$PROG"
fi
[ -x "$EXE" ] || { echo "$PROG was not built" >&2; exit 1; }

RUN="$(mktemp -d "${TMPDIR:-/tmp}/bench-$NAME.XXXXXX")"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$RUN"' EXIT
cp "$DAT" "$RUN/"
# Class list: columns 1-4 a number, 5-24 the surname, 25-44 the first name.
for ((k = 1; k <= STUDENTS; k++)); do
  printf '%3d %-20s%-20s\n' "$k" "$(printf 'SURNAME%03d' "$k")" "STUDENT"
done >"$RUN/NAMES.TXT"

cd "$RUN"
if [ -x /usr/bin/time ]; then
  start=$(date +%s%N)
  status=0
  /usr/bin/time -v -o time.txt "$EXE" >console.txt 2>&1 </dev/null || status=$?
  end=$(date +%s%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  peak_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
else
  # Without GNU time the peak memory includes the forking interpreter's.
  read -r status wall peak_kb < <(python3 - "$EXE" <<'PY'
import resource, subprocess, sys, time
start = time.perf_counter()
with open("console.txt", "w") as out:
    status = subprocess.call([sys.argv[1]], stdin=subprocess.DEVNULL, stdout=out,
                             stderr=subprocess.STDOUT)
wall = time.perf_counter() - start
print(status, "%.3f" % wall, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
)
fi
exams=$(find . -maxdepth 1 -name 'EXAM[0-9][0-9][0-9].TXT' | wc -l)
echo "$PROG: $STUDENTS students, exit status $status, $exams exam files"
awk -v w="$wall" -v n="$STUDENTS" -v kb="$peak_kb" 'BEGIN {
  printf "wall time: %.3f s in all, %.2f ms per student\n", w, 1000 * w / n
  printf "peak memory: %d kB (%.1f MB)\n", kb, kb / 1024 }'
# KORVELAN-ARMA draws again most of the time: what its console tells of that.
# A refused batch cycle ("NO GOOD RANDOM NUMBERS") is 100 batches; the progress
# line of a series gives the batches of the cycle it was built on (Nprovc); every
# attempt that is not kept writes one record headed by its model's name.
if grep -q "Nprovc=" console.txt; then
  awk '/^NO GOOD RANDOM NUMBERS/ { cycles++ }
       /^Student n\./ { series++; if (series % 2) { split($0, f, "Nprovc="); batches += f[2] + 0 } }
       /^(MA\(1\)|MA\(2\)|AR\(1\)|AR\(2\)|ARMA\(1,1\)) / { failed++ }
       END { if (series) {
         printf "series: %d accepted; %.1f attempts per accepted series\n", series, (failed + series) / series
         printf "batches of shocks: at least %.0f per accepted series (%d refused cycles of 100)\n",
                (100 * cycles + batches) / series, cycles } }' console.txt
fi
[ "${KEEP:-0}" = 1 ] && echo "run folder kept: $RUN"
[ "$status" = 0 ]
