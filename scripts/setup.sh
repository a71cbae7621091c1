#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the viewer needs.
# Safe to run again: apt-get skips what is already there. As root it installs; otherwise it
# prints the command to run.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # storage: extended attributes, the shared MIME database
  attr libglib2.0-dev shared-mime-info
  # display
  libx11-dev libx11-xcb-dev libxext-dev libxrandr-dev libcairo2-dev libpango1.0-dev
  libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev
  # window frames where the compositor draws none (GNOME, weston)
  libdecor-0-dev libdecor-0-plugin-1-cairo
  # codecs
  libturbojpeg0-dev libpng-dev libgif-dev libwebp-dev libtiff-dev libheif-dev libjxl-dev
  librsvg2-dev libgdk-pixbuf-2.0-dev zlib1g-dev liblcms2-dev
  # colour profiles the tests embed
  icc-profiles-free
  # the decoder helper's system-call filter
  libseccomp-dev
  # end-to-end tests under a real X server and window manager
  xvfb openbox xdotool x11-utils x11-xserver-utils imagemagick
  # a second window manager for the activation tests (its settings come over a session bus)
  xfwm4 dbus-daemon
  # end-to-end tests under Wayland compositors: sway and weston headless (with XWayland),
  # screenshots and typed keys
  weston xwayland sway grim wtype
  # desktop integration checks
  desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
