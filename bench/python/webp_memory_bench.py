#!/usr/bin/python3
"""Peak memory of reading a WebP whose RIFF header claims gigabytes.

The benchmarks' photo-like mosaic (bench/python/photo.py) at 2000 x 1500 is
written by Pillow as a lossy still (quality 80), a lossless still and a
two-frame animation (the mosaic, then it mirrored). Each is read as it is,
and in two hostile shapes of nearly 4 GiB that cost no disk (sparse files):
"then zeros", the file followed by 3.75 GiB of zeros that its RIFF size
claims, and "huge ICC first", the same bitstream in an extended container
whose ICC profile chunk of 3.75 GiB (zeros) comes before it.

Each file is read by one process started from scratch: ours (formats_timer
decode FILE 1: the reader and the 24-bit bitmap, as a load in the program),
with --before a second formats_timer (another build, say the one before a
change), and for scale Pillow (open, convert to RGB) and OpenCV (imread, to
BGR). The figure is the process's largest resident set (GNU time's %M)
divided by the picture's 24-bit size (3 x width x height), the largest of
--runs runs, and the shortest time, as a ratio to ours on the file as it is.
Every process may take at most --limit-gib GiB of address space (the old
readers and Pillow take several GiB on the hostile shapes, more than a shared
machine should give): one that needs more fails, and says so.
On the hostile shapes ours may take at most SLACK bytes more than on the file
as it is: memory bounded by the picture, never by the file.

It needs apt-get install time python3-pil python3-opencv python3-skimage.

Usage: bench/python/webp_memory_bench.py [--timer build/bin/formats_timer] [--before OTHER/formats_timer] [--runs 3]
"""

import argparse
import io
import os
import shutil
import struct
import sys
import tempfile
import time

from PIL import Image, ImageOps

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import photo  # noqa: E402
from timing import peak_run  # noqa: E402

SLACK = 4 << 20
HUGE = 0xF0000000  # 3.75 GiB: a RIFF size can claim no more than 4 GiB

PILLOW = "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('RGB').load()"
OPENCV = "import sys, cv2; sys.exit(0 if cv2.imread(sys.argv[1], cv2.IMREAD_COLOR) is not None else 1)"


def webp_bytes(kind, picture):
    out = io.BytesIO()
    if kind == "lossy":
        picture.save(out, "WEBP", quality=80)
    elif kind == "lossless":
        picture.save(out, "WEBP", lossless=True)
    else:
        picture.save(out, "WEBP", save_all=True, append_images=[ImageOps.mirror(picture)], duration=100, lossless=True)
    return out.getvalue()


def riff_total(head, total):
    return head[:4] + struct.pack("<I", total - 8) + head[8:]


def write_layout(path, head, gap, tail=b""):
    """head, then gap zero bytes (a hole), then tail."""
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(len(head) + gap)
        f.seek(len(head) + gap)
        f.write(tail)


def then_zeros(path, data):
    write_layout(path, riff_total(data, len(data) + HUGE), HUGE)


def huge_icc_first(path, data, width, height):
    """The bitstream after an ICC profile chunk of HUGE bytes, in an extended container."""
    if data[12:16] == b"VP8X":
        vp8x = bytearray(data[12:30])
        vp8x[8] |= 0x20
        rest = data[30:]
    else:
        vp8x = b"VP8X" + struct.pack("<I", 10) + bytes([0x20, 0, 0, 0]) + \
            (width - 1).to_bytes(3, "little") + (height - 1).to_bytes(3, "little")
        rest = data[12:]
    head = data[:12] + bytes(vp8x) + b"ICCP" + struct.pack("<I", HUGE)
    write_layout(path, riff_total(head, len(head) + HUGE + len(rest)), HUGE, rest)


def run_peak(command, report, limit):
    """(peak resident set in KiB, seconds), or (None, message) when it failed."""
    kib, seconds, why = peak_run(command, report, limit_bytes=limit)
    return (kib, seconds) if kib is not None else (None, why)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--timer", default=os.path.join(HERE, "..", "..", "build", "bin", "formats_timer"))
    parser.add_argument("--before", help="another build's formats_timer, measured beside ours")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--limit-gib", type=float, default=6)
    parser.add_argument("--width", type=int, default=2000)
    parser.add_argument("--height", type=int, default=1500)
    args = parser.parse_args()
    if not os.path.exists("/usr/bin/time"):
        sys.exit("needs GNU time: apt-get install time")
    picture = photo.mosaic_image(args.width, args.height)
    size24 = 3 * args.width * args.height
    readers = [("ours", lambda p: [args.timer, "decode", p, "1"])]
    if args.before:
        readers.append(("before", lambda p: [args.before, "decode", p, "1"]))
    readers += [("pillow", lambda p: [sys.executable, "-c", PILLOW, p]),
                ("opencv", lambda p: [sys.executable, "-c", OPENCV, p])]
    work = tempfile.mkdtemp(prefix="webp_memory_")
    failed = False
    try:
        print(f"{args.width} x {args.height} mosaic; peak resident set / 24-bit size ({size24 / 1e6:.1f} MB), "
              f"largest of {args.runs} runs; time / ours on the file as it is, shortest")
        print(f"{'file':10} {'shape':15} {'on disk':>9} {'reader':7} {'peak':>8} {'time':>8}")
        for kind in ("lossy", "lossless", "animation"):
            data = webp_bytes(kind, picture)
            shapes = [("as it is", lambda p: open(p, "wb").write(data)),
                      ("then zeros", lambda p: then_zeros(p, data)),
                      ("huge ICC first", lambda p: huge_icc_first(p, data, args.width, args.height))]
            plain_time = plain_peak = None
            for shape, make in shapes:
                path = os.path.join(work, "f.webp")
                make(path)
                length = os.path.getsize(path)
                for reader, command in readers:
                    limit = int(args.limit_gib * (1 << 30))
                    runs = [run_peak(command(path), os.path.join(work, "time.txt"), limit) for _ in range(args.runs)]
                    if any(r[0] is None for r in runs):
                        message = next(r[1] for r in runs if r[0] is None)[-60:] or "(no message)"
                        print(f"{kind:10} {shape:15} {length / 1e6:8.0f}M {reader:7} failed: {message}")
                        failed = failed or reader == "ours"
                        continue
                    peak = max(r[0] for r in runs) * 1024 / size24
                    seconds = min(r[1] for r in runs)
                    if reader == "ours" and shape == "as it is":
                        plain_time, plain_peak = seconds, peak
                    if reader == "ours" and (peak - plain_peak) * size24 > SLACK:
                        failed = True
                    print(f"{kind:10} {shape:15} {length / 1e6:8.0f}M {reader:7} {peak:7.2f}x "
                          f"{seconds / plain_time:7.2f}x")
                os.remove(path)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failed:
        sys.exit(f"ours failed, or took more than {SLACK} bytes beyond its peak on the file as it is")


if __name__ == "__main__":
    main()
