#!/usr/bin/env bash
# Builds the viewer and starts it; arguments go to the program (for example a FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_TARGET=vimb scripts/build.sh
exec build/app/vimb "$@"
