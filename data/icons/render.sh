#!/bin/sh
# Renders the PNG sizes of the icons from their SVG drawings; run after changing a drawing.
set -eu
cd "$(dirname "$0")"
rsvg-convert -w 16 -h 16 vimb-16.svg -o vimb-16.png
for size in 32 48 64 128 256; do
	rsvg-convert -w "$size" -h "$size" vimb.svg -o "vimb-$size.png"
done
