#!/usr/bin/python3
"""Peak memory of swirlwarp-cli by picture shape, beside ImageMagick and OpenCV.

One picture of N pixels (default 2^24, 48 MiB at 24 bits) in three shapes:
one row (N x 1), one column (1 x N) and a square (sqrt N x sqrt N), each
converted by one process started from scratch with the five option sets

  copy            swirlwarp-cli -o out.bmp in.bmp
  rect-to-polar   swirlwarp-cli -c rect-to-polar ...
  polar-to-rect   swirlwarp-cli -c polar-to-rect ...
  box             swirlwarp-cli -f box ...        (a copy, then the box filter)
  bilinear        swirlwarp-cli -f bilinear ...   (a copy, then the bilinear filter)
  -q r-to-p       swirlwarp-cli -q -c rect-to-polar ...   (the general engine, best sampler)
  -q p-to-r       swirlwarp-cli -q -c polar-to-rect ...

The figure is the largest resident set of the process, as GNU time reports it
("Maximum resident set size"), divided by the picture's 24-bit size (3 N
bytes). Every picture, filter and shape must stay within 5 x that size:
input, output, scratch and maps together. Each of our outputs is checked (a
BMP of the picture's size; a copy equal to the input) and its md5 printed, so
that runs of two builds can be compared byte for byte.

For scale, the peers do the nearest thing they offer, on the same files:
ImageMagick (convert: a plain copy, -distort DePolar / Polar, a five-point
plus-shaped convolution, a bilinear half-pixel shift; for -q its default
resampling filter), OpenCV (imread and imwrite, warpPolar both ways, filter2D
with the plus kernel, warpAffine bilinear; for -q cubic) and scikit-image
(io.imread and imsave, warp_polar and warp with the inverse polar map,
ndimage.correlate with the plus kernel, warp with a half-pixel shift; order 3
for -q). A peer that refuses a shape, or is not installed, shows "failed" or
"-".

The window's commands, Save and Preview, with each conversion on either
engine, run through the fake platform by build/bin/window_memory (built with
the tests): it opens the square picture as the user would, sets the options,
and reports the resident set before the command and the peak during it. What
a command adds (its peak less the set before it; for Preview, less the
window's own surface, which shows the picture on the screen) must stay within
what the command line's conversion adds after reading the file (the same
program, "cli", measured from the end of the read), with 1 MiB and 1 % of
the picture for the allocator's noise.

A run of ours longer than --timeout seconds shows "timed out" and counts as
missed (one column under -q -c polar-to-rect: each of its rows is the mean of
a ring of up to 65536 spline points, minutes at 2^20 pixels). --peer-limit-gib
caps each peer's address space, so that a peer that would fill the machine
(scikit-image's -q on one row: 3680 x the picture at 2^20 pixels) shows
"failed" instead.

It needs apt-get install python3-numpy time (and python3-opencv imagemagick
for the peers).

Usage: bench/python/memory_bench.py [--cli build/bin/swirlwarp-cli] [--pixels 16777216]
       [--runs 1] [--no-peers] [--shapes "one row,one column,square"]
       [--window build/bin/window_memory] [--no-window] [--timeout SECONDS] [--peer-limit-gib GIB]
"""

import argparse
import hashlib
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from cli_bench import DEFAULT_CLI, find_opencv_python  # noqa: E402
from timing import peak_run  # noqa: E402

BUDGET = 5.0

# Each option set: what the peers do for it, and with which quality.
OPTION_SETS = [
    ("copy", []),
    ("rect-to-polar", ["-c", "rect-to-polar"]),
    ("polar-to-rect", ["-c", "polar-to-rect"]),
    ("box", ["-f", "box"]),
    ("bilinear", ["-f", "bilinear"]),
    ("-q r-to-p", ["-q", "-c", "rect-to-polar"]),
    ("-q p-to-r", ["-q", "-c", "polar-to-rect"]),
]
PEER_OP = {"-q r-to-p": ("rect-to-polar", "q"), "-q p-to-r": ("polar-to-rect", "q")}


def peer_op(option):
    return PEER_OP.get(option, (option, ""))


OPENCV_PROGRAM = r"""
import sys, cv2, numpy as np
op, quality, source_path, out_path = sys.argv[1:5]
img = cv2.imread(source_path, cv2.IMREAD_COLOR)
if img is None:
    sys.exit("cannot read " + source_path)
h, w = img.shape[:2]
if op == "copy":
    out = img
elif op in ("rect-to-polar", "polar-to-rect"):
    flags = (cv2.INTER_CUBIC if quality else cv2.INTER_NEAREST) | cv2.WARP_POLAR_LINEAR
    if op == "rect-to-polar":
        flags |= cv2.WARP_INVERSE_MAP
    out = cv2.warpPolar(img, (w, h), (w / 2, h / 2), max(min(w, h) / 2, 1), flags)
elif op == "box":
    kernel = np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]], np.float32) / 5
    out = cv2.filter2D(img, -1, kernel, borderType=cv2.BORDER_REPLICATE)
else:
    m = np.float32([[1, 0, 0.5], [0, 1, 0.5]])
    out = cv2.warpAffine(img, m, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)
if not cv2.imwrite(out_path, out):
    sys.exit("cannot write " + out_path)
"""

SKIMAGE_PROGRAM = r"""
import sys, numpy as np
from scipy import ndimage
from skimage import io, transform
op, quality, source_path, out_path = sys.argv[1:5]
img = io.imread(source_path)
h, w = img.shape[:2]
order = 3 if quality else 0
if op == "copy":
    out = img
elif op == "polar-to-rect":
    out = transform.warp_polar(img, radius=max(min(w, h) / 2, 1), output_shape=(h, w), channel_axis=-1,
                               order=order, preserve_range=True)
elif op == "rect-to-polar":
    class Inverse:  # output (col, row) -> strip (col, row); an object: warp's order 3 refuses a plain function
        def __call__(self, xy):
            dx, dy = xy[:, 0] - w / 2, xy[:, 1] - h / 2
            theta = np.mod(np.arctan2(-dx, -dy), 2 * np.pi)
            return np.stack([theta * w / (2 * np.pi), np.hypot(dx, dy) * 2], axis=1)
    out = transform.warp(img, Inverse(), output_shape=(h, w), order=order, preserve_range=True)
elif op == "box":
    kernel = np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]], np.float32)[:, :, None] / 5
    out = ndimage.correlate(img.astype(np.float32), kernel, mode="nearest")
else:
    out = transform.warp(img, transform.AffineTransform(translation=(0.5, 0.5)), order=1, mode="edge",
                         preserve_range=True)
io.imsave(out_path, np.clip(np.rint(out), 0, 255).astype(np.uint8), check_contrast=False)
"""

MAGICK_OPTIONS = {
    "copy": [],
    "rect-to-polar": ["-filter", "point", "-distort", "Polar", "0"],
    "polar-to-rect": ["-filter", "point", "-distort", "DePolar", "0"],
    "box": ["-define", "convolve:scale=!", "-morphology", "Convolve", "3x3: 0,1,0 1,1,1 0,1,0"],
    "bilinear": ["-interpolate", "bilinear", "-virtual-pixel", "edge", "-distort", "SRT", "0,0 1 0 0.5,0.5"],
    "-q r-to-p": ["-distort", "Polar", "0"],
    "-q p-to-r": ["-distort", "DePolar", "0"],
}


def shapes(pixels):
    side = int(math.isqrt(pixels))
    return [("one row", pixels, 1), ("one column", 1, pixels), ("square", side, side)]


def write_bmp(path, width, height):
    """A bottom-up 24-bit BMP with structure in both directions."""
    row_size = (3 * width + 3) & ~3
    rows = np.zeros((height, row_size), np.uint8)
    x = np.arange(3 * width, dtype=np.uint32)
    y = np.arange(height, dtype=np.uint32)[:, None]
    rows[:, :3 * width] = ((x * 7 + y * 13 + (x * y >> 5)) & 255).astype(np.uint8)
    image_size = row_size * height
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", image_size + 54, 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, image_size, 2835, 2835, 0, 0))
        f.write(rows.tobytes())


# The peers' own caps on a picture's sides refuse one row or one column of
# 2^24 pixels; they are raised, and ImageMagick's memory caps with them so that
# its pixels stay in memory as they would without the system's policy file.
MAGICK_POLICY = """<policymap>
  <policy domain="resource" name="width" value="1GP"/>
  <policy domain="resource" name="height" value="1GP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
"""


def peer_environment(work):
    env = dict(os.environ)
    with open(os.path.join(work, "policy.xml"), "w") as f:
        f.write(MAGICK_POLICY)
    env["MAGICK_CONFIGURE_PATH"] = work
    for name in ("WIDTH", "HEIGHT", "PIXELS"):
        env["OPENCV_IO_MAX_IMAGE_" + name] = str(1 << 30)
    return env


def check_ours(path, width, height, source, option):
    with open(path, "rb") as f:
        data = f.read()
    row_size = (3 * width + 3) & ~3
    if len(data) != 54 + row_size * height or data[:2] != b"BM":
        raise RuntimeError("%s: %d bytes, expected a %d-byte BMP" % (path, len(data), 54 + row_size * height))
    fields = struct.unpack_from("<IiiHH", data, 14)
    if fields != (40, width, height, 1, 24):
        raise RuntimeError("%s: unexpected header %r" % (path, fields))
    with open(source, "rb") as f:
        same = f.read()[54:] == data[54:]
    if option == "copy" and not same:
        raise RuntimeError("%s: the copy differs from its source" % path)
    if option in ("rect-to-polar", "box", "bilinear", "-q r-to-p") and same:
        raise RuntimeError("%s: %s left the picture as it was" % (path, option))
    return hashlib.md5(data).hexdigest()


def find_imagemagick():
    for name in ("convert-im6.q16", "convert-im6", "magick"):
        path = shutil.which(name)
        if path:
            return [path] if name != "magick" else [path, "convert"]
    return None


def find_skimage_python():
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and os.path.exists(candidate):
            if subprocess.run([candidate, "-c", "import skimage, scipy"], capture_output=True).returncode == 0:
                return candidate
    return None


WINDOW_CASES = [(command, conversion, engine)
                for conversion in ("none", "rect-to-polar", "polar-to-rect")
                for engine in ("exact", "high")
                for command in ("save", "preview")]
# Thread stacks and the allocator's arenas move a command's figure by up to
# about half a MiB whatever the picture; 1 MiB and 1 % of the picture are let pass.
NOISE_KIB, NOISE = 1024, 0.01


def run_window(tool, command, conversion, engine, source, out):
    """The tool's three figures in KiB: the set before, the peak, the Preview window's surface."""
    done = subprocess.run([tool, command, conversion, engine, source, out], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("window_memory %s %s %s failed: %s" % (command, conversion, engine, done.stderr.strip()))
    before, peak, surface = (int(v) for v in done.stdout.split())
    return before, peak, surface


def window_table(tool, cli, work, pixels):
    """Save and Preview beside the command line's conversion; the cases over what the CLI adds."""
    side = int(math.isqrt(pixels))
    source = os.path.join(work, "window.bmp")
    write_bmp(source, side, side)
    size_kib = 3 * side * side / 1024
    missed = []
    print("\nThe window's commands on the fake platform, %d x %d: what a command adds to the resident set, "
          "/ the picture's 24-bit size" % (side, side))
    print("%-14s %-6s %-8s %10s %9s %9s %9s %-6s" % ("conversion", "engine", "command", "before x", "adds x",
                                                   "screen x", "CLI adds", "within"))
    for command, conversion, engine in WINDOW_CASES:
        cli_out, out = os.path.join(work, "cli_steps.bmp"), os.path.join(work, "window.out.bmp")
        before_c, peak_c, _ = run_window(tool, "cli", conversion, engine, source, cli_out)
        before, peak, surface = run_window(tool, command, conversion, engine, source, out)
        # The window's picture is what the command line writes with the same options.
        flags = (["-q"] if engine == "high" else []) + ["-c", conversion]
        reference = os.path.join(work, "cli.bmp")
        subprocess.run([cli] + flags + ["-o", reference, source], check=True, stderr=subprocess.DEVNULL)
        with open(reference, "rb") as a, open(out, "rb") as b, open(cli_out, "rb") as c:
            ref = a.read()
            if b.read() != ref or c.read() != ref:
                raise RuntimeError("%s %s %s: not what swirlwarp-cli writes" % (command, conversion, engine))
        adds = (peak - before - surface) / size_kib
        cli_adds = (peak_c - before_c) / size_kib
        within = adds <= cli_adds + NOISE + NOISE_KIB / size_kib
        if not within:
            missed.append(("window %s" % command, "%s %s" % (conversion, engine), adds))
        print("%-14s %-6s %-8s %10.2f %9.2f %9.2f %9.2f %-6s"
              % (conversion, engine, command, before / size_kib, adds, surface / size_kib, cli_adds,
                 "yes" if within else "NO"))
        sys.stdout.flush()
    os.remove(source)
    return missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", default=DEFAULT_CLI)
    parser.add_argument("--pixels", type=int, default=1 << 24)
    parser.add_argument("--runs", type=int, default=1, help="runs of each case; the largest peak counts")
    parser.add_argument("--no-peers", action="store_true")
    parser.add_argument("--shapes", default="one row,one column,square",
                        help="comma-separated, of: one row, one column, square")
    parser.add_argument("--window", default=os.path.join(os.path.dirname(DEFAULT_CLI), "window_memory"))
    parser.add_argument("--no-window", action="store_true", help="leave out the window's commands")
    parser.add_argument("--timeout", type=float, default=None,
                        help="seconds a run may take; past it the case shows 'timed out' (ours counts as missed)")
    parser.add_argument("--peer-limit-gib", type=float, default=0,
                        help="cap each peer's address space (GiB): a peer that would need more shows 'failed' "
                             "rather than filling the machine (scikit-image's -q on one row of 2^24 pixels)")
    args = parser.parse_args()

    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit("no swirlwarp-cli at %s (build it, or pass --cli)" % cli)
    time_tool = "/usr/bin/time"
    if not os.access(time_tool, os.X_OK):
        sys.exit("GNU time is missing (apt-get install time)")
    magick = None if args.no_peers else find_imagemagick()
    opencv = None if args.no_peers else find_opencv_python()
    skimage = None if args.no_peers else find_skimage_python()
    window = None if args.no_window else os.path.abspath(args.window)
    if window and not os.access(window, os.X_OK):
        sys.exit("no window_memory at %s (build the tests, pass --window, or --no-window)" % window)

    work = tempfile.mkdtemp(prefix="memory_bench.")
    report = os.path.join(work, "time.txt")
    missed = []
    try:
        env = peer_environment(work)
        opencv_script = os.path.join(work, "opencv_op.py")
        with open(opencv_script, "w") as f:
            f.write(OPENCV_PROGRAM)
        skimage_script = os.path.join(work, "skimage_op.py")
        with open(skimage_script, "w") as f:
            f.write(SKIMAGE_PROGRAM)
        picture_mib = 3 * args.pixels / (1 << 20)
        print("Peak resident set / the picture's 24-bit size (%d pixels, %.1f MiB); budget %.0f x; largest of %d run(s)"
              % (args.pixels, picture_mib, BUDGET, args.runs))
        print("%-11s %-10s %9s %7s %-6s %11s %9s %12s  %s"
              % ("shape", "options", "ours MiB", "x pict", "budget", "ImageMagick", "OpenCV", "scikit-image",
                 "our output md5"))
        chosen = [name.strip() for name in args.shapes.split(",")]
        for shape, w, h in shapes(args.pixels):
            if shape not in chosen:
                continue
            source = os.path.join(work, "in.bmp")
            write_bmp(source, w, h)
            size_mib = 3 * w * h / (1 << 20)
            for option, flags in OPTION_SETS:
                out = os.path.join(work, "ours.bmp")
                peak = 0
                for _ in range(args.runs):
                    if os.path.exists(out):
                        os.remove(out)
                    kib, _, error = peak_run([cli] + flags + ["-o", out, source], report, timeout=args.timeout,
                                             time_tool=time_tool)
                    if kib is None and error.startswith("timed out"):
                        peak = None
                        break
                    if kib is None:
                        raise RuntimeError("swirlwarp-cli %s on %s failed: %s" % (option, shape, error))
                    peak = max(peak, kib)
                if peak is None:
                    missed.append((shape, option, float("nan")))
                    print("%-11s %-10s %9s %7s %-6s  %s" % (shape, option, "-", "-", "MISSED", error))
                    sys.stdout.flush()
                    continue
                digest = check_ours(out, w, h, source, option)
                ratio = peak / 1024 / size_mib
                if ratio > BUDGET:
                    missed.append((shape, option, ratio))
                peers = []
                op, quality = peer_op(option)
                for tool, command in (
                        ("ImageMagick", magick and magick + [source] + MAGICK_OPTIONS[option]
                         + [os.path.join(work, "magick.bmp")]),
                        ("OpenCV", opencv and [opencv, opencv_script, op, quality, source,
                                               os.path.join(work, "cv.bmp")]),
                        ("scikit-image", skimage and [skimage, skimage_script, op, quality, source,
                                                      os.path.join(work, "sk.bmp")])):
                    if not command:
                        peers.append("-")
                        continue
                    kib, _, why = peak_run(command, report, env, timeout=args.timeout,
                                           limit_bytes=int(args.peer_limit_gib * (1 << 30)), time_tool=time_tool)
                    peers.append("%.2f x" % (kib / 1024 / size_mib) if kib is not None
                                 else "timed out" if why.startswith("timed out") else "failed")
                print("%-11s %-10s %9.1f %7.2f %-6s %11s %9s %12s  %s"
                      % (shape, option, peak / 1024, ratio, "met" if ratio <= BUDGET else "MISSED", peers[0],
                         peers[1], peers[2], digest))
                sys.stdout.flush()
            os.remove(source)
        if window:
            missed += window_table(window, cli, work, args.pixels)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if missed:
        print("\nOver the budget: %s" % ", ".join("%s %s (%s)" % (shape, option, "not measured: timed out"
                                                                  if ratio != ratio else "%.2f x" % ratio)
                                                 for shape, option, ratio in missed))
        sys.exit(1)
    print("\nEvery shape and option set within %.0f x the picture%s." % (
        BUDGET, "; every window command within what the CLI adds" if window else ""))


if __name__ == "__main__":
    main()
