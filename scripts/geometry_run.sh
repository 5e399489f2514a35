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
program="$1" cli="$2" work="$3" shot="$4" input="$5"
openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do
  grep -q "window id" <<<"$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" && break
  sleep 0.05
done
QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
app=$!
finish() { kill "$app" 2>/dev/null || true; kill "$wm" 2>/dev/null || true; }
trap finish EXIT

# The window of that title, waited for (30 s: a loaded machine starts a
# file dialog slowly).
window() {
  local id=""
  for _ in $(seq 300); do
    id="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "no window '$1'" >&2
  cat "$work/program.log" >&2
  return 1
}
# A click in the middle of a control at x, y, cx, cy dialog units. The
# window is raised first: the geometry dialog may lie over the main one.
click() {
  local w=$1 x=$2 y=$3 cx=$4 cy=$5
  xdotool windowactivate --sync "$w" 2>/dev/null || true
  xdotool mousemove --window "$w" $(((x * 2 + cx) * 3 / 4)) $(((y * 2 + cy) * 13 / 16)) click 1
  sleep 0.3
}
# Types text into the field at x, y (50 x 12 units), all of it replaced, then Tab.
field() {
  click "$1" "$2" "$3" 50 12
  xdotool key --window "$1" ctrl+a BackSpace
  xdotool type --delay 20 -- "$4"
  xdotool key Tab
  sleep 0.3
}
# The file dialog: the full path typed into its name field.
choose() {
  local d
  d="$(window "$1")"
  sleep 0.5
  xdotool key --window "$d" ctrl+a
  xdotool type --delay 10 -- "$2"
  xdotool key Return
  sleep 1
}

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
  "$work/my photo's copy.${picture##*.}"
echo "$shot"
