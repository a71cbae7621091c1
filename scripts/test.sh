#!/usr/bin/env bash
# Builds everything and runs every test: first the normal build (unit tests, then the X11
# tests), then both again built with AddressSanitizer and UndefinedBehaviorSanitizer, and the
# unit tests once more built with ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

BUILD_DIR=build scripts/build.sh -DVIMB_WERROR=ON
# No test is run a second time: one that fails now and then has a fault to find.
ctest --test-dir build --output-on-failure -j "$jobs" -L unit
ctest --test-dir build --output-on-failure -j "$jobs" -L x11

BUILD_DIR=build-asan scripts/build.sh -DVIMB_SANITIZE=ON -DVIMB_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DVIMB_WERROR=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs"
ctest --test-dir build-asan -L x11 --output-on-failure -j "$jobs"
unset ASAN_OPTIONS UBSAN_OPTIONS

# The platform's threads (application and window loops, the collector's type tests) under
# ThreadSanitizer; the unit tests only, without benchmarks, to stay within CI's time.
BUILD_DIR=build-tsan scripts/build.sh -DVIMB_TSAN=ON -DVIMB_BENCH=OFF -DVIMB_X11_TESTS=OFF
ctest --test-dir build-tsan -L unit --output-on-failure -j "$jobs"
