# The window system's part of the scripts that drive the program on a
# virtual X display, sourced by their inner scripts once program and work
# are set: a window manager, the program started, and the user's gestures
# (window, click, field, choose). Needs xdotool, openbox and x11-utils.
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

