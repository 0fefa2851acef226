#!/usr/bin/env bash
# Renders the icon's PNGs from the SVGs, after a change to them. Not part of the build:
# the PNGs are committed. Needs rsvg-convert (apt-get install librsvg2-bin).
# Writes each PNG under a temporary name and renames it into place.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  if [ "$size" -le 16 ]; then
    src=quorvel-tiny.svg
  elif [ "$size" -le 32 ]; then
    src=quorvel-small.svg
  else
    src=quorvel.svg
  fi
  out=quorvel-$size.png
  rsvg-convert -w "$size" -h "$size" -o "$out.tmp" "$src"
  mv -f "$out.tmp" "$out"
done
