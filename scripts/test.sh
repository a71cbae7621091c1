#!/usr/bin/env bash
# Builds everything and runs every test: first the normal build (unit tests, then the X11
# tests), then the unit tests again built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

BUILD_DIR=build scripts/build.sh -DVIMB_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs" -L unit
# The X11 tests drive a real server and window manager, whose timing a loaded machine can
# upset: a test that fails is run once more, and its first failure still shows in the log.
ctest --test-dir build --output-on-failure -j "$jobs" -L x11 --repeat until-pass:2

BUILD_DIR=build-asan scripts/build.sh -DVIMB_SANITIZE=ON -DVIMB_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs"
