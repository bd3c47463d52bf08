#!/usr/bin/env bash
# Times KORVELAN-REGRE1 on the sample data with a class list of 300 students and
# reports the wall time per student and the peak memory of the run.
#
# Usage: scripts/bench-regre1.sh
#   BUILD_DIR    Release build folder (default: build-bench in the project)
#   REGRE1_EXE   time this executable instead of building one
#   GNU_TIME     the GNU time program (default /usr/bin/time; python3 when absent)
#   KEEP=1       keep the run folder with its exams
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
STUDENTS=300

GNU_TIME="${GNU_TIME:-/usr/bin/time}"

EXE="${REGRE1_EXE:-}"
if [ -z "$EXE" ]; then
  # Build (incremental when the folder exists already).
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DKORVELAN_TESTS=OFF >/dev/null
  cmake --build "$BUILD_DIR" -j "$(nproc)" --target KORVELAN-REGRE1 >/dev/null
  EXE="$BUILD_DIR/programs/regre1/KORVELAN-REGRE1"
  [ -x "$EXE" ] || EXE="$(find "$BUILD_DIR" -type f -name KORVELAN-REGRE1 -perm -u+x | head -n 1)"
fi
[ -n "$EXE" ] && [ -x "$EXE" ] || { echo "KORVELAN-REGRE1 was not built" >&2; exit 1; }

RUN="$(mktemp -d "${TMPDIR:-/tmp}/bench-regre1.XXXXXX")"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$RUN"' EXIT
cp "$ROOT/examples/regre1/KORVELAN-REGRE1.DAT" "$RUN/"
# Class list: columns 1-4 a number, 5-24 the surname, 25-44 the first name.
for ((k = 1; k <= STUDENTS; k++)); do
  printf '%3d %-20s%-20s\n' "$k" "$(printf 'SURNAME%03d' "$k")" "STUDENT"
done >"$RUN/NAMES.TXT"

cd "$RUN"
if [ -x "$GNU_TIME" ]; then
  start=$(date +%s%N)
  status=0
  "$GNU_TIME" -v -o time.txt "$EXE" >console.txt 2>&1 || status=$?
  end=$(date +%s%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  peak_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
else
  read -r status wall peak_kb < <(python3 - "$EXE" <<'EOF'
import resource, subprocess, sys, time
start = time.perf_counter()
with open("console.txt", "w") as out:
    status = subprocess.call([sys.argv[1]], stdin=subprocess.DEVNULL, stdout=out,
                             stderr=subprocess.STDOUT)
wall = time.perf_counter() - start
print(status, "%.3f" % wall, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
EOF
)
fi

exams=$(find . -maxdepth 1 -name 'EXAM[0-9][0-9][0-9].TXT' | wc -l)
echo "KORVELAN-REGRE1: $STUDENTS students, exit status $status, $exams exam files"
awk -v w="$wall" -v n="$STUDENTS" -v kb="$peak_kb" 'BEGIN {
  printf "wall time: %.3f s in all, %.2f ms per student\n", w, 1000 * w / n
  printf "peak memory: %d kB (%.1f MB)\n", kb, kb / 1024 }'
[ "${KEEP:-0}" = 1 ] && echo "run folder kept: $RUN"
[ "$status" = 0 ] && [ "$exams" = "$STUDENTS" ]
