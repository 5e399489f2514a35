#!/usr/bin/python3
"""Round-trip quality and speed of the general warp against OpenCV and ImageMagick.

In one run, on pictures made here (1024 x 768: natural photos from Debian's
python3-skimage data, a zone plate, a fine checkerboard, sharp text):
  - ours (build/bin/warp_tool) with each sampler,
  - OpenCV cv2.warpPolar, nearest, linear, cubic and Lanczos: forward, then
    WARP_INVERSE_MAP, centre at the picture's middle in OpenCV's pixel-centred
    coordinates ((W - 1) / 2, (H - 1) / 2), radius 384,
  - ImageMagick: convert -distort DePolar 0, then -distort Polar 0 (default filter),
each unrolling into 1024 angles x 768 radii over radius 0 to 384 and wrapping
back. Scores: PSNR and SSIM (11 x 11 Gaussian window, sigma 1.5) of the luma
over the disc r <= 376; the seam, the mean squared error of the 1 degree
sector where the tool's angles start (straight up for ours and ImageMagick,
straight right for OpenCV) over the median of the 360 sectors, and the seam
alone: that sector's error over its error when the picture is turned half a
turn before and back after the round trip, which moves the seam away (so what
the picture holds in that sector drops out). Then the ceil(2 pi R)
strip (2413 x 768) round trip of ours against OpenCV INTER_CUBIC through a strip
of the same size, and the times at 4000 x 3000 (in-process for ours and OpenCV,
the whole process for ImageMagick), medians of --runs runs after a warm-up.

Usage: bench/python/compare_warp.py [--tool build/bin/warp_tool] [--runs 5] [--quick]
Run with /usr/bin/python3 (Debian's numpy, OpenCV and scikit-image).
"""

import argparse
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile

import numpy as np
import cv2
from skimage import data as skdata
from skimage.metrics import structural_similarity

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import timing  # noqa: E402

W, H = 1024, 768
R = 384
SCORE_RADIUS = 376
# The samplers as the options' declaration names them, from the module built beside warp_tool.
sys.path.insert(0, os.path.join(ROOT, "build", "python"))
from swirlwarp import _swirlwarp  # noqa: E402

SAMPLERS = list(_swirlwarp.CHOICES["sampler"])
CV_FLAGS = [("nearest", cv2.INTER_NEAREST), ("linear", cv2.INTER_LINEAR), ("cubic", cv2.INTER_CUBIC),
            ("lanczos", cv2.INTER_LANCZOS4)]


def fit(rgb, w=W, h=H):
    """Scales a photo to cover w x h, then crops the middle."""
    ih, iw = rgb.shape[:2]
    s = max(w / iw, h / ih)
    interp = cv2.INTER_AREA if s < 1 else cv2.INTER_CUBIC
    big = cv2.resize(rgb, (max(w, round(iw * s)), max(h, round(ih * s))), interpolation=interp)
    y0, x0 = (big.shape[0] - h) // 2, (big.shape[1] - w) // 2
    return np.ascontiguousarray(big[y0:y0 + h, x0:x0 + w, :3])


def tiled(gray, w=W, h=H):
    reps = (h // gray.shape[0] + 1, w // gray.shape[1] + 1)
    t = np.tile(gray, reps)[:h, :w]
    return np.dstack([t, t, t])


def pictures(w=W, h=H):
    out = {}
    out["astronaut"] = fit(skdata.astronaut(), w, h)
    out["coffee"] = fit(skdata.coffee(), w, h)
    out["chelsea"] = fit(skdata.chelsea(), w, h)
    out["retina"] = fit(skdata.retina(), w, h)
    out["gravel"] = tiled(skdata.gravel(), w, h)
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    r2 = (x + 0.5 - w / 2) ** 2 + (y + 0.5 - h / 2) ** 2
    zone = 127.5 + 127.5 * np.cos(math.pi * r2 / (2 * h))  # reaches 1/2 cycle per pixel at r = h / 2
    out["zone_plate"] = np.dstack([zone] * 3).round().astype(np.uint8)
    checker = (((x.astype(int) // 2) + (y.astype(int) // 2)) % 2 * 255).astype(np.uint8)
    out["checker_2px"] = np.dstack([checker] * 3)
    text = np.full((h, w, 3), 255, np.uint8)
    for k in range(24):
        cv2.putText(text, "Polar warp round trip %d: sharp text" % k, (10, 30 + 31 * k), cv2.FONT_HERSHEY_SIMPLEX,
                    0.9, (0, 0, 0), 2, cv2.LINE_8)
    out["text"] = text
    return out


def write_ppm(path, rgb):
    h, w = rgb.shape[:2]
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(np.ascontiguousarray(rgb, dtype=np.uint8).tobytes())


def read_ppm(path):
    with open(path, "rb") as f:
        raw = f.read()
    parts = raw.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return np.frombuffer(parts[4][: w * h * 3], np.uint8).reshape(h, w, 3)


def luma(rgb):
    rgb = rgb.astype(np.float64)
    return 0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]


class Scorer:
    def __init__(self, w=W, h=H, radius=SCORE_RADIUS):
        y, x = np.mgrid[0:h, 0:w].astype(np.float64)
        dx, dy = x + 0.5 - w / 2, y + 0.5 - h / 2
        self.disc = dx * dx + dy * dy <= radius * radius
        # Degrees from straight up, counter-clockwise on the screen; sector k
        # holds [k - 1/2, k + 1/2).
        deg = np.degrees(np.arctan2(-dx, -dy)) % 360.0
        self.sector = np.floor(deg + 0.5).astype(int) % 360

    def sector_error(self, ref, out, sector):
        err = (luma(ref) - luma(out)) ** 2
        sel = self.disc & (self.sector == sector)
        return err[sel].mean()

    def score(self, ref, out, seam_sector=0):
        a, b = luma(ref), luma(out)
        err = (a - b) ** 2
        mse = err[self.disc].mean()
        psnr = 10 * math.log10(255.0 ** 2 / mse) if mse > 0 else float("inf")
        _, smap = structural_similarity(a, b, data_range=255, gaussian_weights=True, sigma=1.5,
                                        use_sample_covariance=False, full=True)
        ssim = smap[self.disc].mean()
        sums = np.bincount(self.sector[self.disc], weights=err[self.disc], minlength=360)
        counts = np.bincount(self.sector[self.disc], minlength=360)
        sector = sums / np.maximum(counts, 1)
        med = np.median(sector)
        seam = sector[seam_sector] / med if med > 0 else float("nan")
        return psnr, ssim, seam


def ours(tool, src_path, out_path, sampler, extra=(), repeat=1, threads=0):
    cmd = [tool, src_path, out_path, "--roundtrip", "--sampler", sampler, "--repeat", str(repeat),
           "--threads", str(threads)] + list(extra)
    res = subprocess.run(cmd, check=True, capture_output=True, text=True)
    return read_ppm(out_path), json.loads(res.stdout)


def opencv_roundtrip(rgb, flag, angles, radii, radius=None):
    h, w = rgb.shape[:2]
    radius = radius or h / 2
    centre = ((w - 1) / 2.0, (h - 1) / 2.0)
    strip = cv2.warpPolar(rgb, (radii, angles), centre, radius, flag + cv2.WARP_FILL_OUTLIERS)
    return cv2.warpPolar(strip, (w, h), centre, radius, flag + cv2.WARP_FILL_OUTLIERS + cv2.WARP_INVERSE_MAP)


def magick_roundtrip(src_path, tmp):
    strip, back = os.path.join(tmp, "im_strip.ppm"), os.path.join(tmp, "im_back.ppm")
    subprocess.run(["convert", src_path, "-distort", "DePolar", "0", strip], check=True)
    subprocess.run(["convert", strip, "-distort", "Polar", "0", back], check=True)
    return read_ppm(back)


def seam_sector(tool_name):
    """Where a tool starts its angles: straight up for ours and ImageMagick,
    straight right (sector 270, counter-clockwise from up) for OpenCV."""
    return 270 if tool_name.startswith("opencv") else 0


def turned(fn, rgb):
    """The round trip fn of the picture turned half a turn, turned back: the
    tool's seam then lies straight down, under the picture's lower half."""
    return np.ascontiguousarray(np.rot90(fn(np.ascontiguousarray(np.rot90(rgb, 2))), 2))


def median_ms(fn, runs):
    return timing.median_time(fn, runs) * 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--quick", action="store_true", help="quality tables only")
    ap.add_argument("--only", help="comma-separated picture names")
    args = ap.parse_args()
    tool = timing.find_built(ROOT, "warp_tool", ("build", "build-engine"), args.tool, "--tool")
    scorer = Scorer()
    pics = pictures()
    if args.only:
        pics = {k: v for k, v in pics.items() if k in args.only.split(",")}
    tools = ["ours " + s for s in SAMPLERS] + ["opencv " + n for n, _ in CV_FLAGS] + ["imagemagick"]
    table = {}
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src.ppm")
        out = os.path.join(tmp, "out.ppm")
        turned_src = os.path.join(tmp, "turned.ppm")

        def run_ours(s):
            def fn(pic):
                write_ppm(turned_src, pic)
                return ours(tool, turned_src, out, s)[0]
            return fn

        def run_cv(flag):
            return lambda pic: opencv_roundtrip(pic, flag, W, H)

        def run_im(pic):
            write_ppm(turned_src, pic)
            return magick_roundtrip(turned_src, tmp)

        runners = [("ours " + s, run_ours(s)) for s in SAMPLERS] + [("opencv " + n, run_cv(f)) for n, f in CV_FLAGS]
        runners.append(("imagemagick", run_im))
        for name, rgb in pics.items():
            row = {}
            for tool_name, fn in runners:
                result = fn(rgb)
                at = seam_sector(tool_name)
                psnr, ssim, seam = scorer.score(rgb, result, at)
                # The seam sector's error over its error with the seam moved
                # away: the seam alone, whatever the picture holds there.
                moved = scorer.sector_error(rgb, turned(fn, rgb), at)
                own = scorer.sector_error(rgb, result, at)
                row[tool_name] = (psnr, ssim, seam, own / moved if moved > 0 else float("nan"))
            table[name] = row

        print("Round trip, 1024 angles x 768 radii: PSNR dB / SSIM / seam (the seam's 1 degree sector over the median"
              " sector) / seam alone (that sector over itself with the seam turned away); luma, r <= %d" % SCORE_RADIUS)
        print("| picture | " + " | ".join(tools) + " |")
        print("|---" * (len(tools) + 1) + "|")
        for name, row in table.items():
            cells = ["%.2f / %.4f / %.2f / %.2f" % row[t] for t in tools]
            print("| %s | %s |" % (name, " | ".join(cells)))
        best_wins = all(row["ours best"][0] > max(v[0] for k, v in row.items() if not k.startswith("ours")) and
                        row["ours best"][1] > max(v[1] for k, v in row.items() if not k.startswith("ours"))
                        for row in table.values())
        print("best above every peer in PSNR and SSIM on every picture:", best_wins)

        # The strip of ceil(2 pi R) columns, ours best against OpenCV cubic.
        a = math.ceil(2 * math.pi * R)
        print("\nRound trip through a %d x %d strip: PSNR dB / SSIM" % (a, H))
        print("| picture | ours best | opencv cubic | difference dB | ours ms | opencv ms |")
        print("|---|---|---|---|---|---|")
        for name, rgb in pics.items():
            write_ppm(src, rgb)
            # Each tool's in-process round trip, the first run dropped.
            back, t = ours(tool, src, out, "best", ["--size", "%dx%d" % (a, H)], repeat=args.runs + 1)
            mine = scorer.score(rgb, back)
            mine_ms = statistics.median([u + v for u, v in zip(t["unroll_ms"][1:], t["wrap_ms"][1:])])
            theirs = scorer.score(rgb, opencv_roundtrip(rgb, cv2.INTER_CUBIC, a, H))
            theirs_ms = median_ms(lambda: opencv_roundtrip(rgb, cv2.INTER_CUBIC, a, H), args.runs)
            print("| %s | %.2f / %.4f | %.2f / %.4f | %+.2f | %.1f | %.1f |" % (
                name, mine[0], mine[1], theirs[0], theirs[1], mine[0] - theirs[0], mine_ms, theirs_ms))

        if args.quick:
            return
        # Times at 4000 x 3000, 4000 angles x 3000 radii.
        bw, bh = 4000, 3000
        big = fit(skdata.astronaut(), bw, bh)
        write_ppm(src, big)
        print("\nTimes at %d x %d (round trip: unroll + wrap), medians of %d runs, ms" % (bw, bh, args.runs))
        times = {}
        for s in SAMPLERS:
            _, t = ours(tool, src, out, s, repeat=args.runs + 1)
            u, v = statistics.median(t["unroll_ms"][1:]), statistics.median(t["wrap_ms"][1:])
            times["ours " + s] = (u, v)
        for n, flag in CV_FLAGS:
            centre = ((bw - 1) / 2.0, (bh - 1) / 2.0)
            strip = cv2.warpPolar(big, (bh, bw), centre, bh / 2, flag + cv2.WARP_FILL_OUTLIERS)
            u = median_ms(lambda: cv2.warpPolar(big, (bh, bw), centre, bh / 2, flag + cv2.WARP_FILL_OUTLIERS),
                          args.runs)
            v = median_ms(lambda: cv2.warpPolar(strip, (bw, bh), centre, bh / 2,
                                                flag + cv2.WARP_FILL_OUTLIERS + cv2.WARP_INVERSE_MAP), args.runs)
            times["opencv " + n] = (u, v)
        times["imagemagick (processes)"] = (median_ms(lambda: magick_roundtrip(src, tmp), max(1, args.runs // 2)), 0.0)
        ref = sum(times["opencv linear"])
        for k in list(times):
            if k.startswith("imagemagick"):
                continue
        print("| tool | unroll | wrap | round trip | / OpenCV linear |")
        print("|---|---|---|---|---|")
        for k, (u, v) in times.items():
            print("| %s | %.1f | %.1f | %.1f | %.2f |" % (k, u, v, u + v, (u + v) / ref))

        # The whole CLI process, reading the PPM and writing a BMP, exact engine
        # against the general one with the best sampler.
        cli = os.path.join(os.path.dirname(tool), "swirlwarp-cli")
        if os.path.exists(cli):
            print("\nswirlwarp-cli processes at %d x %d, medians of %d runs, ms" % (bw, bh, args.runs))
            print("| conversion | exact | -q | -q / exact |")
            print("|---|---|---|---|")
            bmp = os.path.join(tmp, "cli.bmp")
            for mode in ("polar-to-rect", "rect-to-polar"):
                exact = median_ms(lambda: subprocess.run([cli, "-c", mode, "-o", bmp, src], check=True), args.runs)
                quality = median_ms(lambda: subprocess.run([cli, "-c", mode, "-q", "-o", bmp, src], check=True),
                                    args.runs)
                print("| %s | %.1f | %.1f | %.2f |" % (mode, exact, quality, quality / exact))

        # Peak memory of one warp at 4000 x 3000, as multiples of the picture's
        # 24-bit size: the whole process (source and target included) and the
        # engine's own part (over the same run with the nearest sampler, whose
        # map is two tables of sines and one of radii when unrolling).
        size_kb = bw * bh * 3 / 1024.0
        print("\nPeak memory at %d x %d, multiples of the 24-bit size (%.0f KiB)" % (bw, bh, size_kb))
        print("| warp | sampler | process | engine's own |")
        print("|---|---|---|---|")
        for mode in ("unroll", "wrap"):
            peaks = {}
            for s in ("nearest", "best"):
                res = subprocess.run(["/usr/bin/time", "-f", "%M", tool, src, out, "--" + mode, "--sampler", s,
                                      "--threads", "0"], check=True, capture_output=True, text=True)
                peaks[s] = float(res.stderr.strip().splitlines()[-1])
            baseline = 2 * size_kb  # source and target surfaces
            for s in ("nearest", "best"):
                print("| %s | %s | %.2f | %.2f |" % (mode, s, peaks[s] / size_kb, (peaks[s] - baseline) / size_kb))


if __name__ == "__main__":
    main()
