#!/usr/bin/env bash
# Renders the hicolor PNG icons from resources/icons/kobune.svg. The PNGs are
# committed, so a build needs no SVG renderer; run this after changing the
# picture (needs rsvg-convert from librsvg2-bin).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
svg="$root/resources/icons/kobune.svg"
for size in 16 22 24 32 48 64 128 256; do
  dir="$root/packaging/icons/${size}x${size}"
  mkdir -p "$dir"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$dir/kobune.png"
done
