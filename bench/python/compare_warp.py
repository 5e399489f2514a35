#!/usr/bin/python3
"""Round-trip quality and speed of the general warp against OpenCV, ImageMagick and scikit-image.

Every figure is computed in the run. Pictures, 1024 x 768, the disc of radius
R = 384 about the middle: natural photos and textures from Debian's
python3-skimage data (astronaut, coffee, chelsea, retina, rocket, camera, moon,
hubble deep field scaled to cover the frame and cropped; gravel, brick, grass
tiled at their own scale), and pictures made here: a zone plate, a
checkerboard of 2-pixel squares, sharp text, fine anti-aliased text, a Siemens
star about the middle and uniform noise (seeded). The run prints each
photo's scale: most are enlarged (by 1.5 to 2.6) to cover the frame and so
hold no detail near the pixel grid's Nyquist; retina (reduced) and hubble
(1.02) and the tiled textures do.

Geometry, the same for ours, ImageMagick and scikit-image: pixel (x, y) has
its centre at (x + 1/2, y + 1/2), the disc's centre is (W / 2, H / 2); strip
column j of A holds the angle theta = 2 pi (j + 1/2) / A, from straight up,
counter-clockwise on the screen, and row i of B the radius R (i + 1/2) / B, so
that strip sample (j, i) is the picture's point (W/2 - rho sin theta,
H/2 - rho cos theta). OpenCV's warpPolar has its own (angle 0 along +x,
clockwise on the screen, radius R c / B); it gets the same centre in its
pixel-index coordinates ((W - 1) / 2, (H - 1) / 2).

The tools, each unrolling the picture into an A x B strip and wrapping it back
to W x H, 8 bits a channel throughout:
  - ours: build/bin/warp_tool --roundtrip --sampler S --size AxB (and, with
    --before, a warp_tool of another build),
  - OpenCV: cv2.warpPolar into B radii x A angles, then WARP_INVERSE_MAP, with
    WARP_FILL_OUTLIERS and the interpolation named,
  - ImageMagick: convert -define distort:viewport=AxB+0+0 -distort DePolar
    'R H/B,0,W/2,H/2,-180,-180+360 W/A' (DePolar's steps per strip pixel are
    its range over the input's size, so these arguments put exactly the full
    turn and radii 0 to R into the A x B viewport), then convert
    -virtual-pixel HorizontalTileEdge -define distort:viewport=WxH+0+0
    -distort Polar 'R,0,W/2,H/2' (whose steps follow the strip's own size;
    HorizontalTileEdge carries its reads across the seam), default filters,
  - scikit-image order 3: skimage.transform.warp with explicit inverse
    coordinate maps, order=3 (a cubic spline on prefiltered coefficients),
    mode 'edge', a channel at a time; wrapping reads the strip padded by 16
    columns from its other end so that the spline runs across the seam.

Sections:
  1. The strip of the picture's own size (1024 angles x 768 radii), every
     sampler and every OpenCV interpolation: PSNR and SSIM (11 x 11 Gaussian
     window, sigma 1.5) of the luma over the disc r <= 376; the seam, the mean
     squared error of the 1 degree sector where the tool's angles start
     (straight up for ours, ImageMagick and scikit-image, straight right for
     OpenCV) over the median of the 360 sectors, and the seam alone: that
     sector's error over its error when the picture is turned half a turn
     before and back after the round trip, which moves the seam away.
  2. Four strip sizes: half the radius in rows (ceil(2 pi R) angles x R/2
     radii), the picture's own size (W x H), 2piR x R (ceil(2 pi R) x R) and
     4piR x R (ceil(4 pi R) x R). For each, PSNR / SSIM of ours best, ours
     cubic (and ours best of the --before build), OpenCV INTER_LANCZOS4 and
     INTER_CUBIC, ImageMagick and scikit-image order 3; then on how many
     pictures ours best is above each of the four peers in PSNR and in SSIM,
     and whether it is above all four in both on every picture but at most
     one.
  3. The ceil(2 pi R) x 768 strip, ours best against OpenCV INTER_CUBIC, with
     each one's in-process time.
  Unless --quick:
  4. Times at 4000 x 3000 (in-process for ours and OpenCV, the whole process
     for ImageMagick), medians of --runs runs after a warm-up; with --before,
     the best sampler's round trip of this build and of the other one through
     the default strip (4000 x 3000) and through 2piR x R, all threads and one
     thread, in interleaved runs (this, before, this, before, ...), medians
     and this / before.
  5. The swirlwarp-cli processes, exact engine against -q.
  6. Peak memory of one warp at 4000 x 3000.

Usage: bench/python/compare_warp.py [--tool build/bin/warp_tool] [--before OTHER/warp_tool] [--runs 5]
                                    [--quick] [--only astronaut,text] [--jobs 4]
Run with /usr/bin/python3 (Debian's numpy, OpenCV and scikit-image).
"""

import argparse
import json
import math
import multiprocessing
import os
import statistics
import subprocess
import sys
import tempfile

import numpy as np
import cv2
from skimage import data as skdata
from skimage.metrics import structural_similarity
from skimage.transform import warp as skwarp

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
            ("lanczos4", cv2.INTER_LANCZOS4)]
# The four strip sizes, A angles x B radii.
SIZES = [("half the radius in rows", math.ceil(2 * math.pi * R), R // 2),
         ("the picture's own size", W, H),
         ("2piR x R", math.ceil(2 * math.pi * R), R),
         ("4piR x R", math.ceil(4 * math.pi * R), R)]
PEERS = ["opencv LANCZOS4", "opencv CUBIC", "imagemagick", "skimage order 3"]
SK_PAD = 16


def fit(rgb, w=W, h=H):
    """Scales a photo to cover w x h, then crops the middle."""
    if rgb.ndim == 2:
        rgb = np.dstack([rgb] * 3)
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


def siemens_star(w, h, cycles=96, supersample=4):
    """Black and white spokes about the middle, each pixel the mean of
    supersample^2 points (finer than a pixel near the centre, grey there)."""
    acc = np.zeros((h, w))
    for sy in range(supersample):
        for sx in range(supersample):
            y, x = np.mgrid[0:h, 0:w].astype(np.float64)
            dx = x + (sx + 0.5) / supersample - w / 2
            dy = y + (sy + 0.5) / supersample - h / 2
            acc += (np.floor(np.arctan2(dx, dy) / (2 * math.pi) * 2 * cycles) % 2)
    star = (acc / supersample ** 2 * 255).round().astype(np.uint8)
    return np.dstack([star] * 3)


PHOTOS = [("astronaut", skdata.astronaut), ("coffee", skdata.coffee), ("chelsea", skdata.chelsea),
          ("retina", skdata.retina), ("rocket", skdata.rocket), ("camera", skdata.camera), ("moon", skdata.moon),
          ("hubble", skdata.hubble_deep_field)]
TEXTURES = [("gravel", skdata.gravel), ("brick", skdata.brick), ("grass", skdata.grass)]


def picture_origins(w=W, h=H):
    """What each picture is: a photo's scale to cover the frame (above 1, it
    holds no detail past 1 / scale of the pixel grid's Nyquist), a texture's
    tiling, or made here."""
    notes = {}
    for name, load in PHOTOS:
        ih, iw = load().shape[:2]
        notes[name] = "photo %d x %d scaled by %.2f" % (iw, ih, max(w / iw, h / ih))
    for name, load in TEXTURES:
        notes[name] = "texture tiled at its own scale"
    return notes


def pictures(w=W, h=H):
    out = {}
    # Natural photos and textures from Debian's python3-skimage.
    for name, load in PHOTOS:
        out[name] = fit(load(), w, h)
    for name, load in TEXTURES:
        out[name] = tiled(load(), w, h)
    # Made here.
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
    fine = np.full((h, w, 3), 235, np.uint8)
    for k in range(h // 11):
        for half, words in enumerate(("the quick brown fox jumps over the lazy dog",
                                      "polar round trip 0123456789 ABCDEFGH")):
            cv2.putText(fine, "fine text %03d: %s" % (2 * k + half, words), (4 + half * w // 2, 9 + 11 * k),
                        cv2.FONT_HERSHEY_PLAIN, 0.7, (20, 20, 20), 1, cv2.LINE_AA)
    out["fine_text"] = fine
    out["siemens_star"] = siemens_star(w, h)
    out["noise"] = np.random.default_rng(25).integers(0, 256, (h, w, 3), dtype=np.uint8)
    return out


def write_ppm(path, rgb):
    h, w = rgb.shape[:2]
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(np.ascontiguousarray(rgb, dtype=np.uint8).tobytes())


def read_ppm(path):
    """A binary 8-bit PPM. The header's fields are read one by one: the
    pixels start after the one whitespace byte past the maximum value, and
    may begin with bytes that read as whitespace (dark pixels)."""
    with open(path, "rb") as f:
        raw = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while raw[at:at + 1].isspace():
            at += 1
        if raw[at:at + 1] == b"#":
            at = raw.index(b"\n", at)
            continue
        end = at
        while not raw[end:end + 1].isspace():
            end += 1
        fields.append(raw[at:end])
        at = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("%s is not an 8-bit binary PPM" % path)
    w, h = int(fields[1]), int(fields[2])
    return np.frombuffer(raw, np.uint8, w * h * 3, at + 1).reshape(h, w, 3)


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

    def psnr(self, ref, out):
        mse = ((luma(ref) - luma(out)) ** 2)[self.disc].mean()
        return 10 * math.log10(255.0 ** 2 / mse) if mse > 0 else float("inf")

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


def magick_unroll_command(src_path, strip_path, w, h, angles, radii, radius):
    """DePolar's angle and radius steps are its ranges over the input's width
    and height: ranges of 360 w / angles degrees and radius h / radii put the
    full turn and radii 0 to radius into the angles x radii viewport."""
    return ["convert", src_path, "-define", "distort:viewport=%dx%d+0+0" % (angles, radii), "-distort", "DePolar",
            "%.17g,0,%.17g,%.17g,-180,%.17g" % (radius * h / radii, w / 2.0, h / 2.0, -180 + 360.0 * w / angles),
            strip_path]


def magick_roundtrip(src_path, tmp, angles=W, radii=H, w=W, h=H, radius=R, strip_check=True):
    strip, back = os.path.join(tmp, "im_strip.ppm"), os.path.join(tmp, "im_back.ppm")
    subprocess.run(magick_unroll_command(src_path, strip, w, h, angles, radii, radius), check=True)
    if strip_check:
        got = read_ppm(strip).shape[:2]
        if got != (radii, angles):
            raise RuntimeError("ImageMagick wrote a %d x %d strip, not %d x %d" % (got[1], got[0], angles, radii))
    subprocess.run(["convert", strip, "-virtual-pixel", "HorizontalTileEdge", "-define",
                    "distort:viewport=%dx%d+0+0" % (w, h), "-distort", "Polar",
                    "%.17g,0,%.17g,%.17g" % (radius, w / 2.0, h / 2.0), back], check=True)
    return read_ppm(back)


def sk_channels(picture, coords):
    out = np.dstack([skwarp(picture[..., c], coords, order=3, mode="edge", preserve_range=True)
                     for c in range(picture.shape[2])])
    return np.clip(np.rint(out), 0, 255).astype(np.uint8)


def skimage_unroll(rgb, angles, radii, radius=R):
    h, w = rgb.shape[:2]
    i, j = np.mgrid[0:radii, 0:angles].astype(np.float64)
    rho = radius * (i + 0.5) / radii
    theta = 2 * math.pi * (j + 0.5) / angles
    # skimage's pixel k has its centre at k: continuous coordinates less 1/2.
    coords = np.array([h / 2.0 - rho * np.cos(theta) - 0.5, w / 2.0 - rho * np.sin(theta) - 0.5])
    return sk_channels(rgb, coords)


def skimage_wrap(strip, w, h, radius=R):
    radii, angles = strip.shape[:2]
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    dx, dy = x + 0.5 - w / 2.0, y + 0.5 - h / 2.0
    rho = np.hypot(dx, dy)
    theta = np.arctan2(-dx, -dy) % (2 * math.pi)
    coords = np.array([radii * rho / radius - 0.5, angles * theta / (2 * math.pi) - 0.5 + SK_PAD])
    padded = np.pad(strip, ((0, 0), (SK_PAD, SK_PAD), (0, 0)), mode="wrap")
    return sk_channels(padded, coords)


def skimage_roundtrip(rgb, angles, radii):
    h, w = rgb.shape[:2]
    return skimage_wrap(skimage_unroll(rgb, angles, radii), w, h)


def seam_sector(tool_name):
    """Where a tool starts its angles: straight up for ours, ImageMagick and
    scikit-image here, straight right (sector 270, counter-clockwise from up)
    for OpenCV."""
    return 270 if tool_name.startswith("opencv") else 0


def turned(fn, rgb):
    """The round trip fn of the picture turned half a turn, turned back: the
    tool's seam then lies straight down, under the picture's lower half."""
    return np.ascontiguousarray(np.rot90(fn(np.ascontiguousarray(np.rot90(rgb, 2))), 2))


def median_ms(fn, runs):
    return timing.median_time(fn, runs) * 1000


# The quality work, one (picture, section) a task, in worker processes that
# make the pictures themselves (started afresh, not forked from a process
# whose OpenCV threads are running).
PICS = {}
TOOLS = {}


def start_worker(tools, names):
    TOOLS.update(tools)
    PICS.update({k: v for k, v in pictures().items() if k in names})


def roundtrip_fn(tool_name, angles, radii, tmp):
    """The round trip of tool_name through an angles x radii strip, as a
    function of the picture."""
    src = os.path.join(tmp, "src.ppm")
    out = os.path.join(tmp, "out.ppm")

    def run_ours(tool, sampler):
        def fn(pic):
            write_ppm(src, pic)
            return ours(tool, src, out, sampler, ["--size", "%dx%d" % (angles, radii)])[0]
        return fn

    def run_im(pic):
        write_ppm(src, pic)
        return magick_roundtrip(src, tmp, angles, radii)

    if tool_name == "ours best (before)":
        return run_ours(TOOLS["before"], "best")
    if tool_name.startswith("ours "):
        return run_ours(TOOLS["ours"], tool_name[len("ours "):])
    if tool_name.startswith("opencv "):
        flag = {n.lower(): f for n, f in CV_FLAGS}[tool_name[len("opencv "):].lower()]
        return lambda pic: opencv_roundtrip(pic, flag, angles, radii)
    if tool_name == "imagemagick":
        return run_im
    if tool_name == "skimage order 3":
        return lambda pic: skimage_roundtrip(pic, angles, radii)
    raise ValueError(tool_name)


def seam_task(name, tools):
    """Section 1's row for one picture: PSNR, SSIM, seam, seam alone per tool."""
    rgb = PICS[name]
    scorer = Scorer()
    row = {}
    with tempfile.TemporaryDirectory() as tmp:
        for tool_name in tools:
            fn = roundtrip_fn(tool_name, W, H, tmp)
            result = fn(rgb)
            at = seam_sector(tool_name)
            psnr, ssim, seam = scorer.score(rgb, result, at)
            # The seam sector's error over its error with the seam moved
            # away: the seam alone, whatever the picture holds there.
            moved = scorer.sector_error(rgb, turned(fn, rgb), at)
            own = scorer.sector_error(rgb, result, at)
            row[tool_name] = (psnr, ssim, seam, own / moved if moved > 0 else float("nan"))
    return row


def size_task(name, angles, radii, tools):
    """Section 2's row for one picture and strip: PSNR, SSIM per tool."""
    rgb = PICS[name]
    scorer = Scorer()
    row = {}
    with tempfile.TemporaryDirectory() as tmp:
        for tool_name in tools:
            row[tool_name] = scorer.score(rgb, roundtrip_fn(tool_name, angles, radii, tmp)(rgb))[:2]
    return row


def run_task(task):
    kind, args = task
    return seam_task(*args) if kind == "seam" else size_task(*args)


def print_size_table(label, angles, radii, rows, tools, mine="ours best"):
    print("\n### %s: %d angles x %d radii" % (label, angles, radii))
    print("| picture | " + " | ".join(tools) + " |")
    print("|---" * (len(tools) + 1) + "|")
    for name, row in rows.items():
        print("| %s | %s |" % (name, " | ".join("%.2f / %.5f" % row[t] for t in tools)))
    contenders = [mine] + (["ours best (before)"] if "ours best (before)" in tools and mine != "ours best (before)"
                           else [])
    for who in contenders:
        n = len(rows)
        parts = []
        for peer in PEERS:
            p = sum(row[who][0] > row[peer][0] for row in rows.values())
            s = sum(row[who][1] > row[peer][1] for row in rows.values())
            parts.append("%s PSNR %d/%d, SSIM %d/%d" % (peer, p, n, s, n))
        misses = [name for name, row in rows.items()
                  if not all(row[who][0] > row[p][0] and row[who][1] > row[p][1] for p in PEERS)]
        print("%s above: %s; above all four in both on %d/%d%s; goal (above all four on every picture but at most"
              " one): %s" % (who, "; ".join(parts), n - len(misses), n,
                             " (not on %s)" % ", ".join(misses) if misses else "",
                             "met" if len(misses) <= 1 else "not met"))


def before_times(tool, before, src, out, big, runs):
    """The best sampler's round trip at 4000 x 3000, this build against
    before, in interleaved processes; each sample is the second call of its
    process (maps made and memory touched by the first)."""
    bh, bw = big.shape[:2]
    scorer = Scorer(bw, bh, bh / 2.0 - 8)
    a2 = math.ceil(2 * math.pi * bh / 2.0)
    print("\nThe best sampler's round trip (unroll + wrap) at %d x %d, this build against %s: medians of %d"
          " interleaved runs (this, before, this, ...), each the second call of one process, ms"
          % (bw, bh, before, runs))
    print("| strip | threads | this build | before | this / before | PSNR this / before (dB, disc) |")
    print("|---|---|---|---|---|---|")
    for label, size in (("default (%d x %d)" % (bw, bh), None), ("2piR x R (%d x %d)" % (a2, bh // 2),
                                                                 "%dx%d" % (a2, bh // 2))):
        for threads in (0, 1):
            extra = ["--size", size] if size else []
            # Checked first: both round trips come back to the picture.
            checks = [scorer.psnr(big, ours(t, src, out, "best", extra, threads=threads)[0]) for t in (tool, before)]

            def measure(t):
                def sample():
                    _, times = ours(t, src, out, "best", extra, repeat=2, threads=threads)
                    return times["unroll_ms"][1] + times["wrap_ms"][1]
                return sample
            samples = timing.interleaved([measure(tool), measure(before)], runs, warm_up=False)
            new, old = statistics.median(samples[0]), statistics.median(samples[1])
            print("| %s | %s | %.1f | %.1f | %.3f | %.2f / %.2f |" % (label, "all" if threads == 0 else "1", new, old,
                                                                     new / old, checks[0], checks[1]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool")
    ap.add_argument("--before", help="a warp_tool of another build, compared with this one")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--quick", action="store_true", help="quality tables only")
    ap.add_argument("--only", help="comma-separated picture names")
    ap.add_argument("--jobs", type=int, default=4, help="worker processes for the quality tables")
    args = ap.parse_args()
    tool = timing.find_built(ROOT, "warp_tool", ("build", "build-engine"), args.tool, "--tool")
    TOOLS["ours"] = tool
    if args.before:
        if not os.path.exists(args.before):
            sys.exit("--before %s not found" % args.before)
        TOOLS["before"] = args.before
    pics = pictures()
    if args.only:
        wanted = args.only.split(",")
        unknown = [k for k in wanted if k not in pics]
        if unknown:
            sys.exit("no picture named %s (pictures: %s)" % (", ".join(unknown), ", ".join(pics)))
        pics = {k: v for k, v in pics.items() if k in wanted}
    seam_tools = (["ours " + s for s in SAMPLERS] + ["opencv " + n for n, _ in CV_FLAGS] + ["imagemagick",
                                                                                            "skimage order 3"])
    size_tools = ["ours best", "ours cubic"] + (["ours best (before)"] if args.before else []) + PEERS
    tasks = [("seam", (name, seam_tools)) for name in pics]
    for _, a, b in SIZES:
        tasks += [("size", (name, a, b, size_tools)) for name in pics]
    with multiprocessing.get_context("spawn").Pool(max(1, args.jobs), start_worker, (TOOLS, list(pics))) as pool:
        results = pool.map(run_task, tasks, chunksize=1)
    table = dict(zip(pics, results[:len(pics)]))
    by_size = [dict(zip(pics, results[len(pics) * (k + 1):len(pics) * (k + 2)])) for k in range(len(SIZES))]

    origins = picture_origins()
    print("Pictures (%d x %d): %s" % (W, H, "; ".join("%s (%s)" % (k, origins.get(k, "made here")) for k in pics)))
    print("Round trip, 1024 angles x 768 radii: PSNR dB / SSIM / seam (the seam's 1 degree sector over the median"
          " sector) / seam alone (that sector over itself with the seam turned away); luma, r <= %d" % SCORE_RADIUS)
    print("| picture | " + " | ".join(seam_tools) + " |")
    print("|---" * (len(seam_tools) + 1) + "|")
    for name, row in table.items():
        cells = ["%.2f / %.4f / %.2f / %.2f" % row[t] for t in seam_tools]
        print("| %s | %s |" % (name, " | ".join(cells)))
    best_wins = all(row["ours best"][0] > max(v[0] for k, v in row.items() if not k.startswith("ours")) and
                    row["ours best"][1] > max(v[1] for k, v in row.items() if not k.startswith("ours"))
                    for row in table.values())
    print("best above every peer in PSNR and SSIM on every picture:", best_wins)

    print("\nRound trip through four strip sizes (A angles x B radii) of the %d x %d pictures, disc R = %d: PSNR dB /"
          " SSIM of the luma over r <= %d" % (W, H, R, SCORE_RADIUS))
    print("Peers: OpenCV warpPolar with WARP_FILL_OUTLIERS; ImageMagick -distort DePolar into the strip's viewport,"
          " then -virtual-pixel HorizontalTileEdge -distort Polar, default filters; scikit-image warp, order=3,"
          " mode 'edge', the strip padded by %d columns from its other end for the wrap" % SK_PAD)
    for (label, a, b), rows in zip(SIZES, by_size):
        print_size_table(label, a, b, rows, size_tools)

    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src.ppm")
        out = os.path.join(tmp, "out.ppm")
        scorer = Scorer()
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
        times["imagemagick (processes)"] = (median_ms(lambda: magick_roundtrip(src, tmp, bw, bh, bw, bh, bh / 2),
                                                      max(1, args.runs // 2)), 0.0)
        ref = sum(times["opencv linear"])
        print("| tool | unroll | wrap | round trip | / OpenCV linear |")
        print("|---|---|---|---|---|")
        for k, (u, v) in times.items():
            print("| %s | %.1f | %.1f | %.1f | %.2f |" % (k, u, v, u + v, (u + v) / ref))

        if args.before:
            before_times(tool, args.before, src, out, big, args.runs)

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
