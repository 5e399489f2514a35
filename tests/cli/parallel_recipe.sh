#!/usr/bin/env bash
# The batch recipe of docs/cli.md in its local form, on a few files: GNU parallel
# runs swirlwarp-cli once per input, each output named after the input's whole
# name (a.jpg and a.tga cannot collide), and the job log holds every exit
# status. Usage: parallel_recipe.sh path/to/swirlwarp-cli
set -euo pipefail
cli=$(readlink -f "$1")
magick=$(command -v convert-im6.q16 || command -v convert || true)
if ! command -v parallel >/dev/null || [ -z "$magick" ]; then
  echo "GNU parallel or ImageMagick is not installed"; exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir pics out
"$magick" -size 40x30 gradient:red-blue pics/a.jpg
"$magick" -size 40x30 gradient:green-yellow pics/a.tga
"$magick" -size 40x30 xc:orange pics/b.png
printf 'not a picture' > pics/c.png

# The recipe, as docs/cli.md gives it (and the path of the program built).
status=0
parallel --will-cite --joblog out/jobs.log "$cli" -c rect-to-polar -o out/{/}.png {} ::: pics/* || status=$?

# One job failed (c.png): parallel's status counts the failed jobs.
[ "$status" -eq 1 ] || { echo "parallel exited $status, not 1"; exit 1; }
for name in a.jpg a.tga b.png; do
  head -c 8 "out/$name.png" | od -An -c | grep -q 'P   N   G' || { echo "out/$name.png is not a PNG"; exit 1; }
done
[ ! -e out/c.png.png ] || { echo "the broken input left an output"; exit 1; }
# The exit statuses, collected: column 7 of the job log, the command last.
failed=$(awk -F'\t' 'NR > 1 && $7 != 0 {print $NF}' out/jobs.log)
case "$failed" in
  *pics/c.png) ;;
  *) echo "the job log does not name the failed input: $failed"; exit 1 ;;
esac
[ "$(awk -F'\t' 'NR > 1' out/jobs.log | wc -l)" -eq 4 ] || { echo "not one job per input"; exit 1; }
echo "recipe ran: 3 written, 1 failed and logged"
