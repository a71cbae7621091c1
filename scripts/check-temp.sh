#!/usr/bin/env bash
# Runs the tests of a build (build/ unless named; labels unit and x11 unless named) with a
# /tmp of their own (an empty folder of the build's file system in its place) and lists
# whatever they leave there: no test leaves a temporary file behind. Needs a mount namespace
# (root, or unprivileged user namespaces). The tests' output goes to check-temp-LABEL.log in
# the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
shift || true
labels=("$@")
[ ${#labels[@]} -gt 0 ] || labels=(unit x11)
as=(-m)
[ "$(id -u)" -eq 0 ] || as=(-Urm)
root="$build/check-temp-root"
rm -rf "$root"
mkdir -m 1777 "$root"
trap 'rm -rf "$root"' EXIT
unshare "${as[@]}" bash -c '
  set -uo pipefail
  build=$1
  mount --bind "$build/check-temp-root" /tmp || exit 2
  shift
  status=0
  for label in "$@"; do
    ctest --test-dir "$build" -j8 -L "$label" --output-on-failure > "$build/check-temp-$label.log" 2>&1 \
      || { echo "$label tests failed (see $build/check-temp-$label.log)"; status=1; }
  done
  left=$(find /tmp -mindepth 1 ! -path /tmp/.X11-unix ! -path /tmp/.ICE-unix | sort)
  if [ -n "$left" ]; then
    echo "left in /tmp:"
    echo "$left"
    status=1
  else
    echo "nothing left in /tmp"
  fi
  exit $status' check-temp "$build" "${labels[@]}"
