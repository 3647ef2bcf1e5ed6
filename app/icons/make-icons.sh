#!/usr/bin/env bash
# Draws the application icon (a card in front of a reader sending radio
# waves) and the window icon, and writes the PNG files beside this script.
# The PNGs are committed; run this again only to change the drawing.
# Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"

# A radio wave: a band of width 16 around radius $1 of the point 150,122,
# from -80 to -10 degrees, as one polygon with round ends. (Stroked arcs
# come out as closed shapes in the ImageMagick of Debian 12.)
wave() {
  awk -v r="$1" 'BEGIN {
    pi = 3.14159265; printf "polygon";
    for (a = -80; a <= -10; a += 2) printf " %.1f,%.1f", 150 + (r + 8) * cos(a * pi / 180), 122 + (r + 8) * sin(a * pi / 180);
    for (a = -10; a >= -80; a -= 2) printf " %.1f,%.1f", 150 + (r - 8) * cos(a * pi / 180), 122 + (r - 8) * sin(a * pi / 180);
    for (i = 0; i < 2; i++) {
      a = (i == 0 ? -80 : -10) * pi / 180; x = 150 + r * cos(a); y = 122 + r * sin(a);
      printf " circle %.1f,%.1f %.1f,%.1f", x, y, x + 8, y;
    }
  }'
}

draw() {  # draw <background colour> <output 256 px PNG>
  convert -size 256x256 xc:none \
    -fill "$1" -stroke none -draw "roundrectangle 8,8 247,247 44,44" \
    -fill white -stroke none -draw "$(wave 62)" -draw "$(wave 92)" \
    -fill white -stroke none -draw "circle 150,122 150,136" \
    -fill '#f4f4f4' -stroke '#1b2a3a' -strokewidth 6 -draw "roundrectangle 20,142 150,228 14,14" \
    -fill '#e8a33d' -stroke none -draw "roundrectangle 38,162 72,190 5,5" \
    -fill '#1b2a3a' -stroke none -draw "rectangle 38,206 132,214" \
    "$2"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

draw '#2f6fb5' "$work/app.png"
for size in 16 24 32 48 256; do
  convert "$work/app.png" -filter Lanczos -resize ${size}x${size} -strip PNG32:app-$size.png
done

# The window icon: the same drawing on a darker ground, so that the window
# and the launcher entry can be told apart in a task switcher.
draw '#1f4f86' "$work/window.png"
convert "$work/window.png" -filter Lanczos -resize 32x32 -strip PNG32:window-32.png

# The Windows program's icon resources, from the same images.
convert app-16.png app-24.png app-32.png app-48.png app-256.png veltrane.ico
convert window-32.png window.ico
