#!/usr/bin/env bash
# The Polar geometry dialog driven as a user drives it, on a virtual X display:
# open a picture, Polar to rectangular, "Geometry...", type the radii and the
# size, click the view for the centre, Save, then copy the dialog's command
# line, run it in a shell with -o added, and compare the two files byte for
# byte. Saves a screenshot of the dialog over the picture.
#   scripts/geometry_run.sh [picture [screenshot.png [program]]]
# (defaults: scikit-image's coffee.png, build/geometry-dialog.png, build/bin/swirlwarp)
# Needs xvfb-run, xdotool, xclip, openbox, x11-utils and imagemagick (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
picture="$(realpath -m "${1:-/usr/lib/python3/dist-packages/skimage/data/coffee.png}")"
shot="$(realpath -m "${2:-build/geometry-dialog.png}")"
program="$(realpath -m "${3:-build/bin/swirlwarp}")"
cli="$(dirname "$program")/swirlwarp-cli"
[ -x "$program" ] && [ -x "$cli" ] || { echo "build the program and swirlwarp-cli first" >&2; exit 1; }
[ -f "$picture" ] || { echo "no picture at $picture" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A name that needs quoting in a shell.
cp "$picture" "$work/my photo's copy.${picture##*.}"
mkdir -p "$(dirname "$shot")"

cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
program="$1" cli="$2" work="$3" shot="$4" input="$5" session="$6"
source "$session"

main="$(window "Swirlwarp Convertor")"
sleep 0.5
click "$main" 165 10 50 14  # Open...
choose "Open File" "$input"
click "$main" 15 160 75 8   # Polar to rectangular
click "$main" 165 90 50 14  # Geometry...
geometry="$(window "Polar geometry")"
sleep 0.5
field "$geometry" 255 38 "150"  # outer radius
field "$geometry" 255 54 "25"   # inner radius
field "$geometry" 255 86 "720"  # width
field "$geometry" 255 102 "180" # height
# The centre by a click on the view: on the coffee's middle, up and left of
# the view's (the view is at 5, 5 units, its client a pixel inside the edge).
xdotool mousemove --window "$geometry" $((5 * 3 / 2 + 1 + 144)) $((5 * 13 / 8 + 1 + 88)) click 1
sleep 0.5
field "$geometry" 255 70 "-20"  # start angle
click "$geometry" 212 120 60 8  # Clockwise
sleep 0.5
import -window root "$shot"

click "$main" 165 30 50 14  # Save...
choose "Save File" "$work/saved.bmp"
click "$geometry" 260 161 45 14  # Copy
line="$(xclip -o -selection clipboard)"
echo "Copy: $line"
[ -n "$line" ] || { echo "nothing on the clipboard" >&2; exit 1; }
(cd "$work" && PATH="$(dirname "$cli"):$PATH" eval "$line -o '$work/written.bmp'")
cmp "$work/saved.bmp" "$work/written.bmp"
echo "saved and written: $(stat -c %s "$work/saved.bmp") bytes, the same"
# High quality off: the values stay, unused, and the view says so.
click "$main" 105 160 48 8
sleep 0.5
import -window root "${shot%.png}-unused.png"
INNER
xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/inner.sh" "$program" "$cli" "$work" "$shot" \
  "$work/my photo's copy.${picture##*.}" "$(realpath scripts/x_session.sh)"
echo "$shot"
