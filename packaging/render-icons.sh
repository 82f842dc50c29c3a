#!/usr/bin/env bash
# Renders the hicolor PNG sizes from the scalable icon; run after changing it
# and commit the result (the build does not need the renderer).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  mkdir -p "icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" org.brevant.Brevant.svg -o "icons/${size}x${size}/org.brevant.Brevant.png"
done
