"""swirlwarp-cli's general engine at the input's own depth and alpha, on files
written by Pillow, OpenCV, ImageMagick, tifffile and tiffcp: PNG and TIFF
outputs keep what they hold and equal swirlwarp.warp's result on the file's
own samples (float to a PNG by the explicit reduction), BMP gets the
reduction at the end, and --depth 8 or a smoothing filter gives the bytes of
the 8-bit RGB picture's run. Every written PNG passes pngcheck, every TIFF
tiffinfo."""

import os
import shutil
import subprocess

import numpy as np
import pytest

import swirlwarp

from conftest import read_bmp24, run_cli, write_pnm

H, W = 37, 53
OPTIONS = ["-c", "polar-to-rect", "--sampler", "cubic", "--start-angle", "20", "--size", "64x29"]
KEYWORDS = dict(sampler="cubic", start_angle=20.0, size=(64, 29))


def samples(channels, dtype, seed=5):
    rng = np.random.default_rng(seed)
    shape = (H, W) if channels == 1 else (H, W, channels)
    if np.dtype(dtype).kind == "f":
        a = (rng.random(shape) * 1.4 - 0.2).astype(dtype)  # some beyond 0..1
        return a
    top = np.iinfo(dtype).max
    a = rng.integers(0, top, size=shape, endpoint=True).astype(dtype)
    if channels in (2, 4):  # alpha from transparent to opaque across the picture
        a[..., -1] = (np.linspace(0, 1, W)[None, :] * top).round().astype(dtype)
    return a


def bgr(a):
    if a.ndim == 2:
        return a
    return a[..., [2, 1, 0, 3][: a.shape[2]]] if a.shape[2] >= 3 else a


def magick():
    for tool in ("convert-im6.q16", "magick"):
        if shutil.which(tool):
            return tool
    pytest.skip("no ImageMagick")


def cv2():
    return pytest.importorskip("cv2")


def tifffile():
    return pytest.importorskip("tifffile")


def make_pillow_rgba(path):
    from PIL import Image
    Image.fromarray(samples(4, np.uint8), "RGBA").save(path)


def make_pillow_la(path):
    from PIL import Image
    Image.fromarray(samples(2, np.uint8), "LA").save(path)


def make_opencv_rgb16(path):
    cv2().imwrite(path, bgr(samples(3, np.uint16)))


def make_opencv_rgba16(path):
    cv2().imwrite(path, bgr(samples(4, np.uint16)))


def make_magick_grey16(path):
    raw = path + ".gray"
    samples(1, np.uint16).astype(">u2").tofile(raw)
    subprocess.run([magick(), "-size", "%dx%d" % (W, H), "-depth", "16", "gray:" + raw, path], check=True)


def make_tiffcp_rgb16(path):
    plain = path + ".plain.tif"
    tifffile().imwrite(plain, samples(3, np.uint16), photometric="rgb")
    if not shutil.which("tiffcp"):
        pytest.skip("no tiffcp")
    subprocess.run(["tiffcp", "-c", "zip:2", plain, path], check=True)


def make_tifffile_float(path):
    tifffile().imwrite(path, samples(3, np.float32), photometric="rgb")


def make_tifffile_grey_alpha16(path):
    tifffile().imwrite(path, samples(2, np.uint16), photometric="minisblack", extrasamples=["unassalpha"])


def read_png(path):
    from PIL import Image
    with Image.open(path) as im:
        if im.mode == "LA":  # OpenCV widens grey + alpha to 4 channels
            return np.asarray(im)
    a = cv2().imread(path, cv2().IMREAD_UNCHANGED)
    assert a is not None
    return bgr(a)


def read_tiff(path):
    return tifffile().imread(path)


def to16(a):
    """A float to 16 bits: clamped to [0, 1], scaled, rounded half up."""
    return np.floor(np.clip(a.astype(np.float64), 0, 1) * 65535 + 0.5).astype(np.uint16)


def to8(a):
    if a.dtype == np.uint16:
        return ((a.astype(np.uint32) * 255 + 32767) // 65535).astype(np.uint8)
    if a.dtype.kind == "f":
        return np.floor(np.clip(a.astype(np.float64), 0, 1) * 255 + 0.5).astype(np.uint8)
    return a


def check_file(path):
    if path.endswith(".png") and shutil.which("pngcheck"):
        done = subprocess.run(["pngcheck", path], capture_output=True, text=True)
        assert done.returncode == 0, done.stdout
    if path.endswith(".tif") and shutil.which("tiffinfo"):
        done = subprocess.run(["tiffinfo", path], capture_output=True, text=True)
        assert done.returncode == 0 and "Error" not in done.stderr, done.stderr


# name, maker, input extension, output extension, what the output holds
KEPT = [
    ("PillowRgbaToPng", make_pillow_rgba, "png", "png", (np.uint8, 4)),
    ("PillowGreyAlphaToPng", make_pillow_la, "png", "png", (np.uint8, 2)),
    ("OpencvRgb16ToPng", make_opencv_rgb16, "png", "png", (np.uint16, 3)),
    ("OpencvRgba16ToTiff", make_opencv_rgba16, "png", "tif", (np.uint16, 4)),
    ("MagickGrey16ToPng", make_magick_grey16, "png", "png", (np.uint16, 1)),
    ("TiffcpRgb16ToTiff", make_tiffcp_rgb16, "tif", "tif", (np.uint16, 3)),
    ("TiffcpRgb16ToPng", make_tiffcp_rgb16, "tif", "png", (np.uint16, 3)),
    ("TifffileFloatToTiff", make_tifffile_float, "tif", "tif", (np.float32, 3)),
    ("TifffileFloatToPng", make_tifffile_float, "tif", "png", (np.uint16, 3)),
    ("TifffileGreyAlpha16ToTiff", make_tifffile_grey_alpha16, "tif", "tif", (np.uint16, 2)),
]


@pytest.mark.parametrize("make,ext,out_ext,held", [r[1:] for r in KEPT], ids=[r[0] for r in KEPT])
def test_q_keeps_the_depth_and_alpha_the_output_holds(tmp_path, cli, make, ext, out_ext, held):
    src = str(tmp_path / ("in." + ext))
    make(src)
    out = str(tmp_path / ("out." + out_ext))
    run_cli(cli, *OPTIONS, "-o", out, src)
    check_file(out)
    got = read_png(out) if out_ext == "png" else read_tiff(out)
    dtype, channels = held
    assert got.dtype == dtype
    assert (1 if got.ndim == 2 else got.shape[2]) == channels

    own = swirlwarp.read(src, depth=None, alpha=True)
    want = swirlwarp.warp(own, "polar-to-rect", **KEYWORDS)
    if want.dtype.kind == "f" and dtype == np.uint16:
        want = to16(want)
    if want.dtype.kind == "f":  # a NaN nowhere in these; equal to the bit
        assert not np.isnan(want).any()
    np.testing.assert_array_equal(got, want)


# A 16-bit or alpha file to BMP: 8-bit RGB, reduced after the re-mapping;
# alpha dropped before it, so that the colour under it shows as in the
# 24-bit picture.
@pytest.mark.parametrize("make", [make_opencv_rgb16, make_opencv_rgba16, make_tifffile_float],
                         ids=["Rgb16", "Rgba16", "Float"])
def test_bmp_gets_the_reduction_at_the_end(tmp_path, cli, make):
    src = str(tmp_path / ("in.tif" if make is make_tifffile_float else "in.png"))
    make(src)
    out = str(tmp_path / "out.bmp")
    run_cli(cli, *OPTIONS, "-o", out, src)
    own = swirlwarp.read(src, depth=None, alpha=False)
    np.testing.assert_array_equal(read_bmp24(out), to8(swirlwarp.warp(own, "polar-to-rect", **KEYWORDS)))


# --depth 8, a smoothing filter, and 8-bit alpha to a format without alpha
# take the 8-bit RGB picture the file reads as: the bytes of the same run on
# that picture.
TODAYS = [
    ("Depth8Rgba16ToPng", make_opencv_rgba16, "png", ["--depth", "8"], "png"),
    ("Depth8FloatToTiff", make_tifffile_float, "tif", ["--depth", "8"], "tif"),
    ("Depth8RgbaToPng", make_pillow_rgba, "png", ["--depth=8"], "png"),
    ("BoxFilterRgb16ToPng", make_opencv_rgb16, "png", ["-f", "box"], "png"),
    ("RgbaToJpeg", make_pillow_rgba, "png", [], "jpg"),
]


@pytest.mark.parametrize("make,ext,extra,out_ext", [r[1:] for r in TODAYS], ids=[r[0] for r in TODAYS])
def test_8_bit_rgb_runs_give_todays_bytes(tmp_path, cli, make, ext, extra, out_ext):
    src = str(tmp_path / ("in." + ext))
    make(src)
    ppm = str(tmp_path / "in8.ppm")
    # The 24-bit picture, as the reader gives it; a float file's is refused
    # without its samples, and made of them by the reduction.
    eight = to8(swirlwarp.read(src, depth=None)) if make is make_tifffile_float else swirlwarp.read(src)
    write_pnm(ppm, eight)
    out, todays = str(tmp_path / ("out." + out_ext)), str(tmp_path / ("todays." + out_ext))
    run_cli(cli, *OPTIONS, *extra, "-o", out, src)
    run_cli(cli, *OPTIONS, *extra, "-o", todays, ppm)
    check_file(out)
    with open(out, "rb") as a, open(todays, "rb") as b:
        assert a.read() == b.read()


def test_grey_8_bit_stays_grey_in_a_png_and_is_todays_in_a_bmp(tmp_path, cli):
    from PIL import Image
    grey = samples(1, np.uint8)
    src = str(tmp_path / "g.png")
    Image.fromarray(grey, "L").save(src)
    run_cli(cli, *OPTIONS, "-o", str(tmp_path / "g_out.png"), src)
    got = read_png(str(tmp_path / "g_out.png"))
    assert got.ndim == 2
    np.testing.assert_array_equal(got, swirlwarp.warp(grey, "polar-to-rect", **KEYWORDS))

    pgm = str(tmp_path / "g.pgm")
    write_pnm(pgm, grey)
    run_cli(cli, *OPTIONS, "-o", str(tmp_path / "a.bmp"), src)
    run_cli(cli, *OPTIONS, "--depth", "8", "-o", str(tmp_path / "b.bmp"), pgm)
    with open(str(tmp_path / "a.bmp"), "rb") as a, open(str(tmp_path / "b.bmp"), "rb") as b:
        assert a.read() == b.read()


def test_depth_other_than_8_is_a_usage_error(tmp_path, cli):
    for value in ("16", "0", "x", ""):
        done = subprocess.run([cli, "-q", "--depth", value, "x.png"], capture_output=True, text=True)
        assert done.returncode == 2
        assert "invalid depth '%s' for --depth (only 8;" % value in done.stderr
