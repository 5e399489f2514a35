#!/usr/bin/env python3
"""Whole-process time of swirlwarp-cli -q against the exact engine, beside OpenCV.

Each command reads a 4000 x 3000 BMP, re-maps it and writes a new BMP, as one
process started from scratch, in both directions:
  swirlwarp-cli -c MODE -o out.bmp in.bmp                  (the exact engine)
  swirlwarp-cli -q -c MODE -o out.bmp in.bmp               (general, best sampler)
  swirlwarp-cli --sampler S -c MODE -o out.bmp in.bmp      (general, other samplers)
  python3: cv2.imread, cv2.warpPolar(INTER_LINEAR or INTER_CUBIC), cv2.imwrite
The goal is the -q process at most 2 x the exact one. Every output is checked
before any run is timed (a BMP of the right size, not black, not the input,
and the general engine's picture differing from the exact one's); the runs of
all commands are interleaved, the first round is a warm-up and is dropped,
the figure is the median. The machine is shared: read the ratios, not the
seconds.

Usage: bench/python/quality_cli_bench.py [--cli build/bin/swirlwarp-cli] [--runs 7]
       [--width 4000] [--height 3000]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from cli_bench import (DEFAULT_CLI, check_swirlwarp_output, find_opencv_python,  # noqa: E402
                       picture_rows, write_bmp)
from timing import interleaved, run_process  # noqa: E402

OPENCV_PROGRAM = r"""
import sys, cv2
source = cv2.imread(sys.argv[1], cv2.IMREAD_COLOR)
if source is None:
    sys.exit("cannot read " + sys.argv[1])
h, w = source.shape[:2]
interpolation = {"linear": cv2.INTER_LINEAR, "cubic": cv2.INTER_CUBIC}[sys.argv[3]]
flags = interpolation | cv2.WARP_POLAR_LINEAR
if sys.argv[4] == "rect-to-polar":
    flags |= cv2.WARP_INVERSE_MAP  # a strip wrapped into the disc
out = cv2.warpPolar(source, (w, h), (w / 2, h / 2), h / 2, flags)
if not cv2.imwrite(sys.argv[2], out):
    sys.exit("cannot write " + sys.argv[2])
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", default=DEFAULT_CLI)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--width", type=int, default=4000)
    parser.add_argument("--height", type=int, default=3000)
    args = parser.parse_args()

    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit("no swirlwarp-cli at %s (build it, or pass --cli)" % cli)
    opencv_python = find_opencv_python()
    if not opencv_python:
        sys.exit("OpenCV for Python is missing (apt-get install python3-opencv)")

    w, h = args.width, args.height
    work = tempfile.mkdtemp(prefix="quality_cli_bench.")
    try:
        source = os.path.join(work, "in.bmp")
        write_bmp(source, w, h, picture_rows(w, h))
        opencv_script = os.path.join(work, "opencv_polar.py")
        with open(opencv_script, "w") as f:
            f.write(OPENCV_PROGRAM)

        cases = []  # (mode, name, command, output)
        for mode in ("rect-to-polar", "polar-to-rect"):
            def ours(name, *options):
                out = os.path.join(work, "%s-%s.bmp" % (mode, name))
                return (mode, name, [cli] + list(options) + ["-c", mode, "-o", out, source], out)
            cases += [ours("exact"), ours("-q", "-q"), ours("nearest", "--sampler", "nearest"),
                      ours("linear", "--sampler", "linear"), ours("cubic", "--sampler", "cubic")]
            for interpolation in ("linear", "cubic"):
                out = os.path.join(work, "%s-opencv-%s.bmp" % (mode, interpolation))
                cases.append((mode, "OpenCV " + interpolation,
                              [opencv_python, opencv_script, source, out, interpolation, mode], out))

        # Check every output before timing anything.
        for mode, name, command, out in cases:
            run_process(command)
            if not name.startswith("OpenCV"):
                check_swirlwarp_output(out, w, h, source)
        for mode in ("rect-to-polar", "polar-to-rect"):
            with open(os.path.join(work, "%s-exact.bmp" % mode), "rb") as a, \
                    open(os.path.join(work, "%s--q.bmp" % mode), "rb") as b:
                if a.read() == b.read():
                    raise RuntimeError("%s: -q wrote the exact engine's picture" % mode)

        def new_file(command, out):
            os.remove(out)  # every run writes a new file, untimed removal
            return run_process(command)

        samples = interleaved([lambda command=command, out=out: new_file(command, out)
                               for _, _, command, out in cases], args.runs)
        times = {(mode, name): s for (mode, name, _, _), s in zip(cases, samples)}

        print("Whole process, %d x %d BMP in, new BMP out, median of %d runs" % (w, h, args.runs))
        for mode in ("rect-to-polar", "polar-to-rect"):
            exact = statistics.median(times[(mode, "exact")])
            print("\n%s" % mode)
            print("  %-16s %9s %12s" % ("command", "seconds", "x exact"))
            for m, name, _, _ in cases:
                if m != mode:
                    continue
                t = statistics.median(times[(mode, name)])
                print("  %-16s %9.3f %12.2f" % (name, t, t / exact))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
