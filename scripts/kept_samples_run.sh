#!/usr/bin/env bash
# The High quality Save of a transparent PNG driven as a user drives it, on a
# virtual X display: open an RGBA logo, Polar to rectangular, "Geometry..."
# with a start angle and a radius (which asks for High quality), Save as PNG,
# then copy the dialog's command line, run it in a shell with -o added, and
# compare the two files byte for byte; both must be RGBA and pass pngcheck.
# Saves a screenshot of the window with the picture loaded.
#   scripts/kept_samples_run.sh [screenshot.png [program]]
# (defaults: build/kept-samples.png, build/bin/swirlwarp)
# Needs xvfb-run, xdotool, xclip, openbox, x11-utils, imagemagick, pngcheck
# and Python with Pillow (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
shot="$(realpath -m "${1:-build/kept-samples.png}")"
program="$(realpath -m "${2:-build/bin/swirlwarp}")"
cli="$(dirname "$program")/swirlwarp-cli"
[ -x "$program" ] && [ -x "$cli" ] || { echo "build the program and swirlwarp-cli first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$(dirname "$shot")"
# A logo: a ring of colours on a transparent ground, soft at its edges.
/usr/bin/python3 - "$work/logo.png" <<'PY'
import sys
import numpy as np
from PIL import Image
h, w = 240, 320
y, x = np.mgrid[0:h, 0:w]
r = np.hypot(x - w / 2, y - h / 2)
alpha = np.clip(1 - np.abs(r - 80) / 30, 0, 1)
rgba = np.dstack([x * 255 // w, y * 255 // h, 255 - x * 255 // w, np.round(alpha * 255)]).astype(np.uint8)
rgba[alpha == 0, :3] = 255  # white under the transparent ground
Image.fromarray(rgba, "RGBA").save(sys.argv[1])
PY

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
field "$geometry" 255 38 "110"  # outer radius
field "$geometry" 255 70 "30"   # start angle
sleep 0.5
import -window root "$shot"

click "$main" 165 30 50 14  # Save...
choose "Save File" "$work/saved.png"
click "$geometry" 260 161 45 14  # Copy
line="$(xclip -o -selection clipboard)"
echo "Copy: $line"
[[ $line == *" -q"* || $line == *"--"* ]] || { echo "the line asks for no general engine" >&2; exit 1; }
(cd "$work" && PATH="$(dirname "$cli"):$PATH" eval "$line -o '$work/written.png'")
cmp "$work/saved.png" "$work/written.png"
pngcheck "$work/saved.png"
/usr/bin/python3 -c "
import sys
from PIL import Image
im = Image.open(sys.argv[1])
assert im.mode == 'RGBA', im.mode
lo, hi = im.getchannel('A').getextrema()
assert lo == 0 and hi == 255, (lo, hi)
print('saved and written: RGBA, alpha', lo, 'to', hi)
" "$work/saved.png"
cp "$work/saved.png" "${shot%.png}-saved.png"
INNER
xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/inner.sh" "$program" "$cli" "$work" "$shot" "$work/logo.png" \
  "$(realpath scripts/x_session.sh)"
echo "$shot"
