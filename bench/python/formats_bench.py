#!/usr/bin/env python3
"""PNG and JPEG beside OpenCV and ImageMagick, in one run, on a 4000 x 3000
photo-like picture (bench/python/photo.py: a mosaic of the photos Debian's
python3-skimage ships).

  decode      PNG (as Pillow writes it by default) and JPEG (quality 92)
  encode      PNG (each tool's default) and JPEG (quality 92, 4:2:0): time and size
  whole       PNG in -> rect-to-polar -> PNG out, one process each, with its peak memory

Ours and OpenCV's decode and encode are timed in their own process, the
median of --runs after a warm-up (ours: build/bin/formats_timer; OpenCV: its
Python module). ImageMagick has no such loop, so its figures are whole runs of
`convert` (reading the PPM source for an encode), warm-up dropped, median.
Every encode writes a new file; our PNG is checked to read back to the very
pixels, every other output to be a file of the right kind. The whole-process
runs are timed under GNU time, which gives the peak resident set.

Usage: bench/python/formats_bench.py [--runs 5] [--build build]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import interleaved, median_time, run_under_time  # noqa: E402

# Run in a Python of its own (the one with OpenCV), given this folder for the timing helper.
OPENCV_TIMER = r"""
import os, sys, cv2
mode, path, out, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sys.path.insert(0, sys.argv[5])
from timing import median_time
picture = cv2.imread(path, cv2.IMREAD_COLOR)


def call():
    if mode == "decode":
        ok = cv2.imread(path, cv2.IMREAD_COLOR) is not None
    elif mode == "encode-png":
        ok = cv2.imwrite(out, picture)
    else:
        ok = cv2.imwrite(out, picture, [cv2.IMWRITE_JPEG_QUALITY, 92])
    if not ok:
        sys.exit("opencv failed")


def remove_output():
    if mode.startswith("encode") and os.path.exists(out):
        os.remove(out)


seconds = median_time(call, runs, before=remove_output)
size = os.path.getsize(out) if mode.startswith("encode") else 0
print("seconds=%.6f bytes=%d" % (seconds, size))
"""

OPENCV_WHOLE = r"""
import sys, cv2
source = cv2.imread(sys.argv[1], cv2.IMREAD_COLOR)
h, w = source.shape[:2]
flags = cv2.INTER_NEAREST | cv2.WARP_POLAR_LINEAR | cv2.WARP_INVERSE_MAP
out = cv2.warpPolar(source, (w, h), (w / 2, h / 2), min(w, h) / 2, flags)
if not cv2.imwrite(sys.argv[2], out):
    sys.exit("cannot write " + sys.argv[2])
"""


def parse(line):
    fields = dict(item.split("=") for item in line.split())
    return float(fields["seconds"]), int(fields["bytes"])


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(command), done.stderr.strip()))
    return done.stdout.strip().splitlines()[-1]


def process_time(command, runs, before=None):
    """The median time of whole runs of command, the warm-up dropped."""
    return median_time(lambda: subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL), runs, before)


def magick():
    for name in ("convert-im6.q16", "convert-im6"):
        if shutil.which(name):
            return [shutil.which(name)]
    return [shutil.which("magick"), "convert"] if shutil.which("magick") else ["/usr/bin/convert"]


def remover(path):
    return lambda: os.path.exists(path) and os.remove(path)


def kind(path, magic):
    with open(path, "rb") as f:
        if not f.read(len(magic)) == magic:
            raise RuntimeError("%s is not the file it should be" % path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    args = parser.parse_args()
    timer = os.path.join(args.build, "bin", "formats_timer")
    cli = os.path.join(args.build, "bin", "swirlwarp-cli")
    python = "/usr/bin/python3"
    im = magick()
    work = tempfile.mkdtemp(prefix="formats_bench.")
    try:
        p = lambda name: os.path.join(work, name)
        for name in ("photo.ppm", "photo.png", "photo.jpg"):
            subprocess.run([python, os.path.join(HERE, "photo.py"), p(name)], check=True)
        pixels = 4000 * 3000
        print("picture: 4000 x 3000 mosaic of skimage's photos (bench/python/photo.py); 24-bit size %.1f MB"
              % (3 * pixels / 1e6))
        bands = -(-3000 // max(1, (1 << 21) // (1 + 3 * 4000)))  # writers/png_writer.h: kPngBandBytes
        threads = min(os.cpu_count() or 1, bands)
        print("threads: ours deflates PNG bands on %d threads (min(cores, %d bands), %d cores); OpenCV %s; "
              "ImageMagick as built" % (threads, bands, os.cpu_count(), run([python, "-c", "import cv2; print(cv2.getNumThreads())"])))
        print()

        rows = []
        goals = []
        # Decode.
        for name in ("photo.png", "photo.jpg"):
            ours, _ = parse(run([timer, "decode", p(name), str(args.runs)]))
            cv, _ = parse(run([python, "-c", OPENCV_TIMER, "decode", p(name), "-", str(args.runs), HERE]))
            mg = process_time(im + [p(name), "null:"], args.runs)
            rows.append(("decode " + name[-3:].upper(), ours, cv, mg, None, None, None))
            goals.append(("decode %s within 1.1 x OpenCV's time" % name[-3:].upper(), ours / cv <= 1.1))
        # Encode.
        for mode, ext, magick_args, magic in (("encode-png", "png", [], b"\x89PNG"),
                                              ("encode-jpeg", "jpg", ["-quality", "92", "-sampling-factor", "2x2"],
                                               b"\xff\xd8")):
            ours, ours_size = parse(run([timer, mode, p("photo.ppm"), p("ours." + ext), str(args.runs)]))
            kind(p("ours." + ext), magic)
            cv, cv_size = parse(run([python, "-c", OPENCV_TIMER, mode, p("photo.ppm"), p("cv." + ext),
                                     str(args.runs), HERE]))
            kind(p("cv." + ext), magic)
            mg = process_time(im + [p("photo.ppm")] + magick_args + [p("im." + ext)], args.runs,
                              before=remover(p("im." + ext)))
            kind(p("im." + ext), magic)
            rows.append((mode + " (time)", ours, cv, mg, ours_size, cv_size, os.path.getsize(p("im." + ext))))
            if ext == "png":
                goals.append(("PNG encode at most 0.5 x OpenCV's time", ours / cv <= 0.5))
                goals.append(("PNG file at most 1.1 x OpenCV's size", ours_size / cv_size <= 1.1))

        print("%-20s %10s %10s %10s %9s %9s   %s" % ("step", "ours s", "OpenCV s", "IM s", "ours/CV", "ours/IM",
                                                      "sizes: ours / OpenCV / IM (ratio to OpenCV)"))
        for step, ours, cv, mg, so, sc, sm in rows:
            sizes = ("%d / %d / %d (%.2f)" % (so, sc, sm, so / sc)) if so else ""
            print("%-20s %10.3f %10.3f %10.3f %9.2f %9.2f   %s" % (step, ours, cv, mg, ours / cv, ours / mg, sizes))
        print()

        # The whole process: PNG in, rect-to-polar, PNG out.
        report = p("time.txt")
        whole = {}
        commands = {
            "ours": [cli, "-c", "rect-to-polar", "-o", p("w-ours.png"), p("photo.png")],
            "OpenCV": [python, "-c", OPENCV_WHOLE, p("photo.png"), p("w-cv.png")],
            "ImageMagick": im + [p("photo.png"), "-filter", "point", "-distort", "Polar", "0", p("w-im.png")],
        }
        for tool, command in commands.items():
            out = command[-1] if tool != "ours" else p("w-ours.png")
            def measure(command=command, out=out):
                remover(out)()
                seconds, peak = run_under_time(command, report)
                kind(out, b"\x89PNG")
                return seconds, peak

            samples = interleaved([measure], args.runs)[0]
            whole[tool] = (statistics.median(s for s, _ in samples), max(k for _, k in samples))
        ours_s = whole["ours"][0]
        print("whole process, PNG in -> rect-to-polar -> PNG out (median of %d; peak resident set)" % args.runs)
        for tool, (seconds, peak) in whole.items():
            print("  %-12s %8.3f s  (ours / it %.2f)  peak %7.1f MB = %.2f x the 24-bit picture"
                  % (tool, seconds, ours_s / seconds, peak / 1024, peak * 1024 / (3 * pixels)))
        goals.append(("whole process at most 0.5 x OpenCV's time", ours_s / whole["OpenCV"][0] <= 0.5))
        goals.append(("whole process at most 0.1 x ImageMagick's time", ours_s / whole["ImageMagick"][0] <= 0.1))
        goals.append(("peak memory at most 5 x the 24-bit picture", whole["ours"][1] * 1024 <= 5 * 3 * pixels))
        print()
        print("goals of this run:")
        for text, met in goals:
            print("  %-50s %s" % (text, "met" if met else "MISSED"))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
