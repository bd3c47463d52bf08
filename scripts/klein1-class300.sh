#!/usr/bin/env bash
# KORVELAN-KLEIN1 on a class of 300 on its sample data, every exam checked by
# the independent end-to-end test: every key recomputed from the printed
# table, and every exponential and AR(1) key against a package's other starts
# and the profile of the sum of squares over rho. Too long for the ordinary
# tests (about a minute); run before a release or after a change to the
# nonlinear fits.
# Usage: scripts/klein1-class300.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target klein1_tests
exec build/programs/klein1/klein1_tests --gtest_also_run_disabled_tests \
  --gtest_filter='KleinEndToEnd.DISABLED_ClassOf300KeysAreTheLeastSumsOfSquares'
