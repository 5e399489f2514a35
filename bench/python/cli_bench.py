#!/usr/bin/env python3
"""Whole-process benchmark of swirlwarp-cli against OpenCV and ImageMagick.

Each tool reads a 4000 x 3000 picture, wraps it into polar form with
nearest-pixel sampling and writes a BMP, as one process started from scratch:
  swirlwarp-cli -c rect-to-polar -o out.bmp in.bmp
  python3 -c 'cv2.imread; cv2.warpPolar(INTER_NEAREST, inverse map); cv2.imwrite'
  convert in.bmp -filter point -distort Polar 0 out.bmp
on a BMP and on a TGA input (OpenCV reads no TGA, so its BMP run stands for
both). Each command runs twice over: writing a new output (the file is removed
before the run, untimed) and replacing an existing one. swirlwarp-cli flushes
a replacement to disk before it renames it over the old file (so that a crash
cannot cost the old picture) and skips that flush for a new file, so the two
cases differ; the others write either in place. Every output is checked
before any run is timed; the first run of each is a warm-up and is dropped;
the figure is the median of the timed runs. The peak memory is the largest
resident set of the process, as GNU time reports it ("Maximum resident set
size").

Usage: bench/python/cli_bench.py [--cli build/bin/swirlwarp-cli] [--runs 5]
       [--width 4000] [--height 3000]
"""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import interleaved, run_under_time  # noqa: E402

DEFAULT_CLI = os.path.join(HERE, "..", "..", "build", "bin", "swirlwarp-cli")

OPENCV_PROGRAM = r"""
import sys, cv2
source = cv2.imread(sys.argv[1], cv2.IMREAD_COLOR)
if source is None:
    sys.exit("cannot read " + sys.argv[1])
h, w = source.shape[:2]
# The inverse map turns a polar picture (angle by row, radius by column) into
# the disc: the same work per pixel as wrapping a picture around its centre.
flags = cv2.INTER_NEAREST | cv2.WARP_POLAR_LINEAR | cv2.WARP_INVERSE_MAP
out = cv2.warpPolar(source, (w, h), (w / 2, h / 2), min(w, h) / 2, flags)
if not cv2.imwrite(sys.argv[2], out):
    sys.exit("cannot write " + sys.argv[2])
"""


def picture_rows(width, height):
    """Top-down B, G, R rows of a test picture with structure in both directions."""
    period = 3 * 256
    base = bytes((i * 7) & 255 if i % 3 == 0 else (i // 3) & 255 if i % 3 == 1 else (i * 13 // 5) & 255
                 for i in range(3 * width + period))
    rows = []
    for y in range(height):
        shift = (y * 3) % period
        row = bytearray(base[shift:shift + 3 * width])
        if (y // 64) % 2:
            row[0::3] = bytes(255 - v for v in row[0::3])
        rows.append(bytes(row))
    return rows


def write_bmp(path, width, height, rows):
    row_size = (3 * width + 3) & ~3
    pad = b"\0" * (row_size - 3 * width)
    image_size = row_size * height
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", image_size + 54, 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, image_size, 2835, 2835, 0, 0))
        for row in reversed(rows):
            f.write(row + pad)


def write_tga(path, width, height, rows):
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0x20))
        for row in rows:
            f.write(row)


def check_swirlwarp_output(path, width, height, source_bmp):
    with open(path, "rb") as f:
        data = f.read()
    row_size = (3 * width + 3) & ~3
    expected = 54 + row_size * height
    if len(data) != expected or data[:2] != b"BM":
        raise RuntimeError("%s: %d bytes, expected a %d-byte BMP" % (path, len(data), expected))
    fields = struct.unpack_from("<IiiHHIIii", data, 14)
    if fields[:5] != (40, width, height, 1, 24) or fields[7:9] != (300, 300):
        raise RuntimeError("%s: unexpected header %r" % (path, fields))
    pixels = data[54:]
    if pixels.count(0) == len(pixels):
        raise RuntimeError("%s: all black" % path)
    with open(source_bmp, "rb") as f:
        if f.read()[54:] == pixels:
            raise RuntimeError("%s: the picture was not converted" % path)


def check_other_output(path):
    with open(path, "rb") as f:
        head = f.read(2)
    if head != b"BM" or os.path.getsize(path) < 54 + 1000:
        raise RuntimeError("%s is not a BMP of the picture" % path)


def find_opencv_python():
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and os.path.exists(candidate):
            if subprocess.run([candidate, "-c", "import cv2"], capture_output=True).returncode == 0:
                return candidate
    return None


def find_imagemagick():
    # The real binary: a wrapper script in front of it would be timed too.
    for name in ("convert-im6.q16", "convert-im6", "magick"):
        path = shutil.which(name)
        if path:
            return [path] if name != "magick" else [path, "convert"]
    path = shutil.which("convert")
    return [path] if path else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", default=DEFAULT_CLI)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--width", type=int, default=4000)
    parser.add_argument("--height", type=int, default=3000)
    args = parser.parse_args()

    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit("no swirlwarp-cli at %s (build it, or pass --cli)" % cli)
    opencv_python = find_opencv_python()
    imagemagick = find_imagemagick()
    if not opencv_python:
        sys.exit("OpenCV for Python is missing (apt-get install python3-opencv)")
    if not imagemagick:
        sys.exit("ImageMagick is missing (apt-get install imagemagick)")
    time_tool = "/usr/bin/time"
    if not os.access(time_tool, os.X_OK):
        sys.exit("GNU time is missing (apt-get install time)")

    w, h = args.width, args.height
    picture_mib = 3 * w * h / (1 << 20)
    work = tempfile.mkdtemp(prefix="cli_bench.")
    try:
        rows = picture_rows(w, h)
        bmp, tga = os.path.join(work, "in.bmp"), os.path.join(work, "in.tga")
        write_bmp(bmp, w, h, rows)
        write_tga(tga, w, h, rows)
        del rows
        opencv_script = os.path.join(work, "opencv_polar.py")
        with open(opencv_script, "w") as f:
            f.write(OPENCV_PROGRAM)

        outputs = {"swirlwarp-cli": os.path.join(work, "ours.bmp"), "OpenCV": os.path.join(work, "opencv.bmp"),
                   "ImageMagick": os.path.join(work, "magick.bmp")}

        def ours(source):
            return [cli, "-c", "rect-to-polar", "-o", outputs["swirlwarp-cli"], source]

        def opencv(source):
            return [opencv_python, opencv_script, source, outputs["OpenCV"]]

        def magick(source):
            return imagemagick + [source, "-filter", "point", "-distort", "Polar", "0", outputs["ImageMagick"]]

        cases = []
        for mode in ("new", "replace"):
            cases += [("BMP", "swirlwarp-cli", mode, ours(bmp)), ("BMP", "OpenCV", mode, opencv(bmp)),
                      ("BMP", "ImageMagick", mode, magick(bmp)),
                      ("TGA", "swirlwarp-cli", mode, ours(tga)), ("TGA", "ImageMagick", mode, magick(tga))]

        def run_case(tool, mode, command):
            output = outputs[tool]
            if mode == "new":
                if os.path.exists(output):
                    os.remove(output)
            elif not os.path.exists(output):
                raise RuntimeError("%s: no output to replace" % output)
            return run_under_time(command, report, time_tool)

        # Check every output before timing anything; this run is also the warm-up.
        # The "new" cases come first, so each "replace" case finds its file.
        report = os.path.join(work, "time.txt")
        for _, tool, mode, command in cases:
            run_case(tool, mode, command)
            if tool == "swirlwarp-cli":
                check_swirlwarp_output(outputs[tool], w, h, bmp)
            else:
                check_other_output(outputs[tool])

        # The check above was the warm-up: every round here counts.
        samples = interleaved([lambda tool=tool, mode=mode, command=command: run_case(tool, mode, command)
                               for _, tool, mode, command in cases], args.runs, warm_up=False)
        results = {(kind, tool, mode): s for (kind, tool, mode, _), s in zip(cases, samples)}

        print("Whole process, %d x %d (%.1f MiB at 24 bits), rect-to-polar, nearest; median of %d runs; nproc %d"
              % (w, h, picture_mib, args.runs, len(os.sched_getaffinity(0))))
        print("%-5s %-14s %-8s %10s %14s %12s" % ("input", "tool", "output", "seconds", "peak MiB", "x picture"))
        medians = {}
        for (kind, tool, mode), samples in results.items():
            seconds = statistics.median(s for s, _ in samples)
            peak = max(m for _, m in samples) / 1024
            medians[(kind, tool, mode)] = (seconds, peak)
            print("%-5s %-14s %-8s %10.3f %14.1f %12.2f" % (kind, tool, mode, seconds, peak, peak / picture_mib))

        for mode in ("new", "replace"):
            print()
            print("Writing a %s output:" % ("new" if mode == "new" else "replacement for an existing"))
            for kind in ("BMP", "TGA"):
                ours_s, ours_peak = medians[(kind, "swirlwarp-cli", mode)]
                cv_s = medians[("BMP", "OpenCV", mode)][0]
                im_s = medians[(kind, "ImageMagick", mode)][0]
                cv_note = "" if kind == "BMP" else " (OpenCV's BMP run: it reads no TGA)"
                print("  %s: swirlwarp-cli / OpenCV = %.3f (goal <= 0.5, %s)%s"
                      % (kind, ours_s / cv_s, "met" if ours_s / cv_s <= 0.5 else "MISSED", cv_note))
                print("  %s: swirlwarp-cli / ImageMagick = %.3f (goal <= 0.1, %s)"
                      % (kind, ours_s / im_s, "met" if ours_s / im_s <= 0.1 else "MISSED"))
                print("  %s: swirlwarp-cli peak = %.2f x the picture (goal <= 5, %s)"
                      % (kind, ours_peak / picture_mib, "met" if ours_peak / picture_mib <= 5 else "MISSED"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
