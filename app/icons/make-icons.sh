#!/usr/bin/env bash
# Renders the PNG icons from the SVG masters beside this script:
#   veltrane.svg        the icon (installed as the scalable one), 24 px up
#   veltrane-small.svg  the same picture laid on the 16 px grid
# and the window icon, the same drawing on a darker ground so that the
# window and the launcher entry can be told apart in a task switcher.
# The PNGs are committed; run this again only after changing a master.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"

render() {  # render <svg> <size> <output>
  rsvg-convert --width "$2" --height "$2" --format png "$1" --output "$3.tmp"
  # 8-bit RGBA without metadata, so the files only change with the picture.
  convert "$3.tmp" -strip PNG32:"$3"
  rm -f "$3.tmp"
}

render veltrane-small.svg 16 app-16.png
for size in 24 32 48 256; do
  render veltrane.svg "$size" "app-$size.png"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed 's/id="ground"\(.*\)fill="#2f6fb5"/id="ground"\1fill="#1f4f86"/' veltrane.svg >"$work/window.svg"
grep -q '#1f4f86' "$work/window.svg" || { echo "make-icons.sh: no ground to recolour" >&2; exit 1; }
render "$work/window.svg" 32 window-32.png

# The Windows program's icon resources, from the same images.
convert app-16.png app-24.png app-32.png app-48.png app-256.png veltrane.ico
convert window-32.png window.ico
