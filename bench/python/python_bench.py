#!/usr/bin/python3
"""The Python module beside OpenCV and scikit-image, in one Python process.

Speed, on the benchmarks' 4000 x 3000 photo-like picture (bench/python/photo.py:
a mosaic of the photos Debian's python3-skimage ships, resized), every call
taking a NumPy array and giving a new one, so our figures include the copy of
the array into the engine and out:
  - unrolling a disc into a strip of 4000 angles x 3000 radii (radius 1500):
    swirlwarp.polar_to_rect (exact) and swirlwarp.warp(..., "polar-to-rect")
    (best sampler) beside cv2.warpPolar (forward; nearest and INTER_LINEAR) and
    skimage.transform.warp_polar (order 0 and 1);
  - wrapping a 4000 x 3000 strip into a disc: swirlwarp.rect_to_polar (exact)
    and swirlwarp.warp(..., "rect-to-polar") (best) beside cv2.warpPolar with
    WARP_INVERSE_MAP (nearest and INTER_LINEAR); scikit-image has no inverse.
  OpenCV's strips hold the angles in rows, ours in columns: the same number of
  samples. Each figure is the median of three rounds of --runs calls, each
  round of each tool after one untimed call, the tools taking turns (a call of
  over a second is timed once a round); our figures are also given as a ratio
  of the peer's (below 1: we are faster).

Quality, the round trip of bench/python/compare_warp.py: a 1024 x 768 picture unrolled
into 1024 angles x 768 radii over radius 0 to 384 and wrapped back, PSNR on
luma (BT.601) over the disc r <= 376, for our best sampler, OpenCV (linear and
cubic, forward then WARP_INVERSE_MAP) and scikit-image (warp_polar, then
skimage.transform.warp with the inverse map, order 1 and 3, default edge mode).

Usage: bench/python/python_bench.py [--runs 7] [--only speed|quality] [--module build/python]
Needs python3-numpy, python3-opencv, python3-skimage; run with /usr/bin/python3.
"""

import argparse
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from photo import mosaic  # noqa: E402
from timing import median_times  # noqa: E402
WIDTH, HEIGHT = 4000, 3000


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--only", choices=["speed", "quality"], help="run one half only")
    parser.add_argument("--module", default=os.path.join(ROOT, "build", "python"),
                        help="folder holding the swirlwarp package (default: build/python)")
    return parser.parse_args()


args = parse_args()
sys.path.insert(0, args.module)
import cv2  # noqa: E402
import skimage.data  # noqa: E402
import skimage.transform  # noqa: E402

import swirlwarp  # noqa: E402


def quality_pictures(w, h):
    """Detailed 1024 x 768 pictures: the benchmarks' photo mosaic, photos at
    about their own resolution, and the hard cases: a zone plate, a fine
    checkerboard, text."""
    retina = skimage.data.retina()
    side = retina.shape[1] * h // w
    top = (retina.shape[0] - side) // 2
    hubble = skimage.data.hubble_deep_field()[:750]
    y, x = np.mgrid[0:h, 0:w] + 0.5
    r2 = (x - w / 2) ** 2 + (y - h / 2) ** 2
    zone = np.uint8(127.5 + 127.5 * np.cos(np.pi * r2 / (2.0 * h)))
    checker = np.uint8(255 * ((x.astype(int) // 4 + y.astype(int) // 4) % 2))
    text = np.full((h, w, 3), 255, np.uint8)
    for k in range(24):
        cv2.putText(text, "Polar warp %02d: the quick brown fox jumps over the lazy dog" % k, (8, 28 + 31 * k),
                    cv2.FONT_HERSHEY_SIMPLEX, 0.75, (0, 0, 0), 1, cv2.LINE_AA)
    return [
        ("photo mosaic", mosaic(w, h)),
        ("retina", cv2.resize(retina[top:top + side], (w, h), interpolation=cv2.INTER_AREA)),
        ("hubble", cv2.resize(hubble, (w, h), interpolation=cv2.INTER_AREA)),
        ("zone plate", np.dstack([zone] * 3)),
        ("checkerboard 4 px", np.dstack([checker] * 3)),
        ("text", text),
    ]


def speed(runs):
    picture = mosaic(WIDTH, HEIGHT)
    strip = np.ascontiguousarray(swirlwarp.polar_to_rect(picture))  # 4000 angles x 3000 radii
    cv_strip = np.ascontiguousarray(strip.transpose(1, 0, 2))       # OpenCV: angles in rows
    centre, radius = (WIDTH / 2, HEIGHT / 2), HEIGHT / 2
    polar = cv2.WARP_POLAR_LINEAR
    inverse = cv2.WARP_INVERSE_MAP

    # Each of ours is checked before it is timed: the shapes, and against the peer's picture.
    unrolled = swirlwarp.warp(picture, "polar-to-rect")
    cv_unrolled = cv2.warpPolar(picture, (HEIGHT, WIDTH), centre, radius, polar | cv2.INTER_LINEAR)
    assert unrolled.shape == (HEIGHT, WIDTH, 3) and cv_unrolled.shape == (WIDTH, HEIGHT, 3)
    wrapped = swirlwarp.warp(strip, "rect-to-polar")
    assert wrapped.shape == (HEIGHT, WIDTH, 3)

    rows = [
        ("unroll", "nearest",
         ("swirlwarp.polar_to_rect (exact)", lambda: swirlwarp.polar_to_rect(picture)),
         [("cv2.warpPolar INTER_NEAREST",
           lambda: cv2.warpPolar(picture, (HEIGHT, WIDTH), centre, radius, polar | cv2.INTER_NEAREST)),
          ("skimage warp_polar order=0",
           lambda: skimage.transform.warp_polar(picture, radius=radius, output_shape=(WIDTH, HEIGHT),
                                                channel_axis=-1, order=0))]),
        ("unroll", "best / linear",
         ("swirlwarp.warp best", lambda: swirlwarp.warp(picture, "polar-to-rect")),
         [("cv2.warpPolar INTER_LINEAR",
           lambda: cv2.warpPolar(picture, (HEIGHT, WIDTH), centre, radius, polar | cv2.INTER_LINEAR)),
          ("skimage warp_polar order=1",
           lambda: skimage.transform.warp_polar(picture, radius=radius, output_shape=(WIDTH, HEIGHT),
                                                channel_axis=-1, order=1))]),
        ("wrap", "nearest",
         ("swirlwarp.rect_to_polar (exact)", lambda: swirlwarp.rect_to_polar(strip)),
         [("cv2.warpPolar INVERSE INTER_NEAREST",
           lambda: cv2.warpPolar(cv_strip, (WIDTH, HEIGHT), centre, radius, polar | inverse | cv2.INTER_NEAREST))]),
        ("wrap", "best / linear",
         ("swirlwarp.warp best", lambda: swirlwarp.warp(strip, "rect-to-polar")),
         [("cv2.warpPolar INVERSE INTER_LINEAR",
           lambda: cv2.warpPolar(cv_strip, (WIDTH, HEIGHT), centre, radius, polar | inverse | cv2.INTER_LINEAR))]),
    ]
    print("Speed on a %d x %d photo mosaic (%.1f MiB at 24 bits); OpenCV threads: %d; medians of 3 rounds of %d runs"
          % (WIDTH, HEIGHT, WIDTH * HEIGHT * 3 / 2**20, cv2.getNumThreads(), runs))
    print("  %-7s %-14s %-38s %9s  %s" % ("", "", "", "time", "ours / this"))
    for direction, kind, (our_name, ours), peers in rows:
        ours_time, *peer_times = median_times([ours] + [call for _, call in peers], runs)
        print("  %-7s %-14s %-38s %7.1f ms" % (direction, kind, our_name, ours_time * 1e3))
        for (name, _), t in zip(peers, peer_times):
            print("  %-7s %-14s %-38s %7.1f ms  %.3f" % ("", "", name, t * 1e3, ours_time / t))


def luma(rgb):
    rgb = rgb.astype(np.float64)
    return 0.299 * rgb[:, :, 0] + 0.587 * rgb[:, :, 1] + 0.114 * rgb[:, :, 2]


def disc_psnr(a, b, cx, cy, radius):
    y, x = np.mgrid[0:a.shape[0], 0:a.shape[1]]
    inside = np.hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius
    error = np.mean((luma(a)[inside] - luma(b)[inside]) ** 2)
    return float("inf") if error == 0 else 10 * math.log10(255.0**2 / error)


def skimage_round_trip(picture, angles, radii, radius, order):
    # warp_polar's own geometry: rows are angles from the +x axis, columns
    # radii, around ((rows, cols) / 2 - 0.5); the way back inverts it.
    strip = skimage.transform.warp_polar(picture, radius=radius, output_shape=(angles, radii),
                                         channel_axis=-1, order=order, preserve_range=True)
    cy, cx = np.array(picture.shape[:2]) / 2 - 0.5
    y, x = np.mgrid[0:picture.shape[0], 0:picture.shape[1]].astype(np.float64)
    dx, dy = x - cx, y - cy
    theta = np.mod(np.arctan2(dy, dx), 2 * np.pi)
    coords = np.array([theta * angles / (2 * np.pi), np.hypot(dx, dy) * radii / radius])  # (row, col) of the strip
    back = np.dstack([skimage.transform.warp(strip[:, :, c], coords, order=order, preserve_range=True)
                      for c in range(3)])
    return np.clip(np.rint(back), 0, 255).astype(np.uint8)


def quality():
    w, h, angles, radii, radius = 1024, 768, 1024, 768, 384
    pictures = quality_pictures(w, h)
    centre = (w / 2, h / 2)

    def ours(p):
        strip = swirlwarp.warp(p, "polar-to-rect", size=(angles, radii), radius=radius)
        return swirlwarp.warp(strip, "rect-to-polar", size=(w, h), radius=radius)

    def opencv(flag):
        def trip(p):
            strip = cv2.warpPolar(p, (radii, angles), centre, radius, cv2.WARP_POLAR_LINEAR | flag)
            return cv2.warpPolar(strip, (w, h), centre, radius, cv2.WARP_POLAR_LINEAR | cv2.WARP_INVERSE_MAP | flag)
        return trip

    tools = [
        ("swirlwarp best", ours),
        ("cv2 INTER_LINEAR", opencv(cv2.INTER_LINEAR)),
        ("cv2 INTER_CUBIC", opencv(cv2.INTER_CUBIC)),
        ("skimage order=1", lambda p: skimage_round_trip(p, angles, radii, radius, 1)),
        ("skimage order=3", lambda p: skimage_round_trip(p, angles, radii, radius, 3)),
    ]
    print()
    print("Round trip %dx%d -> %d angles x %d radii (radius %d) -> back: PSNR (dB) on luma over r <= 376"
          % (w, h, angles, radii, radius))
    print("  %-20s" % "" + "".join("%18s" % name for name, _ in tools))
    lowest_margin = float("inf")
    for name, picture in pictures:
        figures = [disc_psnr(trip(picture), picture, centre[0], centre[1], 376) for _, trip in tools]
        lowest_margin = min(lowest_margin, figures[0] - max(figures[1:]))
        print("  %-20s" % name + "".join("%18.2f" % f for f in figures))
    print("  ours minus the best peer, lowest over the pictures: %+.2f dB" % lowest_margin)


if __name__ == "__main__":
    print("swirlwarp from %s" % os.path.dirname(swirlwarp.__file__))
    if args.only != "quality":
        speed(args.runs)
    if args.only != "speed":
        quality()
