#!/usr/bin/env bash
# Prints one line per output of a fixed corpus: every reader's seed files and a
# few made pictures through swirlwarp-cli (both engines, several option sets,
# every written format), the CLI's messages and exit statuses, and the Python
# module's results. Run it on two builds and diff the lists to show that a
# change moved no byte.
# usage: byte_corpus.sh BUILD_DIR [SOURCE_DIR]
set -uo pipefail
build=$(cd "$1" && pwd)
src=$(cd "${2:-$(dirname "$0")/../..}" && pwd)
cli=$build/bin/swirlwarp-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Made pictures: a photo-like gradient with detail and a small odd-sized one.
convert -seed 7 -size 97x61 plasma:fractal "$work/plasma.ppm" 2>/dev/null ||
  convert -size 97x61 gradient:red-blue "$work/plasma.ppm"
convert -size 160x120 radial-gradient:white-navy -fill red -draw 'circle 80,60 80,20' "$work/disc.png"
convert -size 13x7 xc:orange -fill green -draw 'point 3,3' "$work/tiny.bmp"
inputs=("$work"/plasma.ppm "$work"/disc.png "$work"/tiny.bmp)
for f in "$src"/fuzz/corpus/*/*; do inputs+=("$f"); done
printf 'not a picture\n' > "$work/broken.png"; inputs+=("$work/broken.png")
head -c 40 "$src/fuzz/corpus/tga/raw24.tga" > "$work/cut.tga"; inputs+=("$work/cut.tga")

option_sets=(
  "-c none" "-c rect-to-polar" "-c polar-to-rect" "-c rect-to-polar -z -f box" "-c polar-to-rect -f bilinear"
  "-c rect-to-polar -q" "-c polar-to-rect -q" "-c polar-to-rect --sampler nearest" "-c rect-to-polar --sampler linear"
  "-c polar-to-rect --sampler cubic -f box"
  "-c polar-to-rect --size 90x40 --centre 30.5,20 --radius 25 --inner-radius 3 --start-angle 33 --clockwise"
  "-c rect-to-polar --size 64x48 --log --radius 30 -z" "-c polar-to-rect --log --inner-radius 2 --sampler linear"
)
formats=(bmp png jpeg)
n=0
for input in "${inputs[@]}"; do
  for opts in "${option_sets[@]}"; do
    for format in "${formats[@]}"; do
      n=$((n + 1))
      # shellcheck disable=SC2086
      "$cli" $opts -F "$format" -o "$work/out" "$input" > "$work/stdout" 2> "$work/stderr"
      status=$?
      sum=-
      for ext in bmp png jpg; do [[ -f $work/out.$ext ]] && sum=$(md5sum < "$work/out.$ext" | cut -c1-32); done
      rm -f "$work"/out.*
      msg=$(sed "s|$work|W|g; s|$src|S|g" "$work/stderr" | md5sum | cut -c1-12)
      name=${input#"$src"/}; name=${name#"$work"/}; echo "cli $name [$opts -F $format] status=$status out=$sum err=$msg"
    done
  done
  [[ $input == "$work"/* ]] || continue
done
for args in "--help" "--version" "" "-c sideways x" "--sampler best --radius 0 x" "--log --inner-radius 0 x" \
            "--size 0x3 x" "--centre 1 x" "-F gif x" "--jpeg-quality 101 x" "--radius 5 --inner-radius 6 x" \
            "-q --bogus x" "-o"; do
  # shellcheck disable=SC2086
  "$cli" $args > "$work/stdout" 2> "$work/stderr"
  echo "cli-usage [$args] status=$? out=$(md5sum < "$work/stdout" | cut -c1-12) err=$(md5sum < "$work/stderr" | cut -c1-12)"
done

PYTHONPATH=$build/python /usr/bin/python3 - "$src" "$work" <<'PY'
import glob, hashlib, os, sys
import numpy as np
import swirlwarp
src, work = sys.argv[1], sys.argv[2]
def h(a):
    return hashlib.md5(np.ascontiguousarray(a).tobytes() + str((a.shape, a.dtype)).encode()).hexdigest()[:16]
files = sorted(glob.glob(os.path.join(src, "fuzz/corpus/*/*")))
pictures = []
for f in files:
    try:
        a = swirlwarp.read(f)
        print("py read", os.path.relpath(f, src), h(a))
        pictures.append(a)
    except Exception as e:
        print("py read", os.path.relpath(f, src), type(e).__name__, e)
rng = np.random.default_rng(5)
pictures.append(rng.integers(0, 256, (41, 67, 3), dtype=np.uint8))
pictures.append(rng.integers(0, 256, (30, 50), dtype=np.uint8))
pictures.append(rng.integers(0, 256, (50, 40, 3), dtype=np.uint8)[::2, ::-1])
calls = [
    ("rect_to_polar", {}), ("rect_to_polar", {"zoom": True, "filter": "box"}), ("polar_to_rect", {"filter": "bilinear"}),
    ("warp", {"direction": "polar-to-rect"}), ("warp", {"direction": "rect-to-polar", "sampler": "nearest"}),
    ("warp", {"direction": "polar-to-rect", "sampler": "linear", "size": (70, 33), "centre": (10.5, 7), "radius": 9,
              "inner_radius": 1.5, "start_angle": -20, "clockwise": True}),
    ("warp", {"direction": "rect-to-polar", "sampler": "cubic", "log": True, "zoom": True, "filter": "box"}),
    ("warp", {"direction": "polar-to-rect", "sampler": "best", "log": True, "inner_radius": 2, "size": (128, 40)}),
]
for i, a in enumerate(pictures):
    for name, kw in calls:
        kw = dict(kw)
        args = (kw.pop("direction"),) if "direction" in kw else ()
        try:
            print("py", i, name, sorted(kw.items()), h(getattr(swirlwarp, name)(a, *args, **kw)))
        except Exception as e:
            print("py", i, name, sorted(kw.items()), type(e).__name__, e)
for kw in [{"sampler": "bad"}, {"size": (0, 1)}, {"radius": -1}, {"inner_radius": 5, "radius": 4}, {"centre": 3},
           {"start_angle": float("nan")}, {"clockwise": 1}, {"filter": "blur"}]:
    try:
        swirlwarp.warp(pictures[-3], "polar-to-rect", **kw)
        print("py warp-error", kw, "accepted")
    except Exception as e:
        print("py warp-error", kw, type(e).__name__, e)
for fmt in ("bmp", "png", "jpeg"):
    path = os.path.join(work, "py." + ("jpg" if fmt == "jpeg" else fmt))
    swirlwarp.write(path, pictures[-3], fmt)
    print("py write", fmt, hashlib.md5(open(path, "rb").read()).hexdigest()[:16])
for bad in [(os.path.join(work, "nofolder/x.png"), "png"), (work, "png"), (os.path.join(work, "x.gif"), None)]:
    try:
        swirlwarp.write(bad[0], pictures[-3], bad[1])
    except Exception as e:
        print("py write-error", type(e).__name__, getattr(e, "errno", None), str(e).replace(work, "W"))
PY
