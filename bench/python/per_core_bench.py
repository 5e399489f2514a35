#!/usr/bin/python3
"""The general engine per core: each sampler on one thread beside OpenCV's
cv2.warpPolar on one thread (cv2.setNumThreads(1)), in one Python process.

The benchmarks' photo-like picture (bench/python/photo.py), 4000 x 3000 RGB
uint8 unless --size says otherwise, is unrolled into W angles x H radii
(radius H / 2) and a strip of that size (the exact engine's unrolling of the
picture) is wrapped back into a W x H disc; OpenCV's strips hold the angles
in rows, ours in columns: the same samples. Nearest, linear and cubic are
set beside INTER_NEAREST, INTER_LINEAR and INTER_CUBIC; the best sampler
beside INTER_LINEAR. Each of our calls first forgets the maps kept from the
last (swirlwarp._clear_caches(), untimed), so both sides include building
their own map. The last rows run ours on every core beside OpenCV on one
and on every core. Ours run in a worker process (OpenCV in the main one),
so that neither shares a process with the other's memory and threads.

With --before FOLDER (the swirlwarp package of another build, e.g. of an
older commit), that build's calls run in a worker process and take their
turns with the rest: its outputs are checked byte for byte against ours
first, then timed beside them, and its times and ours / its are printed too.

Every call is checked before it is timed (shape, type); the calls take turns
(timing.interleaved), one round dropped as a warm-up, and each figure is the
median of --runs rounds; ratios are ours / the other (below 1: we are
faster).

Usage: bench/python/per_core_bench.py [--runs 7] [--size 4000x3000] [--module build/python]
       [--before OTHER/python] [--only nearest,linear,cubic,best]
Needs python3-numpy and python3-opencv; run with /usr/bin/python3.
"""

import argparse
import hashlib
import os
import statistics
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from photo import mosaic  # noqa: E402
from timing import interleaved  # noqa: E402

SAMPLERS = ["nearest", "linear", "cubic", "best"]


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--size", default="4000x3000", help="the picture's W x H (default 4000x3000)")
    parser.add_argument("--module", default=os.path.join(ROOT, "build", "python"),
                        help="folder holding the swirlwarp package (default: build/python)")
    parser.add_argument("--before", help="folder holding another build's swirlwarp package, timed beside")
    parser.add_argument("--only", default=",".join(SAMPLERS), help="samplers, comma-separated")
    parser.add_argument("--no-all-cores", action="store_true", help="leave out the rows on every core")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    return parser.parse_args()


args = parse_args()
WIDTH, HEIGHT = (int(v) for v in args.size.lower().split("x"))
sys.path.insert(0, args.module)
import swirlwarp  # noqa: E402


def inputs():
    picture = mosaic(WIDTH, HEIGHT)
    strip = np.ascontiguousarray(swirlwarp.polar_to_rect(picture))  # W angles x H radii, the exact engine's
    return picture, strip


def our_calls(picture, strip):
    """Name -> call of ours, for every sampler, direction and thread count."""
    radius = HEIGHT / 2
    calls = {}
    for sampler in SAMPLERS:
        for threads in (1, None):
            k = dict(sampler=sampler, radius=radius, threads=threads)
            tag = "1" if threads == 1 else "all"
            calls["%s unroll %s" % (sampler, tag)] = lambda k=k: swirlwarp.warp(picture, "polar-to-rect", **k)
            calls["%s wrap %s" % (sampler, tag)] = lambda k=k: swirlwarp.warp(strip, "rect-to-polar",
                                                                           size=(WIDTH, HEIGHT), **k)
    return calls


def timed_fresh(call):
    """One call's seconds, the maps kept from earlier calls forgotten first (untimed)."""
    swirlwarp._clear_caches()
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def digest(a):
    return hashlib.sha256(np.ascontiguousarray(a).tobytes()).hexdigest()[:16]


def worker():
    """Answers the main process: a case's name -> its seconds; "digest NAME" -> its output's hash."""
    calls = our_calls(*inputs())
    print("ready", flush=True)
    for line in sys.stdin:
        line = line.strip()
        if line.startswith("digest "):
            print(digest(calls[line[7:]]()), flush=True)
        elif line:
            print(repr(timed_fresh(calls[line])), flush=True)


class Before:
    """A build's swirlwarp in a worker process."""

    def __init__(self, folder):
        command = [sys.executable, os.path.abspath(__file__), "--worker", "--module", folder, "--size", args.size]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.ask("") != "ready":
            sys.exit("the worker on %s did not start" % folder)

    def ask(self, line):
        if line:
            self.process.stdin.write(line + "\n")
            self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def time(self, name):
        return float(self.ask(name))

    def digest(self, name):
        return self.ask("digest " + name)


def main():
    if args.worker:
        worker()
        return
    import cv2
    picture, strip = inputs()
    cv_strip = np.ascontiguousarray(strip.transpose(1, 0, 2))  # OpenCV: angles in rows
    centre, radius = (WIDTH / 2, HEIGHT / 2), HEIGHT / 2
    polar, inverse = cv2.WARP_POLAR_LINEAR, cv2.WARP_INVERSE_MAP
    peer_flag = {"nearest": cv2.INTER_NEAREST, "linear": cv2.INTER_LINEAR, "cubic": cv2.INTER_CUBIC,
                 "best": cv2.INTER_LINEAR}
    all_cpus = len(os.sched_getaffinity(0))

    def opencv(sampler, direction, threads):
        flags = polar | peer_flag[sampler]

        def call():
            cv2.setNumThreads(threads)
            if direction == "unroll":
                start = time.perf_counter()
                cv2.warpPolar(picture, (HEIGHT, WIDTH), centre, radius, flags)
            else:
                start = time.perf_counter()
                cv2.warpPolar(cv_strip, (WIDTH, HEIGHT), centre, radius, flags | inverse)
            return time.perf_counter() - start
        return call

    ours = our_calls(picture, strip)
    # Ours too are timed in a worker process of their own, as the other
    # build's are, so that neither shares a process with OpenCV's calls
    # (whose memory and threads would weigh on one side only).
    our_worker = Before(args.module)
    before = Before(args.before) if args.before else None
    samplers = [s for s in args.only.split(",") if s]
    rows = []  # (label, our case, peer threads)
    for sampler in samplers:
        for direction in ("unroll", "wrap"):
            rows.append(("%s %s, 1 thread" % (sampler, direction), "%s %s 1" % (sampler, direction), sampler,
                         direction, 1))
    if not args.no_all_cores:
        for sampler in samplers:
            for direction in ("unroll", "wrap"):
                rows.append(("%s %s, all cores" % (sampler, direction), "%s %s all" % (sampler, direction), sampler,
                             direction, all_cpus))

    # Checked before timed: the shapes and types OpenCV gives, and the other
    # build's bytes equal to ours.
    for _, case, sampler, direction, threads in rows:
        out = ours[case]()
        assert out.shape == (HEIGHT, WIDTH, 3) and out.dtype == np.uint8, case
        if our_worker.digest(case) != digest(out):
            sys.exit("%s: the worker's bytes differ from this process's" % case)
        if before:
            theirs = before.digest(case)
            if theirs != digest(out):
                sys.exit("%s: the other build's bytes differ from ours (%s, %s)" % (case, theirs, digest(out)))
    for sampler in samplers:
        cv2.setNumThreads(1)
        assert cv2.warpPolar(picture, (HEIGHT, WIDTH), centre, radius, polar | peer_flag[sampler]).shape == \
            (WIDTH, HEIGHT, 3)
        assert cv2.warpPolar(cv_strip, (WIDTH, HEIGHT), centre, radius,
                             polar | inverse | peer_flag[sampler]).shape == (HEIGHT, WIDTH, 3)

    measures = []
    for _, case, sampler, direction, threads in rows:
        measures.append(lambda case=case: our_worker.time(case))
        measures.append(opencv(sampler, direction, 1))
        if threads != 1:
            measures.append(opencv(sampler, direction, threads))
        if before:
            measures.append(lambda case=case: before.time(case))
    samples = [statistics.median(s) for s in interleaved(measures, args.runs)]

    print("swirlwarp from %s%s" % (os.path.dirname(swirlwarp.__file__),
                                   "; before: %s" % args.before if before else ""))
    print("%d x %d RGB uint8 into %d angles x %d radii and back (radius %g); %d CPUs; medians of %d rounds, "
          "interleaved; load %.1f" % (WIDTH, HEIGHT, WIDTH, HEIGHT, radius, all_cpus, args.runs, os.getloadavg()[0]))
    head = "  %-26s %10s %12s %9s" % ("ours", "ms", "OpenCV 1 thr", "ours/cv1")
    head += " %12s %9s" % ("OpenCV all", "ours/cvN")
    if before:
        head += " %10s %12s" % ("before ms", "ours/before")
    print(head)
    k = 0
    for label, case, sampler, direction, threads in rows:
        ours_t, cv1 = samples[k], samples[k + 1]
        k += 2
        line = "  %-26s %10.1f %9.1f ms %9.3f" % (label, ours_t * 1e3, cv1 * 1e3, ours_t / cv1)
        if threads != 1:
            cvn = samples[k]
            k += 1
            line += " %9.1f ms %9.3f" % (cvn * 1e3, ours_t / cvn)
        else:
            line += " %12s %9s" % ("", "")
        if before:
            b = samples[k]
            k += 1
            line += " %10.1f %12.3f" % (b * 1e3, ours_t / b)
        print(line)
    print("  (peer of best: INTER_LINEAR; goals on one thread: linear and cubic <= 1, best unroll <= 2.5, "
          "best wrap <= 2)")


if __name__ == "__main__":
    main()
