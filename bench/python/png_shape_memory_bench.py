#!/usr/bin/python3
"""Peak memory of reading a PNG by its shape: a tall, narrow one beside a square.

Two grey 8-bit PNGs of N pixels (default 2^24): one column (1 x N) and a
square (sqrt N x sqrt N), rows of a slow ramp so that they compress as a
photo's would not but stay small on disk. Each is read by one process started
from scratch: ours (formats_timer decode FILE 1: the reader and the 24-bit
bitmap, as a load in the program), and for scale Pillow (open, convert to
RGB) and OpenCV (imread, to BGR), the nearest thing they do.

The figure is the process's largest resident set (GNU time's %M) divided by
the picture's 24-bit size (3 N bytes), the largest of three runs; the time
the shortest of them. Ours must stay within 3.5 x that size
in both shapes: per-row bookkeeping may not cost more than the pixels. The
time of each read is printed beside it, as a ratio to ours on the square.

It needs apt-get install time python3-pil python3-opencv.

Usage: bench/python/png_shape_memory_bench.py [--timer build/bin/formats_timer] [--pixels 16777216]
"""

import argparse
import math
import os
import shutil
import struct
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import peak_run  # noqa: E402

BUDGET = 3.5

PILLOW = "import sys; from PIL import Image; Image.MAX_IMAGE_PIXELS = None; Image.open(sys.argv[1]).convert('RGB').load()"
OPENCV = "import sys, cv2; sys.exit(0 if cv2.imread(sys.argv[1], cv2.IMREAD_COLOR) is not None else 1)"


def write_grey_png(path, width, height):
    """A grey 8-bit PNG, row y holding (x + y) & 255, filter None."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    squeeze = zlib.compressobj(6)
    parts = []
    ramp = bytes(range(256)) * (width // 256 + 2)
    for y in range(height):
        start = y & 255
        parts.append(squeeze.compress(b"\x00" + ramp[start:start + width]))
    parts.append(squeeze.flush())
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)))
        f.write(chunk(b"IDAT", b"".join(parts)))
        f.write(chunk(b"IEND", b""))


def run_peak(command, report, env=None):
    """(peak resident set in KiB, seconds), or (None, message) when it failed."""
    kib, seconds, why = peak_run(command, report, env=env)
    return (kib, seconds) if kib is not None else (None, why)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--timer", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build",
                                                        "bin", "formats_timer"))
    parser.add_argument("--pixels", type=int, default=1 << 24)
    args = parser.parse_args()
    if not os.path.exists("/usr/bin/time"):
        sys.exit("needs GNU time: apt-get install time")
    side = math.isqrt(args.pixels)
    shapes = [("column", 1, args.pixels), ("square", side, side)]
    env = dict(os.environ)
    for name in ("WIDTH", "HEIGHT", "PIXELS"):
        env["OPENCV_IO_MAX_IMAGE_" + name] = str(1 << 30)
    work = tempfile.mkdtemp(prefix="png_shape_memory_")
    failed = False
    try:
        print(f"{'shape':8} {'size':>14} {'reader':8} {'peak / 24-bit size':>19} {'time / ours on square':>22}")
        square_time = None
        rows = []
        for name, width, height in shapes:
            path = os.path.join(work, name + ".png")
            write_grey_png(path, width, height)
            picture = 3 * width * height
            readers = [("ours", [args.timer, "decode", path, "1"]),
                       ("pillow", [sys.executable, "-c", PILLOW, path]),
                       ("opencv", [sys.executable, "-c", OPENCV, path])]
            for reader, command in readers:
                # Three runs: the largest peak, the shortest time.
                runs = [run_peak(command, os.path.join(work, "time.txt"), env) for _ in range(3)]
                peak, seconds = runs[0]
                if peak is not None and all(r[0] is not None for r in runs):
                    peak, seconds = max(r[0] for r in runs), min(r[1] for r in runs)
                if peak is None:
                    rows.append((name, width, height, reader, None, seconds))
                    if reader == "ours":
                        failed = True
                    continue
                ratio = peak * 1024 / picture
                if reader == "ours" and name == "square":
                    square_time = seconds
                if reader == "ours" and ratio > BUDGET:
                    failed = True
                rows.append((name, width, height, reader, ratio, seconds))
            os.remove(path)
        for name, width, height, reader, ratio, seconds in rows:
            size = f"{width} x {height}"
            if ratio is None:
                print(f"{name:8} {size:>14} {reader:8} {'failed: ' + str(seconds):>19}")
                continue
            print(f"{name:8} {size:>14} {reader:8} {ratio:>18.2f}x {seconds / square_time:>21.2f}x")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failed:
        sys.exit(f"ours failed or took more than {BUDGET} x the picture's 24-bit size")


if __name__ == "__main__":
    main()
