#!/usr/bin/env python3
"""Our PNG reader beside the same reader at an earlier commit, built beside,
in one run: rounds in which each build takes every measure in turn, so that
a slow spell of the shared machine falls on both alike; medians of the
rounds, wall time (the reader builds the bitmap on a second core).

  decode photo   the 4000 x 3000 mosaic of bench/python/photo.py as Pillow
                 writes it (formats_timer decode: median of --runs loads)
  decode suite   the libpng suite's files (Debian ships them with Go's
                 sources: golang-1.19-src), each timed as above, summed
  PNG -> PNG     swirlwarp-cli -c rect-to-polar on the photo, one process,
                 beside ImageMagick's command of bench/python/formats_bench.py,
                 with each one's peak resident set (GNU time)
  column/square  a grey 1 x 2^24 PNG and a 4096 x 4096 one of the same pixels
                 (bench/python/png_shape_memory_bench.py's files): the time as
                 for the photo, and the peak resident set of a process that
                 loads it (twice, one after the other), over the 24-bit size

Usage: bench/python/png_decode_bench.py --before OTHER_BUILD [--build build]
           [--rounds 5] [--runs 5] [--suite DIR] [--no-magick]
"""

import argparse
import glob
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from formats_bench import magick, kind, remover  # noqa: E402
from png_shape_memory_bench import write_grey_png  # noqa: E402
from timing import interleaved, run_under_time  # noqa: E402

SUITES = ["/usr/share/go-*/src/image/png/testdata/pngsuite", "/usr/lib/go-*/src/image/png/testdata/pngsuite"]


def timed_decode(timer, path, runs):
    done = subprocess.run([timer, "decode", path, str(runs)], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("%s cannot decode %s: %s" % (timer, path, done.stderr.strip()))
    fields = dict(item.split("=") for item in done.stdout.split())
    return float(fields["seconds"])


def find_suite(given):
    if given:
        return sorted(glob.glob(os.path.join(given, "*.png")))
    for pattern in SUITES:
        for folder in sorted(glob.glob(pattern)):
            files = sorted(glob.glob(os.path.join(folder, "*.png")))
            if files:
                return files
    sys.exit("no libpng suite found: apt-get install golang-1.19-src, or pass --suite")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--before", required=True, help="the build folder of the commit to compare with")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--runs", type=int, default=5, help="loads a figure of formats_timer decode")
    parser.add_argument("--suite", help="a folder of the libpng suite's files")
    parser.add_argument("--no-magick", action="store_true", help="leave out ImageMagick's PNG -> PNG")
    args = parser.parse_args()
    builds = {"ours": args.build, "before": args.before}
    tools = {name: (os.path.join(b, "bin", "formats_timer"), os.path.join(b, "bin", "swirlwarp-cli"))
             for name, b in builds.items()}
    for timer, cli in tools.values():
        for tool in (timer, cli):
            if not os.path.exists(tool):
                sys.exit("%s not found: build it" % tool)
    suite = find_suite(args.suite)
    im = magick()
    work = tempfile.mkdtemp(prefix="png_decode_bench.")
    try:
        p = lambda name: os.path.join(work, name)
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "photo.py"), p("photo.png")], check=True)
        side = math.isqrt(1 << 24)
        write_grey_png(p("column.png"), 1, 1 << 24)
        write_grey_png(p("square.png"), side, side)
        # Every file must load in both builds before anything is timed.
        for timer, _ in tools.values():
            for path in [p("photo.png"), p("column.png"), p("square.png")] + suite:
                timed_decode(timer, path, 1)
        report = p("time.txt")

        measures, names = [], []
        for name, (timer, cli) in tools.items():
            measures.append(lambda timer=timer: timed_decode(timer, p("photo.png"), args.runs))
            names.append((name, "decode photo"))
            measures.append(lambda timer=timer: sum(timed_decode(timer, f, max(args.runs, 50)) for f in suite))
            names.append((name, "decode suite"))

            def whole(cli=cli, name=name):
                out = p("w-%s.png" % name)
                remover(out)()
                seconds, peak = run_under_time([cli, "-c", "rect-to-polar", "-o", out, p("photo.png")], report)
                kind(out, b"\x89PNG")
                return seconds, peak
            measures.append(whole)
            names.append((name, "PNG -> PNG"))
            for shape in ("column", "square"):
                # The time in the process (median of 3 loads), the peak of a process of one load.
                measures.append(lambda timer=timer, shape=shape:
                                (timed_decode(timer, p(shape + ".png"), 3),
                                 run_under_time([timer, "decode", p(shape + ".png"), "1"], report)[1]))
                names.append((name, "decode " + shape))
        if not args.no_magick:
            def magick_whole():
                out = p("w-im.png")
                remover(out)()
                seconds, peak = run_under_time(im + [p("photo.png"), "-filter", "point", "-distort", "Polar", "0",
                                                     out], report)
                kind(out, b"\x89PNG")
                return seconds, peak
            measures.append(magick_whole)
            names.append(("ImageMagick", "PNG -> PNG"))

        samples = interleaved(measures, args.rounds)
        figures = {}
        for (name, what), got in zip(names, samples):
            if isinstance(got[0], tuple):
                figures[(name, what)] = (statistics.median(s for s, _ in got), max(k for _, k in got))
            else:
                figures[(name, what)] = (statistics.median(got), None)

        print("median of %d interleaved rounds; %d files in the suite (%s)" % (args.rounds, len(suite),
                                                                              os.path.dirname(suite[0])))
        print("%-14s %12s %12s %9s   %s" % ("measure", "ours s", "before s", "ours/bef", "peak MB: ours / before"))
        for what in ("decode photo", "decode suite", "PNG -> PNG", "decode column", "decode square"):
            (o, ko), (b, kb) = figures[("ours", what)], figures[("before", what)]
            peaks = "%.1f / %.1f" % (ko / 1024, kb / 1024) if ko else ""
            print("%-14s %12.4f %12.4f %9.2f   %s" % (what, o, b, o / b, peaks))
        pixels = 3 * (1 << 24)
        for name in ("ours", "before"):
            col, sq = figures[(name, "decode column")], figures[(name, "decode square")]
            print("%-6s column / square time %.2f; peak / 24-bit size: column %.2f, square %.2f"
                  % (name, col[0] / sq[0], col[1] * 1024 / pixels, sq[1] * 1024 / pixels))
        if not args.no_magick:
            m, km = figures[("ImageMagick", "PNG -> PNG")]
            print("ImageMagick PNG -> PNG %.3f s, peak %.1f MB; ours / ImageMagick %.3f"
                  % (m, km / 1024, figures[("ours", "PNG -> PNG")][0] / m))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
