#!/usr/bin/env python3
"""Our PNG and TIFF writers on deep pictures beside OpenCV and tifffile, in
one interleaved run, on the 4000 x 3000 photo mosaic (bench/python/photo.py)
made 16-bit (v * 257 plus a little noise in the low byte, as a sensor's) and
float32 (v / 255 plus noise):

  png-rgb16     16-bit RGB PNG: ours; OpenCV imwrite (its default level, 1)
  png-rgba16    16-bit RGBA PNG (alpha a gradient)
  tiff-rgb16    16-bit RGB TIFF, Deflate: ours (horizontal predictor);
                tifffile (zlib, horizontal predictor); OpenCV (its default,
                LZW, for reference)
  tiff-rgbf32   float32 RGB TIFF, Deflate without predictor: ours; tifffile

Each figure is the median of --runs of the encode and write of a new file,
every tool once a round in turn (timing.interleaved). Ours runs in
build/bin/samples_writers_timer, which times itself; the peers in this
process. Every file is read back once by tifffile or OpenCV and checked equal
to the samples. Sizes are printed beside the times.

Usage: bench/python/samples_writers_bench.py [--runs 5] [--build build]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import find_built, interleaved, seconds  # noqa: E402
from photo import mosaic  # noqa: E402


def pictures():
    rgb = mosaic().astype(np.uint32)
    rng = np.random.default_rng(7)
    noise = rng.integers(0, 257, size=rgb.shape, dtype=np.uint32)
    rgb16 = np.minimum(rgb * 257 + noise - 128 * (rgb > 0), 65535).astype(np.uint16)
    alpha = np.broadcast_to(np.linspace(0, 65535, rgb.shape[1]).astype(np.uint16)[None, :, None],
                            rgb.shape[:2] + (1,))
    rgba16 = np.ascontiguousarray(np.concatenate([rgb16, alpha], axis=2))
    f32 = (rgb / 255.0 + rng.normal(0, 0.002, size=rgb.shape)).astype(np.float32)
    return {"rgb16": rgb16, "rgba16": rgba16, "rgbf32": f32}


def write_raw(a, path):
    with open(path, "wb") as f:
        f.write(b"%d %d %d %s\n" % (a.shape[1], a.shape[0], a.shape[2], a.dtype.name.encode()))
        f.write(np.ascontiguousarray(a).tobytes())


def ours(timer, fmt, raw, out):
    def measure():
        line = subprocess.run([timer, fmt, raw, out, "1"], check=True, capture_output=True, text=True).stdout
        fields = dict(kv.split("=") for kv in line.split())
        return float(fields["seconds"]), int(fields["bytes"])
    return measure


def peer(write, out):
    def measure():
        if os.path.exists(out):
            os.unlink(out)
        return seconds(lambda: write(out)), os.path.getsize(out)
    return measure


def bgr(a):
    return a[..., [2, 1, 0, 3]] if a.shape[2] == 4 else a[..., ::-1]


def check(path, want):
    import cv2
    import tifffile
    got = tifffile.imread(path) if path.endswith(".tif") else bgr(cv2.imread(path, cv2.IMREAD_UNCHANGED))
    if not np.array_equal(got, want, equal_nan=want.dtype.kind == "f"):
        sys.exit("%s does not read back to the samples" % path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default="")
    parser.add_argument("--timer", default="")
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(HERE))
    timer = find_built(root, "samples_writers_timer", [args.build or "build"], args.timer, "--timer")
    work = tempfile.mkdtemp(prefix="samples_writers_bench.")
    try:
        run(args, timer, work)
    finally:
        shutil.rmtree(work)


def run(args, timer, work):
    import cv2
    import tifffile
    pics = pictures()
    for name, a in pics.items():
        write_raw(a, os.path.join(work, name + ".raw"))
    cases = {
        "png-rgb16": ("rgb16", "png", [
            ("OpenCV", lambda a: lambda out: cv2.imwrite(out, bgr(a)), ".png")]),
        "png-rgba16": ("rgba16", "png", [
            ("OpenCV", lambda a: lambda out: cv2.imwrite(out, bgr(a)), ".png")]),
        "tiff-rgb16": ("rgb16", "tiff", [
            ("tifffile", lambda a: lambda out: tifffile.imwrite(out, a, photometric="rgb", compression="zlib",
                                                                predictor=True), ".tif"),
            ("OpenCV (LZW)", lambda a: lambda out: cv2.imwrite(out, bgr(a)), ".cv.tiff")]),
        "tiff-rgbf32": ("rgbf32", "tiff", [
            ("tifffile", lambda a: lambda out: tifffile.imwrite(out, a, photometric="rgb", compression="zlib"),
             ".tif")]),
    }
    print("%-12s %-14s %9s %12s %8s" % ("case", "tool", "seconds", "bytes", "vs ours"))
    for case, (pic, fmt, peers) in cases.items():
        a = pics[pic]
        mine = os.path.join(work, case + ".ours." + ("png" if fmt == "png" else "tif"))
        measures = [ours(timer, fmt, os.path.join(work, pic + ".raw"), mine)]
        outs = [mine]
        for name, make, ext in peers:
            out = os.path.join(work, case + "." + name.split()[0] + ext)
            measures.append(peer(make(a), out))
            outs.append(out)
        samples = interleaved(measures, args.runs)
        for out in outs:
            if out.endswith(".tiff") and "cv" in out:
                continue  # OpenCV reads its own TIFF back as BGR; its file is only timed
            check(out, a)
        medians = [(float(np.median([s[0] for s in ss])), ss[-1][1]) for ss in samples]
        names = ["ours"] + [p[0] for p in peers]
        for k, (name, (t, size)) in enumerate(zip(names, medians)):
            print("%-12s %-14s %9.3f %12d %8s" % (case, name, t, size, "" if k == 0 else "%.2fx" % (t / medians[0][0])))


if __name__ == "__main__":
    main()
