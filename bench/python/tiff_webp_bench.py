#!/usr/bin/env python3
"""Decoding time of our TIFF and WebP readers beside OpenCV's imread.

The benchmarks' 4000 x 3000 photo-like picture (bench/python/photo.py: a
4 x 3 mosaic of the photos scikit-image ships, each resized to 1000 x 1000)
is written as an LZW TIFF (tiffcp -c lzw, with and without the horizontal
predictor) and as a lossy WebP (cwebp -q 80). Each file is decoded, from the
page cache, by build/bin/decode_files_bench (our readers, timed inside the
program: reading the file, decoding, building the bitmap and freeing it all;
a large TIFF is decoded in bands of strips on up to 8 threads, a WebP on
one) and by cv2.imread(IMREAD_UNCHANGED) in this process (one thread: OpenCV decodes a
TIFF or a WebP on the calling thread). Both decodes are checked to give the
same pixels first. The runs alternate between the two, so that a busy machine
weighs on both; the figure is the median of --runs runs after a warm-up, the
ratio ours over OpenCV's.

Usage: bench/python/tiff_webp_bench.py [--bench build/bin/decode_files_bench] [--runs 15]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

import cv2
import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import photo  # noqa: E402
from timing import interleaved, seconds  # noqa: E402


def opencv_once(path):
    return seconds(lambda: cv2.imread(path, cv2.IMREAD_UNCHANGED))


def ours_once(bench, path):
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_min_time=0.001", path],
                         capture_output=True, text=True, check=True)
    runs = [b for b in json.loads(out.stdout)["benchmarks"] if b.get("run_type") == "iteration"]
    return runs[0]["real_time"] / 1000.0


def medians(bench, path, runs):
    """Ours and OpenCV's, interleaved run by run so that the machine's load falls on both."""
    cv2.setNumThreads(1)
    opencv_once(path)
    ours, theirs = interleaved([lambda: ours_once(bench, path), lambda: opencv_once(path)], runs, warm_up=False)
    return statistics.median(ours), statistics.median(theirs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=os.path.join(HERE, "..", "..", "build", "bin", "decode_files_bench"))
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "mosaic.tif")
        photo.mosaic_image().save(src)  # uncompressed, for tiffcp
        files = {
            "LZW TIFF": os.path.join(d, "mosaic-lzw.tif"),
            "LZW TIFF, predictor": os.path.join(d, "mosaic-lzw2.tif"),
            "lossy WebP (q 80)": os.path.join(d, "mosaic.webp"),
        }
        subprocess.run(["tiffcp", "-c", "lzw", src, files["LZW TIFF"]], check=True)
        subprocess.run(["tiffcp", "-c", "lzw:2", src, files["LZW TIFF, predictor"]], check=True)
        png = os.path.join(d, "mosaic.png")
        Image.open(src).save(png)
        subprocess.run(["cwebp", "-quiet", "-q", "80", png, "-o", files["lossy WebP (q 80)"]], check=True)
        check = os.path.join(d, "check.ppm")
        print("4000 x 3000 mosaic of scikit-image's photos; ours: a TIFF on up to 8 threads, a WebP on one; "
              "OpenCV: one thread; median of %d runs" % args.runs)
        print("%-22s %10s %12s %11s %7s" % ("file", "size", "ours (ms)", "OpenCV (ms)", "ratio"))
        for name, path in files.items():
            subprocess.run([args.bench, "--ppm=" + check, path], check=True)
            ours = cv2.imread(check, cv2.IMREAD_UNCHANGED)
            ocv = cv2.imread(path, cv2.IMREAD_UNCHANGED)
            if ours is None or ours.shape != ocv.shape or not np.array_equal(ours, ocv):
                sys.exit("%s: our pixels differ from OpenCV's" % name)
            mine, theirs = medians(args.bench, path, args.runs)
            print("%-22s %9.1fM %12.1f %11.1f %7.2f" % (name, os.path.getsize(path) / 1e6, mine * 1e3, theirs * 1e3,
                                                       mine / theirs))


if __name__ == "__main__":
    main()
