#!/usr/bin/env bash
# Draws the PNG icon with the same shapes as kestraduzuv.svg (ImageMagick, no SVG reader needed).
set -euo pipefail
cd "$(dirname "$0")"
convert -size 256x256 xc:none \
    -fill '#1a73e8' -draw 'roundrectangle 8,8 247,247 40,40' \
    -fill none -stroke white -strokewidth 22 -draw 'stroke-linecap round stroke-linejoin round polyline 40,176 92,92 132,164 176,72 216,72' \
    -stroke 'rgba(255,255,255,0.8)' -strokewidth 8 -draw 'stroke-linecap round stroke-dasharray 16 14 line 40,208 216,208' \
    -strip kestraduzuv-256.png
convert kestraduzuv-256.png -resize 48x48 -strip kestraduzuv-48.png
