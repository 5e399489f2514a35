#!/usr/bin/python3
"""Whole-process loads of each format, and exact rect-to-polar, against another build.

One picture (default 4000 x 3000) written as BMP, TGA, PPM, JPEG, TIFF and
WebP (the last four by Pillow, TIFF uncompressed, JPEG and WebP at quality
90; on asking PNG too: RGB, grey and a 256-colour palette by Pillow, RGB
interlaced by ImageMagick, RGB with every row Paeth filtered written here), then for each `swirlwarp-cli -o out.bmp
in.<format>` (the load, a copy, the BMP written), and `swirlwarp-cli -c rect-to-polar -o out.bmp in.bmp`, run
by this build and by a second one (e.g. the start commit built beside), one
process from scratch per run, the two in turn so that the shared machine's
slow spells fall on both alike: on every core, then on two (`taskset -c
0,1`). The two builds' outputs are checked to be the same bytes before
anything is timed. Times are medians of --runs runs after one dropped round,
the ratio ours / theirs taken pair by pair; peak memory is GNU time's
largest resident set, shown over the picture's 24-bit size (3 x pixels).

With --timer and --other-timer (each build's formats_timer), the read's own
time too: `formats_timer decode-bitmap` (the bitmap alone asked, as the
command line asks), medians of 5 loads in one process, the two builds in
turn for --runs rounds; --other-timer-mode decode for a build older than
that mode (whose PNG reader made no way of its own to the bitmap alone, so
that its plain load is what it did when asked).

A whole process holds the picture it read and the one it writes, so its
peak hides the read's own. Given each build's window_memory (built with the
tests; the other build's from this source, for its "load" command), the
read alone is measured too: the peak of the resident set during the read
less the set before it, over the picture's 24-bit size.

Usage: bench/python/load_vs_start_bench.py --other OTHER_BUILD/bin/swirlwarp-cli
       [--cli build/bin/swirlwarp-cli] [--runs 9] [--width 4000] [--height 3000]
       [--formats bmp,tga,ppm,jpg,tif,webp,png,png-grey,png-palette,png-adam7,png-paeth]
       [--window-memory build/bin/window_memory --other-window-memory OTHER_BUILD/bin/window_memory]
       [--timer build/bin/formats_timer --other-timer OTHER_BUILD/bin/formats_timer [--other-timer-mode decode]]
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
from timing import interleaved, run_under_time  # noqa: E402
from exact_vs_start_bench import write_bmp  # noqa: E402

DEFAULT_CLI = os.path.join(HERE, "..", "..", "build", "bin", "swirlwarp-cli")


def write_paeth_png(path, picture):
    """An 8-bit RGB PNG whose every row is Paeth filtered (no tool here picks that filter alone)."""
    import struct
    import zlib
    import numpy as np
    a = np.asarray(picture, dtype=np.int16)
    h = a.shape[0]
    x = a.reshape(h, -1)
    left = np.zeros_like(x)
    left[:, 3:] = x[:, :-3]
    up = np.zeros_like(x)
    up[1:] = x[:-1]
    upleft = np.zeros_like(x)
    upleft[1:, 3:] = x[:-1, :-3]
    p = left + up - upleft
    pa, pb, pc = np.abs(p - left), np.abs(p - up), np.abs(p - upleft)
    predicted = np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, up, upleft))
    rows = np.concatenate([np.full((h, 1), 4, np.uint8), ((x - predicted) & 255).astype(np.uint8)], axis=1)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", a.shape[1], h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows.tobytes(), 6)) + chunk(b"IEND", b""))


def write_formats(work, source, formats):
    """The source BMP again in each format; their paths by format."""
    from PIL import Image
    picture = Image.open(source).convert("RGB")
    paths = {"bmp": source}
    for fmt in formats:
        if fmt == "bmp":
            continue
        path = os.path.join(work, "in." + fmt)
        if fmt == "tga":
            picture.save(path, "TGA")
        elif fmt == "ppm":
            picture.save(path, "PPM")
        elif fmt == "jpg":
            picture.save(path, "JPEG", quality=90)
        elif fmt == "tif":
            picture.save(path, "TIFF")
        elif fmt == "webp":
            picture.save(path, "WEBP", quality=90)
        elif fmt == "png":
            picture.save(path, "PNG")
        elif fmt == "png-grey":
            path = os.path.join(work, "in-grey.png")
            picture.convert("L").save(path, "PNG")
        elif fmt == "png-palette":
            path = os.path.join(work, "in-palette.png")
            picture.quantize(256).save(path, "PNG")
        elif fmt == "png-paeth":
            path = os.path.join(work, "in-paeth.png")
            write_paeth_png(path, picture)
        elif fmt == "png-adam7":
            path = os.path.join(work, "in-adam7.png")
            subprocess.run(["convert", source, "-interlace", "PNG", "PNG24:" + path], check=True)
        else:
            sys.exit("unknown format " + fmt)
        paths[fmt] = path
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", default=DEFAULT_CLI)
    parser.add_argument("--other", required=True, help="the other build's swirlwarp-cli")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--width", type=int, default=4000)
    parser.add_argument("--height", type=int, default=3000)
    parser.add_argument("--formats", default="bmp,tga,ppm,jpg,tif,webp")
    parser.add_argument("--window-memory", help="this build's window_memory, for the read's own peak")
    parser.add_argument("--other-window-memory", help="the other build's")
    parser.add_argument("--timer", help="this build's formats_timer, for the read's own time")
    parser.add_argument("--other-timer", help="the other build's")
    parser.add_argument("--other-timer-mode", default="decode-bitmap",
                        help="decode for a build whose formats_timer has no decode-bitmap")
    args = parser.parse_args()
    if not shutil.which("taskset"):
        sys.exit("taskset not found (util-linux)")
    formats = args.formats.split(",")

    work = tempfile.mkdtemp(prefix="load-vs-start-")
    try:
        source = os.path.join(work, "in.bmp")
        write_bmp(source, args.width, args.height, 1)
        paths = write_formats(work, source, formats)
        cases = [("%s -> bmp" % fmt, [], paths[fmt]) for fmt in formats]
        cases.append(("bmp r-to-p", ["-c", "rect-to-polar"], source))
        report = os.path.join(work, "time.txt")
        picture = 3 * args.width * args.height

        def command(cli, case, out):
            return [cli] + case[1] + ["-o", out, case[2]]

        for case in cases:
            outs = [os.path.join(work, name + ".bmp") for name in ("ours", "other")]
            run_under_time(command(args.cli, case, outs[0]), report)
            run_under_time(command(args.other, case, outs[1]), report)
            with open(outs[0], "rb") as a, open(outs[1], "rb") as b:
                if a.read() != b.read():
                    sys.exit("%s: the two builds' outputs differ" % case[0])

        if args.window_memory and args.other_window_memory:
            print("%d x %d, the read alone (bitmap only, as the command line asks): peak / 3 x pixels"
                  % (args.width, args.height))
            print("%-14s %9s %9s %7s" % ("format", "ours", "other", "ratio"))
            for fmt in formats:
                peaks = []
                for tool in (args.window_memory, args.other_window_memory):
                    done = subprocess.run([tool, "load", "none", "exact", paths[fmt], "-"], capture_output=True,
                                          text=True, check=True)
                    before, peak = (int(v) for v in done.stdout.split()[:2])
                    peaks.append((peak - before) * 1024 / picture)
                print("%-14s %9.3f %9.3f %7.3f" % (fmt, peaks[0], peaks[1], peaks[0] / peaks[1]))
            print()

        if args.timer and args.other_timer:
            print("%d x %d, the read alone in one process (bitmap only), median of %d interleaved rounds"
                  % (args.width, args.height, args.runs))
            print("%-14s %9s %9s %7s" % ("format", "ours s", "other s", "ratio"))

            def seconds(tool, mode, path):
                done = subprocess.run([tool, mode, path, "5"], capture_output=True, text=True, check=True)
                return float(done.stdout.split()[0].split("=")[1])
            for fmt in formats:
                ours, other = interleaved([lambda: (seconds(args.timer, "decode-bitmap", paths[fmt]),),
                                           lambda: (seconds(args.other_timer, args.other_timer_mode, paths[fmt]),)],
                                          args.runs)
                print("%-14s %9.4f %9.4f %7.3f" % (fmt, statistics.median(s[0] for s in ours),
                                                   statistics.median(s[0] for s in other),
                                                   statistics.median(a[0] / b[0] for a, b in zip(ours, other))))
            print()

        print("%d x %d, whole process, median of %d interleaved runs; peak = largest resident set / 3 x pixels"
              % (args.width, args.height, args.runs))
        print("%-14s %-8s %9s %9s %7s %9s %9s %7s"
              % ("case", "cores", "ours s", "other s", "ratio", "ours pk", "other pk", "ratio"))
        for label, prefix in (("all", []), ("2 (0,1)", ["taskset", "-c", "0,1"])):
            for case in cases:
                out = os.path.join(work, "out.bmp")

                def measure(cli, case=case, prefix=prefix):
                    return lambda: run_under_time(prefix + command(cli, case, out), report)
                ours, other = interleaved([measure(args.cli), measure(args.other)], args.runs)
                ratio = statistics.median(a[0] / b[0] for a, b in zip(ours, other))
                peak_ours = max(s[1] for s in ours) * 1024 / picture
                peak_other = max(s[1] for s in other) * 1024 / picture
                print("%-14s %-8s %9.4f %9.4f %7.3f %9.2f %9.2f %7.3f"
                      % (case[0], label, statistics.median(s[0] for s in ours),
                         statistics.median(s[0] for s in other), ratio, peak_ours, peak_other,
                         peak_ours / peak_other))
                sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
