#!/usr/bin/env bash
# Starts build/bin/swirlwarp on a virtual X display, waits for its main dialog,
# and saves a picture of the whole screen. Prints the picture's path.
#   scripts/screenshot.sh [output.png [program]]
# (defaults: build/screenshot.png and build/bin/swirlwarp, built by scripts/build.sh)
# Needs xvfb (xvfb-run), x11-utils (xwininfo, xprop) and imagemagick (import); uses
# openbox, when installed, so that the dialog gets its caption and frame.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/screenshot.png}")"
program="$(realpath -m "${2:-build/bin/swirlwarp}")"
if [ ! -x "$program" ]; then
  echo "no program at $program: build it first (scripts/build.sh)" >&2
  exit 1
fi
mkdir -p "$(dirname "$out")"

inner="$(mktemp)"
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'INNER'
set -euo pipefail
program="$1" out="$2"
wm=""
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  wm=$!
  # A window mapped before the window manager is up can wait long for its frame.
  for _ in $(seq 100); do
    grep -q "window id" <<<"$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" && break
    sleep 0.05
  done
fi
log="$(mktemp)"
QT_QPA_PLATFORM=xcb "$program" >"$log" 2>&1 &
app=$!
# Wait (at most 20 s) until the dialog is mapped, then a little for its paint.
# (The listing is read whole: grep -q on a pipe would cut it short, and
# pipefail would count that as no match.)
found=0
for _ in $(seq 200); do
  window="$(grep -m1 '"Swirlwarp Convertor' <<<"$(xwininfo -root -tree 2>/dev/null)" | awk '{print $1}' || true)"
  if [ -n "$window" ]; then found=1; break; fi
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
# With a window manager, also wait (at most 5 s) until it has framed the dialog.
if [ "$found" = 1 ] && [ -n "$wm" ]; then
  for _ in $(seq 50); do
    grep -q "=" <<<"$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null)" && break
    sleep 0.1
  done
fi
sleep 1
status=0
if [ "$found" = 1 ]; then
  import -window root "$out"
else
  echo "the main dialog did not appear; the program said:" >&2
  cat "$log" >&2
  status=1
fi
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; fi
rm -f "$log"
exit "$status"
INNER
xvfb-run -a -s "-screen 0 800x600x24" bash "$inner" "$program" "$out"
echo "$out"
