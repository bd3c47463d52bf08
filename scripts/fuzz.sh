#!/usr/bin/env bash
# Runs a fuzz target under libFuzzer with the address and undefined-behaviour
# sanitizers (clang from Debian), starting from the regression corpus.
#
# Usage: scripts/fuzz.sh <datafile|classlist> [seconds, default 60]
# New inputs go to build-fuzz/corpus/<target>/ (the kept corpus is not
# changed); a crash, a sanitizer report or an input slower than 120 s is saved
# as build-fuzz/findings/<target>/crash-*/timeout-* and the script fails. Put a
# fixed finding into tests/fuzz/corpus/<target>/ so the test suite replays it.
#
# The fuzz build runs the numerical loops over a hundred times slower than a
# release build (the fuzzer's comparison tracing and the sanitizers): a data
# file that uses up a student's 1000 attempts in 1.4 s takes 3 minutes there.
# So the fuzz build gives a student up after 5 failed attempts (KORVELAN_FUZZ
# defines KORVELAN_FUZZ_BUILD; frame/skeleton.cpp): every input that is no
# fault then ends within seconds, and a timeout is a hang.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
TARGET="${1:?usage: scripts/fuzz.sh <datafile|classlist> [seconds]}"
SECONDS_TO_RUN="${2:-60}"
BUILD="$ROOT/build-fuzz"

need=()
command -v clang++ >/dev/null 2>&1 || need+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
bash "$ROOT/scripts/setup.sh"

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVELAN_FUZZ=ON -DKORVELAN_SANITIZE=ON -DKORVELAN_TESTS=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target "${TARGET}_fuzz" >/dev/null

corpus="$BUILD/corpus/$TARGET"
findings="$BUILD/findings/$TARGET"
mkdir -p "$corpus" "$findings"
cd "$findings"
"$BUILD/tests/${TARGET}_fuzz" "$corpus" "$ROOT/tests/fuzz/corpus/$TARGET" \
  -max_total_time="$SECONDS_TO_RUN" -timeout=120 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$findings/" 2>&1 | tee "$BUILD/$TARGET.log" |
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss|==[0-9]+==ERROR|SUMMARY|artifact_prefix)' || true
found=$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' -o -name 'oom-*' \) | wc -l)
echo "$TARGET: $found findings in $findings; log in $BUILD/$TARGET.log"
[ "$found" = 0 ]
