#!/usr/bin/env python3
"""Whole-process exact rect-to-polar, BMP to BMP, against another build.

Times `swirlwarp-cli -c rect-to-polar -o out.bmp in.bmp` of this build and of
a second build (e.g. an earlier commit checked out and built beside) on the
same picture, one process from scratch per run, the two in turn (A B A B ...)
so that the shared machine's slow spells fall on both alike: on every core,
then on two (`taskset -c 0,1`). The outputs of the two builds are checked to
be the same bytes before anything is timed (the exact engine's bytes never
move). Each figure is the median of --runs runs after one dropped round; the
ratio is ours / theirs, its median taken pair by pair, and the peak memory
is GNU time's largest resident set.

Usage: bench/python/exact_vs_start_bench.py --other OTHER_BUILD/bin/swirlwarp-cli
       [--cli build/bin/swirlwarp-cli] [--runs 15] [--width 4000] [--height 3000]
       [--zoom]
"""

import argparse
import os
import shutil
import statistics
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from timing import interleaved, run_under_time  # noqa: E402

DEFAULT_CLI = os.path.join(HERE, "..", "..", "build", "bin", "swirlwarp-cli")


def write_bmp(path, width, height, seed):
    """A 24-bit BMP of noise over a gradient: a photo's detail, no structure
    that the conversion could take a shortcut on."""
    row_size = (3 * width + 3) & ~3
    header = struct.pack("<2sIHHI", b"BM", 54 + row_size * height, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, row_size * height, 2835, 2835, 0, 0)
    noise = bytearray(os.urandom(3 * width + 3 * 997))
    with open(path, "wb") as f:
        f.write(header + info)
        for y in range(height):
            shift = 3 * ((y * 131 + seed) % 997)
            row = noise[shift:shift + 3 * width]
            row[1::3] = bytes(((v >> 2) + (y * 255 // height)) & 255 for v in row[1::3])
            f.write(bytes(row) + bytes(row_size - 3 * width))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", default=DEFAULT_CLI)
    parser.add_argument("--other", required=True, help="the other build's swirlwarp-cli")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--width", type=int, default=4000)
    parser.add_argument("--height", type=int, default=3000)
    parser.add_argument("--zoom", action="store_true", help="convert with -z")
    args = parser.parse_args()
    if not shutil.which("taskset"):
        sys.exit("taskset not found (util-linux)")

    work = tempfile.mkdtemp(prefix="exact-vs-start-")
    try:
        source = os.path.join(work, "in.bmp")
        write_bmp(source, args.width, args.height, 1)
        extra = ["-z"] if args.zoom else []
        outs = {name: os.path.join(work, name + ".bmp") for name in ("ours", "other")}
        commands = {
            "ours": [args.cli, "-c", "rect-to-polar"] + extra + ["-o", outs["ours"], source],
            "other": [args.other, "-c", "rect-to-polar"] + extra + ["-o", outs["other"], source],
        }
        report = os.path.join(work, "time.txt")
        for name, command in commands.items():
            run_under_time(command, report)
        with open(outs["ours"], "rb") as a, open(outs["other"], "rb") as b:
            if a.read() != b.read():
                sys.exit("the two builds' outputs differ: the exact engine's bytes moved")

        print("exact rect-to-polar%s, %d x %d BMP -> BMP, whole process, median of %d interleaved runs"
              % (" -z" if args.zoom else "", args.width, args.height, args.runs))
        print("%-10s %10s %10s %8s %12s %12s" % ("cores", "ours s", "other s", "ratio", "ours MiB", "other MiB"))
        for label, prefix in (("all", []), ("2 (0,1)", ["taskset", "-c", "0,1"])):
            def measure(name, prefix=prefix):
                return lambda: run_under_time(prefix + commands[name], report)
            ours, other = interleaved([measure("ours"), measure("other")], args.runs)
            ratio = statistics.median(a[0] / b[0] for a, b in zip(ours, other))
            print("%-10s %10.4f %10.4f %8.3f %12.1f %12.1f"
                  % (label, statistics.median(s[0] for s in ours), statistics.median(s[0] for s in other), ratio,
                     max(s[1] for s in ours) / 1024, max(s[1] for s in other) / 1024))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
