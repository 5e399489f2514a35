#!/usr/bin/python3
"""Times our rect-to-polar engine against OpenCV and ImageMagick on one picture.

In one run, on the same 4000 x 3000 picture (written once as a binary PPM):
  - OpenCV: cv2.warpPolar with nearest sampling, the call itself timed in this
    process. The inverse map (WARP_INVERSE_MAP) wraps a picture around the
    centre, as our rect-to-polar does; the forward map unrolls a disc, as our
    polar-to-rect does. Both are timed.
  - ImageMagick: `convert in.ppm -filter point -distort Polar 0 out.ppm`, the
    whole process timed; `convert in.ppm out.ppm` is timed too, so the cost of
    reading and writing the files can be told apart.
  - Ours: engine_bench run on the same picture (--picture=in.ppm), its
    RectToPolar cases with the mapping computed afresh for every call ("first")
    and kept from the previous call ("repeated"), and PolarToRect.
Each figure is the median of --runs timed runs after one untimed warm-up. Our
times are printed as a ratio of each of the others (below 1: we are faster).

Usage: bench/python/compare_engine.py [--bench build-engine/bin/engine_bench] [--runs 7]
Needs python3-opencv and imagemagick (Debian packages); run with /usr/bin/python3.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import cv2

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from timing import find_built, median_time  # noqa: E402
WIDTH, HEIGHT = 4000, 3000


def make_picture():
    """R, G, B rows of a picture with gradients, stripes and noise."""
    rng = np.random.default_rng(2024)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    r = (x * 255 // (WIDTH - 1)).astype(np.uint8)
    g = (y * 255 // (HEIGHT - 1)).astype(np.uint8)
    b = (((x // 40 + y // 40) % 2) * 200).astype(np.uint8) + rng.integers(0, 56, (HEIGHT, WIDTH), dtype=np.uint8)
    return np.dstack([r, g, b])


def write_ppm(path, rgb):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (rgb.shape[1], rgb.shape[0]))
        f.write(np.ascontiguousarray(rgb).tobytes())


def time_opencv(rgb, runs):
    bgr = np.ascontiguousarray(rgb[:, :, ::-1])
    centre = (WIDTH / 2, HEIGHT / 2)
    radius = min(WIDTH, HEIGHT) / 2
    wrap = cv2.INTER_NEAREST | cv2.WARP_POLAR_LINEAR | cv2.WARP_INVERSE_MAP
    unroll = cv2.INTER_NEAREST | cv2.WARP_POLAR_LINEAR
    out = cv2.warpPolar(bgr, (WIDTH, HEIGHT), centre, radius, wrap)
    if out.shape != bgr.shape or not out.any():
        sys.exit("OpenCV gave no picture")
    return (median_time(lambda: cv2.warpPolar(bgr, (WIDTH, HEIGHT), centre, radius, wrap), runs),
            median_time(lambda: cv2.warpPolar(bgr, (WIDTH, HEIGHT), centre, radius, unroll), runs))


def time_imagemagick(folder, runs):
    convert = shutil.which("convert")
    if not convert:
        sys.exit("ImageMagick's convert not found (apt-get install imagemagick)")
    src = os.path.join(folder, "in.ppm")
    dst = os.path.join(folder, "im.ppm")

    def distort():
        subprocess.run([convert, src, "-filter", "point", "-distort", "Polar", "0", dst], check=True)

    def copy():
        subprocess.run([convert, src, dst], check=True)

    distort()
    with open(dst, "rb") as f:
        if not f.read(2) == b"P6":
            sys.exit("ImageMagick wrote no PPM")
    return median_time(distort, runs), median_time(copy, runs)


def time_ours(bench, folder, runs):
    pattern = "BM_RectToPolar(First|Repeated)/w:4000/h:3000/zoom:0|BM_PolarToRect/w:4000/h:3000"
    out = subprocess.run([bench, "--picture=" + os.path.join(folder, "in.ppm"),
                          "--benchmark_filter=" + pattern, "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % runs, "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit("engine_bench: " + b.get("error_message", "failed"))
        if b.get("aggregate_name") == "median":
            assert b["time_unit"] == "ms"
            results[b["run_name"].split("/")[0]] = b["real_time"] / 1000.0
    return results["BM_RectToPolarFirst"], results["BM_RectToPolarRepeated"], results["BM_PolarToRect"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", help="path of engine_bench")
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    bench = find_built(ROOT, "engine_bench", ("build-engine", "build"), args.bench, "--bench")

    with tempfile.TemporaryDirectory() as folder:
        rgb = make_picture()
        write_ppm(os.path.join(folder, "in.ppm"), rgb)
        cv_wrap, cv_unroll = time_opencv(rgb, args.runs)
        im_distort, im_copy = time_imagemagick(folder, args.runs)
        ours_first, ours_repeated, ours_unroll = time_ours(bench, folder, args.runs)

    ms = lambda t: "%9.1f ms" % (t * 1000)
    print("4000 x 3000 picture, %d cores (nproc), median of %d runs" % (os.cpu_count(), args.runs))
    print("  OpenCV warpPolar, nearest, inverse map (wrap)  %s" % ms(cv_wrap))
    print("  OpenCV warpPolar, nearest, forward (unroll)    %s" % ms(cv_unroll))
    print("  ImageMagick -distort Polar 0, whole process    %s" % ms(im_distort))
    print("  ImageMagick read and write only                %s" % ms(im_copy))
    print("  ours RectToPolar, mapping computed afresh      %s" % ms(ours_first))
    print("  ours RectToPolar, mapping kept                 %s" % ms(ours_repeated))
    print("  ours PolarToRect                               %s" % ms(ours_unroll))
    print("Ratios (ours / theirs):")
    print("  RectToPolar first    / OpenCV wrap   %6.3f" % (ours_first / cv_wrap))
    print("  RectToPolar repeated / OpenCV wrap   %6.3f" % (ours_repeated / cv_wrap))
    print("  RectToPolar first    / OpenCV unroll %6.3f (the quicker of OpenCV's two directions)"
          % (ours_first / cv_unroll))
    print("  PolarToRect          / OpenCV unroll %6.3f" % (ours_unroll / cv_unroll))
    print("  RectToPolar first    / ImageMagick   %6.3f (distortion alone, less read and write: %6.3f)"
          % (ours_first / im_distort, ours_first / max(im_distort - im_copy, 1e-9)))
    print("  RectToPolar repeated / ImageMagick   %6.3f" % (ours_repeated / im_distort))
    goal = ours_first <= 0.5 * min(cv_wrap, cv_unroll)
    print("Goal (rect-to-polar, mapping computed afresh, at most half of OpenCV's quicker time): %s"
          % ("met" if goal else "NOT met"))


if __name__ == "__main__":
    main()
