#!/usr/bin/env bash
# Builds the viewer and starts it; arguments go to the program (for example --open FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh -DVIMB_TESTS=OFF -DVIMB_BENCH=OFF
exec build/app/vimb "$@"
