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

The figure is the largest resident set of the process, as GNU time reports it
("Maximum resident set size"), divided by the picture's 24-bit size (3 N
bytes). Every picture, filter and shape must stay within 5 x that size:
input, output, scratch and maps together. Each of our outputs is checked (a
BMP of the picture's size; a copy equal to the input) and its md5 printed, so
that runs of two builds can be compared byte for byte.

For scale, the peers do the nearest thing they offer, on the same files:
ImageMagick (convert: a plain copy, -distort DePolar / Polar, a five-point
plus-shaped convolution, a bilinear half-pixel shift) and OpenCV (imread and
imwrite, warpPolar both ways, filter2D with the plus kernel, warpAffine
bilinear). A peer that refuses a shape shows "failed".

It needs apt-get install python3-numpy time (and python3-opencv imagemagick
for the peers).

Usage: bench/python/memory_bench.py [--cli build/bin/swirlwarp-cli] [--pixels 16777216]
       [--runs 1] [--no-peers]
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

BUDGET = 5.0

OPTION_SETS = [
    ("copy", []),
    ("rect-to-polar", ["-c", "rect-to-polar"]),
    ("polar-to-rect", ["-c", "polar-to-rect"]),
    ("box", ["-f", "box"]),
    ("bilinear", ["-f", "bilinear"]),
]

OPENCV_PROGRAM = r"""
import sys, cv2, numpy as np
op, source_path, out_path = sys.argv[1:4]
img = cv2.imread(source_path, cv2.IMREAD_COLOR)
if img is None:
    sys.exit("cannot read " + source_path)
h, w = img.shape[:2]
if op == "copy":
    out = img
elif op in ("rect-to-polar", "polar-to-rect"):
    flags = cv2.INTER_NEAREST | cv2.WARP_POLAR_LINEAR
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

MAGICK_OPTIONS = {
    "copy": [],
    "rect-to-polar": ["-filter", "point", "-distort", "Polar", "0"],
    "polar-to-rect": ["-filter", "point", "-distort", "DePolar", "0"],
    "box": ["-define", "convolve:scale=!", "-morphology", "Convolve", "3x3: 0,1,0 1,1,1 0,1,0"],
    "bilinear": ["-interpolate", "bilinear", "-virtual-pixel", "edge", "-distort", "SRT", "0,0 1 0 0.5,0.5"],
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


def run_peak(command, time_tool, report, env=None):
    """Runs command under GNU time; the peak resident set in KiB, or None when it failed."""
    done = subprocess.run([time_tool, "-f", "%M", "-o", report] + command,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    if done.returncode != 0:
        return None, done.stderr.decode(errors="replace").strip().splitlines()[-1:] or [""]
    with open(report) as f:
        return int(f.read().split()[-1]), None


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
    if option in ("rect-to-polar", "box", "bilinear") and same:
        raise RuntimeError("%s: %s left the picture as it was" % (path, option))
    return hashlib.md5(data).hexdigest()


def find_imagemagick():
    for name in ("convert-im6.q16", "convert-im6", "magick"):
        path = shutil.which(name)
        if path:
            return [path] if name != "magick" else [path, "convert"]
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", default=DEFAULT_CLI)
    parser.add_argument("--pixels", type=int, default=1 << 24)
    parser.add_argument("--runs", type=int, default=1, help="runs of each case; the largest peak counts")
    parser.add_argument("--no-peers", action="store_true")
    args = parser.parse_args()

    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit("no swirlwarp-cli at %s (build it, or pass --cli)" % cli)
    time_tool = "/usr/bin/time"
    if not os.access(time_tool, os.X_OK):
        sys.exit("GNU time is missing (apt-get install time)")
    magick = None if args.no_peers else find_imagemagick()
    opencv = None if args.no_peers else find_opencv_python()

    work = tempfile.mkdtemp(prefix="memory_bench.")
    report = os.path.join(work, "time.txt")
    missed = []
    try:
        env = peer_environment(work)
        opencv_script = os.path.join(work, "opencv_op.py")
        with open(opencv_script, "w") as f:
            f.write(OPENCV_PROGRAM)
        picture_mib = 3 * args.pixels / (1 << 20)
        print("Peak resident set / the picture's 24-bit size (%d pixels, %.1f MiB); budget %.0f x; largest of %d run(s)"
              % (args.pixels, picture_mib, BUDGET, args.runs))
        print("%-11s %-14s %9s %7s %-6s %11s %9s  %s"
              % ("shape", "options", "ours MiB", "x pict", "budget", "ImageMagick", "OpenCV", "our output md5"))
        for shape, w, h in shapes(args.pixels):
            source = os.path.join(work, "in.bmp")
            write_bmp(source, w, h)
            size_mib = 3 * w * h / (1 << 20)
            for option, flags in OPTION_SETS:
                out = os.path.join(work, "ours.bmp")
                peak = 0
                for _ in range(args.runs):
                    if os.path.exists(out):
                        os.remove(out)
                    kib, error = run_peak([cli] + flags + ["-o", out, source], time_tool, report)
                    if kib is None:
                        raise RuntimeError("swirlwarp-cli %s on %s failed: %s" % (option, shape, error[0]))
                    peak = max(peak, kib)
                digest = check_ours(out, w, h, source, option)
                ratio = peak / 1024 / size_mib
                if ratio > BUDGET:
                    missed.append((shape, option, ratio))
                peers = []
                for tool, command in (
                        ("ImageMagick", magick and magick + [source] + MAGICK_OPTIONS[option]
                         + [os.path.join(work, "magick.bmp")]),
                        ("OpenCV", opencv and [opencv, opencv_script, option, source, os.path.join(work, "cv.bmp")])):
                    if not command:
                        peers.append("-")
                        continue
                    kib, _ = run_peak(command, time_tool, report, env)
                    peers.append("failed" if kib is None else "%.2f x" % (kib / 1024 / size_mib))
                print("%-11s %-14s %9.1f %7.2f %-6s %11s %9s  %s"
                      % (shape, option, peak / 1024, ratio, "met" if ratio <= BUDGET else "MISSED", peers[0],
                         peers[1], digest))
                sys.stdout.flush()
            os.remove(source)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if missed:
        print("\nOver the %.0f x budget: %s" % (BUDGET, ", ".join("%s %s (%.2f x)" % m for m in missed)))
        sys.exit(1)
    print("\nEvery shape and option set within %.0f x the picture." % BUDGET)


if __name__ == "__main__":
    main()
