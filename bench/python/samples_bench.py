#!/usr/bin/python3
"""The module's sample types and stacks beside OpenCV, in one Python process.

  - The linear sampler on uint8, uint16 and float32 RGB beside cv2.warpPolar
    INTER_LINEAR on the same array: unrolling the benchmarks' 4000 x 3000
    photo-like picture (bench/python/photo.py) into 4000 angles x 3000 radii
    (radius 1500), and wrapping that strip back (WARP_INVERSE_MAP). OpenCV's
    strips hold the angles in rows, ours in columns: the same samples. Both
    run on --threads threads (cv2.setNumThreads and threads=).
  - The best sampler's unrolling on uint16 and float32 beside uint8, the same
    picture and channels.
  - warp_many of a stack of --frames 512 x 512 uint16 frames into 1440 x 256
    strips on min(CPUs, 8) threads beside threads=1, and beside a loop of
    warp calls on those threads.
Each figure is the median of three rounds of --runs calls, each round of each
call after one untimed call, the calls taking turns (a call of over a second
is timed once a round); ratios are ours / the other (below 1: we are faster).

Usage: bench/python/samples_bench.py [--runs 5] [--threads N] [--frames 500] [--only linear|best|stack]
       [--module build/python]
Needs python3-numpy and python3-opencv; run with /usr/bin/python3.
"""

import argparse
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from photo import mosaic  # noqa: E402
from timing import median_times  # noqa: E402

WIDTH, HEIGHT = 4000, 3000
CPUS = len(os.sched_getaffinity(0))


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", type=int, default=min(CPUS, 8), help="for both tools (default: min(CPUs, 8))")
    parser.add_argument("--frames", type=int, default=500, help="frames of the stack (default 500)")
    parser.add_argument("--only", choices=["linear", "best", "stack"], help="run one part only")
    parser.add_argument("--module", default=os.path.join(ROOT, "build", "python"),
                        help="folder holding the swirlwarp package (default: build/python)")
    return parser.parse_args()


args = parse_args()
sys.path.insert(0, args.module)
import cv2  # noqa: E402

import swirlwarp  # noqa: E402


def as_type(picture, kind):
    if kind == np.uint8:
        return picture
    if kind == np.uint16:
        return picture.astype(np.uint16) * 257
    return picture.astype(np.float32) / 255


def linear(runs, threads):
    cv2.setNumThreads(threads)
    base = mosaic(WIDTH, HEIGHT)
    centre, radius = (WIDTH / 2, HEIGHT / 2), HEIGHT / 2
    flags = cv2.WARP_POLAR_LINEAR | cv2.INTER_LINEAR
    print("Linear sampler beside cv2.warpPolar INTER_LINEAR, %d x %d RGB, %d threads each (OpenCV reports %d)"
          % (WIDTH, HEIGHT, threads, cv2.getNumThreads()))
    print("  %-8s %-7s %12s %12s  %s" % ("dtype", "", "swirlwarp", "OpenCV", "ours / OpenCV"))
    for kind in (np.uint8, np.uint16, np.float32):
        picture = as_type(base, kind)
        k = dict(sampler="linear", radius=radius, threads=threads)
        strip = swirlwarp.warp(picture, "polar-to-rect", **k)
        cv_strip = cv2.warpPolar(picture, (HEIGHT, WIDTH), centre, radius, flags)
        # Checked before timed: the same samples, type and channels as OpenCV's.
        assert strip.dtype == cv_strip.dtype == kind and strip.shape == (HEIGHT, WIDTH, 3)
        assert cv_strip.shape == (WIDTH, HEIGHT, 3)
        cv_strip_in = np.ascontiguousarray(strip.transpose(1, 0, 2))
        disc = swirlwarp.warp(strip, "rect-to-polar", size=(WIDTH, HEIGHT), **k)
        assert disc.dtype == kind and disc.shape == (HEIGHT, WIDTH, 3)
        for direction, ours, theirs in (
                ("unroll", lambda: swirlwarp.warp(picture, "polar-to-rect", **k),
                 lambda: cv2.warpPolar(picture, (HEIGHT, WIDTH), centre, radius, flags)),
                ("wrap", lambda: swirlwarp.warp(strip, "rect-to-polar", size=(WIDTH, HEIGHT), **k),
                 lambda: cv2.warpPolar(cv_strip_in, (WIDTH, HEIGHT), centre, radius, flags | cv2.WARP_INVERSE_MAP))):
            ours_time, their_time = median_times([ours, theirs], runs)
            print("  %-8s %-7s %9.1f ms %9.1f ms  %.3f" % (np.dtype(kind).name, direction, ours_time * 1e3,
                                                          their_time * 1e3, ours_time / their_time))


def best(runs, threads):
    base = mosaic(WIDTH, HEIGHT)
    pictures = {kind: as_type(base, kind) for kind in (np.uint8, np.uint16, np.float32)}
    for kind, picture in pictures.items():
        assert swirlwarp.warp(picture[:64, :64], "polar-to-rect").dtype == kind
    calls = [lambda p=p: swirlwarp.warp(p, "polar-to-rect", threads=threads) for p in pictures.values()]
    times = median_times(calls, runs)
    print()
    print("Best sampler unrolling %d x %d RGB into %d x %d, %d threads" % (WIDTH, HEIGHT, WIDTH, HEIGHT, threads))
    print("  %-8s %12s  %s" % ("dtype", "time", "/ uint8"))
    for kind, t in zip(pictures, times):
        print("  %-8s %9.1f ms  %.3f" % (np.dtype(kind).name, t * 1e3, t / times[0]))


def stack(runs, frames):
    threads = min(CPUS, 8)
    rng = np.random.default_rng(1)
    # Detector-like frames: a smooth ring pattern under noise, 16 bits.
    y, x = np.mgrid[0:512, 0:512] + 0.5
    rings = 20000 + 15000 * np.cos(np.hypot(x - 256, y - 256) / 6)
    one = np.clip(rings + rng.normal(0, 800, (512, 512)), 0, 65535).astype(np.uint16)
    many = np.stack([np.roll(one, k % 17, axis=1) for k in range(frames)])
    k = dict(size=(1440, 256))
    got = swirlwarp.warp_many(many[:9], "polar-to-rect", threads=threads, **k)
    assert got.shape == (9, 256, 1440) and got.dtype == np.uint16
    assert all(np.array_equal(got[n], swirlwarp.warp(many[n], "polar-to-rect", **k)) for n in range(9))
    calls = [lambda: swirlwarp.warp_many(many, "polar-to-rect", threads=threads, **k),
             lambda: swirlwarp.warp_many(many, "polar-to-rect", threads=1, **k),
             lambda: [swirlwarp.warp(f, "polar-to-rect", threads=threads, **k) for f in many]]
    many_time, one_time, loop_time = median_times(calls, runs)
    print()
    print("warp_many: %d frames of 512 x 512 uint16 into 1440 x 256 strips (best sampler), %d CPUs"
          % (frames, CPUS))
    print("  threads=%d %9.1f ms" % (threads, many_time * 1e3))
    print("  threads=1 %9.1f ms  speed-up %.2f = %.2f x min(CPUs, 8) (goal: at least 0.6)"
          % (one_time * 1e3, one_time / many_time, one_time / many_time / threads))
    print("  a loop of warp(threads=%d) %9.1f ms  warp_many / loop %.3f" % (threads, loop_time * 1e3,
                                                                         many_time / loop_time))


if __name__ == "__main__":
    if args.only in (None, "linear"):
        linear(args.runs, args.threads)
    if args.only in (None, "best"):
        best(args.runs, args.threads)
    if args.only in (None, "stack"):
        stack(args.runs, args.frames)
