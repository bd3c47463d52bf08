#!/usr/bin/env bash
# Runs KORVELAN-GARCH on its sample data with a class of 300 and refits every
# printed table from several starts with the tests' own GARCH fit: no start
# may reach a higher likelihood than the key. Takes a few minutes, so it is
# not part of the ordinary test run.
#
# Usage: scripts/garch-keys.sh      BUILD_DIR: test build folder (default build-keys)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-keys}"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j 4 --target garch_tests KORVELAN-GARCH >/dev/null
"$BUILD_DIR/programs/garch/garch_tests" --gtest_also_run_disabled_tests \
  --gtest_filter='GarchEndToEnd.DISABLED_EveryKeyOfAClassOf300HoldsFromEveryStart'
