"""read and write at the file's own depth and with alpha: depth=None keeps
the samples' type, alpha=True the alpha channel, depth=8 asks for the
reductions; the defaults give the 8-bit RGB arrays read always gave."""

import os

import numpy as np
import pytest

import swirlwarp


def ramp(height, width, channels, dtype, seed):
    """Samples of every part of the type's range, different in each channel."""
    rng = np.random.default_rng(seed)
    shape = (height, width) if channels == 1 else (height, width, channels)
    if np.dtype(dtype).kind == "f":
        return rng.random(shape).astype(dtype)
    top = np.iinfo(dtype).max
    a = rng.integers(0, top, size=shape, endpoint=True).astype(dtype)
    a.flat[0], a.flat[1] = 0, top
    return a


def reduce16(a):
    """16 bits to 8 as the readers reduce: (v * 255 + 32767) // 65535."""
    return ((a.astype(np.uint32) * 255 + 32767) // 65535).astype(np.uint8)


def reduce8(a):
    """Any samples to 8 bits by the explicit reductions: floats clamped to
    [0, 1], scaled and rounded half up."""
    if a.dtype == np.uint16:
        return reduce16(a)
    if a.dtype.kind == "f":
        return np.floor(np.clip(a.astype(np.float64), 0, 1) * 255 + 0.5).astype(np.uint8)
    return a


def as_rgb(a):
    """A picture of any channels as today's (H, W, 3): grey widened, alpha dropped."""
    if a.ndim == 2:
        a = a[:, :, None]
    if a.shape[2] in (2, 4):
        a = a[:, :, :-1]
    return np.repeat(a, 3, axis=2) if a.shape[2] == 1 else a


# (name, file name, array written by the module, read keywords): read back equal.
ROUND_TRIPS = [
    ("16-bit RGB PNG", "a.png", ramp(9, 13, 3, np.uint16, 1), {"depth": None}),
    ("16-bit grey PNG", "a.png", ramp(9, 13, 1, np.uint16, 2), {"depth": None}),
    ("16-bit grey and alpha PNG", "a.png", ramp(9, 13, 2, np.uint16, 3), {"depth": None, "alpha": True}),
    ("16-bit RGBA PNG", "a.png", ramp(9, 13, 4, np.uint16, 4), {"depth": None, "alpha": True}),
    ("8-bit RGBA PNG", "a.png", ramp(9, 13, 4, np.uint8, 5), {"alpha": True}),
    ("float32 RGB TIFF", "a.tif", ramp(9, 13, 3, np.float32, 6), {"depth": None}),
    ("float32 RGBA TIFF", "a.tiff", ramp(9, 13, 4, np.float32, 7), {"depth": None, "alpha": True}),
    ("16-bit RGB TIFF", "a.tif", ramp(9, 13, 3, np.uint16, 8), {"depth": None}),
    ("16-bit PNG from a strided array", "a.png", ramp(9, 26, 3, np.uint16, 9)[:, ::2, ::-1], {"depth": None}),
]


@pytest.mark.parametrize("name,a,keywords", [(r[1], r[2], r[3]) for r in ROUND_TRIPS], ids=[r[0] for r in ROUND_TRIPS])
def test_written_and_read_back_equal(tmp_path, name, a, keywords):
    path = os.path.join(tmp_path, name)
    swirlwarp.write(path, a)
    back = swirlwarp.read(path, **keywords)
    assert back.dtype == a.dtype and back.shape == a.shape
    np.testing.assert_array_equal(back, a)
    # depth=8 gives the reduction of what was written, channels kept; the
    # defaults, today's 8-bit RGB (today's reader refuses float TIFF).
    reduced = reduce8(a)
    np.testing.assert_array_equal(swirlwarp.read(path, depth=8, alpha=True), reduced)
    if a.dtype.kind != "f":
        today = swirlwarp.read(path)
        assert today.dtype == np.uint8 and today.flags.c_contiguous
        np.testing.assert_array_equal(today, as_rgb(reduced))


def test_alpha_kept_when_asked_and_dropped_by_default(tmp_path):
    cv2 = pytest.importorskip("cv2")
    bgra = ramp(11, 7, 4, np.uint8, 10)
    bgra[0, :, 3] = 0  # wholly transparent pixels keep their colour: alpha is straight
    path = os.path.join(tmp_path, "logo.png")
    assert cv2.imwrite(path, bgra)
    rgba = bgra[:, :, [2, 1, 0, 3]]
    kept = swirlwarp.read(path, alpha=True)
    assert kept.dtype == np.uint8 and kept.shape == (11, 7, 4)
    np.testing.assert_array_equal(kept, rgba)
    np.testing.assert_array_equal(swirlwarp.read(path), rgba[:, :, :3])
    np.testing.assert_array_equal(swirlwarp.read(path, depth=None), rgba[:, :, :3])


def test_depth_8_of_a_16_bit_file_is_todays_read(tmp_path):
    a = ramp(10, 12, 4, np.uint16, 11)
    path = os.path.join(tmp_path, "deep.png")
    swirlwarp.write(path, a)
    today = swirlwarp.read(path)
    np.testing.assert_array_equal(swirlwarp.read(path, depth=8, alpha=True)[:, :, :3], today)
    np.testing.assert_array_equal(swirlwarp.read(path, depth=8, alpha=True), reduce16(a))


def test_16_bit_and_float_files_of_peers_read_at_their_depth(tmp_path):
    cv2 = pytest.importorskip("cv2")
    tifffile = pytest.importorskip("tifffile")
    bgr = ramp(8, 9, 3, np.uint16, 12)
    png = os.path.join(tmp_path, "peer.png")
    assert cv2.imwrite(png, bgr)
    np.testing.assert_array_equal(swirlwarp.read(png, depth=None), cv2.imread(png, cv2.IMREAD_UNCHANGED)[:, :, ::-1])
    f = ramp(8, 9, 3, np.float32, 13)
    tif = os.path.join(tmp_path, "peer.tif")
    tifffile.imwrite(tif, f, photometric="rgb")
    back = swirlwarp.read(tif, depth=None)
    assert back.dtype == np.float32
    np.testing.assert_array_equal(back, f)
    # and what the module writes, the peers read as written
    ours = os.path.join(tmp_path, "ours.tif")
    swirlwarp.write(ours, f)
    np.testing.assert_array_equal(tifffile.imread(ours), f)
    np.testing.assert_array_equal(cv2.imread(ours, cv2.IMREAD_UNCHANGED)[:, :, ::-1], f)


# (name, file name, array, the words of the ValueError)
REFUSED = [
    ("float32 to BMP", "a.bmp", np.zeros((4, 5, 3), np.float32), "BMP holds uint8 samples, not float32"),
    ("float64 to BMP", "a.bmp", np.zeros((4, 5), np.float64), "BMP holds uint8 samples, not float64"),
    ("uint16 to JPEG", "a.jpg", np.zeros((4, 5, 3), np.uint16), "JPEG holds uint8 samples, not uint16"),
    ("float32 to PNG", "a.png", np.zeros((4, 5, 3), np.float32), "PNG holds uint8 or uint16 samples"),
    ("RGBA to JPEG", "a.jpg", np.zeros((4, 5, 4), np.uint8), "JPEG holds"),
]


@pytest.mark.parametrize("name,a,words", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_layouts_a_format_does_not_hold_are_refused(tmp_path, name, a, words):
    with pytest.raises(ValueError) as caught:
        swirlwarp.write(os.path.join(tmp_path, name), a)
    assert words in str(caught.value)
    assert os.listdir(tmp_path) == []


# (name, file name, array): depth=8 writes the very file of the array reduced by hand.
REDUCED = [
    ("uint16 to JPEG", "a.jpg", ramp(12, 16, 3, np.uint16, 14)),
    ("uint16 RGBA to BMP", "a.bmp", ramp(12, 16, 4, np.uint16, 15)),
    ("float32 grey to BMP", "a.bmp", ramp(12, 16, 1, np.float32, 16)),
    ("uint16 RGBA to PNG", "a.png", ramp(12, 16, 4, np.uint16, 17)),
]


@pytest.mark.parametrize("name,a", [r[1:] for r in REDUCED], ids=[r[0] for r in REDUCED])
def test_depth_8_writes_the_reduction(tmp_path, name, a):
    path = os.path.join(tmp_path, name)
    swirlwarp.write(path, a, depth=8)
    reduced = reduce8(a)
    if not name.endswith(".png"):
        reduced = as_rgb(reduced)
    by_hand = os.path.join(tmp_path, "by_hand" + os.path.splitext(name)[1])
    swirlwarp.write(by_hand, reduced)
    assert open(path, "rb").read() == open(by_hand, "rb").read()


def test_one_channel_of_8_bits_is_written_as_grey_always_was(tmp_path):
    grey = ramp(5, 6, 1, np.uint8, 18)
    for extension in ("bmp", "png"):
        flat, channel = (os.path.join(tmp_path, name + "." + extension) for name in ("flat", "channel"))
        swirlwarp.write(flat, grey)
        swirlwarp.write(channel, grey[:, :, None])
        assert open(flat, "rb").read() == open(channel, "rb").read()
        np.testing.assert_array_equal(swirlwarp.read(flat), np.repeat(grey[:, :, None], 3, axis=2))


@pytest.mark.parametrize("depth", [16, 8.0, True, "8"])
def test_depth_is_8_or_none(tmp_path, depth):
    path = os.path.join(tmp_path, "a.png")
    swirlwarp.write(path, np.zeros((2, 2, 3), np.uint8))
    with pytest.raises(ValueError, match="depth"):
        swirlwarp.read(path, depth=depth)
    with pytest.raises(ValueError, match="depth"):
        swirlwarp.write(path, np.zeros((2, 2, 3), np.uint16), depth=depth)
