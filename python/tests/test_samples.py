"""warp on every sample an array holds: 8 and 16-bit, float, grey to RGBA,
masks, NaN and the fill; the dtype and shape kept, the errors named."""

import math

import numpy as np
import pytest

import swirlwarp

SAMPLERS = ["nearest", "linear", "cubic", "best"]
# (name, dtype, the top of its range)
DTYPES = [("uint8", np.uint8, 255), ("uint16", np.uint16, 65535), ("float32", np.float32, 1.0),
          ("float64", np.float64, 1.0)]
# (name, channel axis of the shape: () for (H, W))
LAYOUTS = [("grey (H, W)", ()), ("grey (H, W, 1)", (1,)), ("grey + alpha", (2,)), ("RGB", (3,)), ("RGBA", (4,))]
DIRECTIONS = ["polar-to-rect", "rect-to-polar"]


def smooth(height, width, channels, top, dtype, seed=0):
    """Low sinusoids from 10% to 90% of the range, different in each channel."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width] + 0.5
    planes = []
    for _ in range(max(channels, 1)):
        v = np.full((height, width), 0.5)
        for _ in range(2):
            fx, fy, phase = rng.uniform(0.5, 2.0), rng.uniform(0.5, 2.0), rng.uniform(0, 2 * np.pi)
            v += 0.2 * np.sin(2 * np.pi * (fx * x / width + fy * y / height) + phase)
        planes.append(v * top)
    a = np.dstack(planes) if channels else planes[0]
    return (np.rint(a) if np.dtype(dtype).kind == "u" else a).astype(dtype)


def same(a, b):
    """Equal samples, NaN where NaN."""
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.mark.parametrize("direction", DIRECTIONS)
@pytest.mark.parametrize("layout", LAYOUTS, ids=[l[0] for l in LAYOUTS])
@pytest.mark.parametrize("dtype", DTYPES, ids=[d[0] for d in DTYPES])
def test_dtype_and_shape_are_kept(dtype, layout, direction):
    _, kind, top = dtype
    a = smooth(30, 41, layout[1][0] if layout[1] else 0, top, kind)
    got = swirlwarp.warp(a, direction, size=(37, 23))
    assert got.dtype == a.dtype
    assert got.shape == (23, 37) + layout[1]
    assert got.flags.c_contiguous and got.flags.writeable and not np.shares_memory(got, a)


@pytest.mark.parametrize("sampler", SAMPLERS)
@pytest.mark.parametrize("layout", LAYOUTS, ids=[l[0] for l in LAYOUTS])
@pytest.mark.parametrize("dtype", DTYPES, ids=[d[0] for d in DTYPES])
def test_a_constant_picture_stays_constant_inside_the_disc(dtype, layout, sampler):
    _, kind, top = dtype
    channels = layout[1][0] if layout[1] else 1
    levels = [0.3, 0.8, 0.55, 0.6][:channels]  # the last, alpha when there is one, partly opaque
    if kind == np.uint8 or kind == np.uint16:
        value = np.array([round(level * top) for level in levels], kind)
    else:
        value = np.array(levels, kind)
    disc = np.empty((48, 64) + layout[1], kind)
    disc[...] = value if layout[1] else value[0]
    tolerance = 0 if np.dtype(kind).kind == "u" else 1e-4 * top
    strip = swirlwarp.warp(disc, "polar-to-rect", sampler=sampler, size=(150, 24))
    assert np.abs(strip.astype(float) - disc[0, 0].astype(float)).max() <= tolerance
    back = swirlwarp.warp(strip, "rect-to-polar", sampler=sampler, size=(64, 48), radius=24.0)
    y, x = np.mgrid[0:48, 0:64] + 0.5
    rho = np.hypot(x - 32, y - 24)
    assert np.abs(back[rho <= 23].astype(float) - disc[0, 0].astype(float)).max() <= tolerance
    fill = 0 if np.dtype(kind).kind == "u" else np.nan
    np.testing.assert_array_equal(back[rho > 24.5], np.full_like(back[rho > 24.5], fill))


def test_a_16_bit_ramp_keeps_its_levels_and_is_257_times_the_8_bit_result():
    y, x = np.mgrid[0:300, 0:400]
    ramp16 = np.rint(65535 * (0.6 * x / 399 + 0.4 * y / 299)).astype(np.uint16)
    ramp8 = np.rint(ramp16 / 257).astype(np.uint8)
    k = dict(sampler="linear", size=(720, 150))
    got16 = swirlwarp.warp(ramp16, "polar-to-rect", **k)
    got8 = swirlwarp.warp(ramp8, "polar-to-rect", **k)
    assert len(np.unique(got16)) > 256 * 20
    assert len(np.unique(got8)) <= 256
    assert np.abs(got16.astype(int) - 257 * got8.astype(int)).max() <= 257


def bilinear(picture, x, y, periodic_x):
    """A float64 reference of the linear sampler at sample indices (x, y):
    rows (and columns, unless periodic) beyond a side repeat the last."""
    height, width = picture.shape[:2]
    x0, y0 = np.floor(x), np.floor(y)
    fx, fy = (x - x0)[..., None], (y - y0)[..., None]
    x0, y0 = x0.astype(int), y0.astype(int)

    def at(xs, ys):
        xs = np.mod(xs, width) if periodic_x else np.clip(xs, 0, width - 1)
        return picture[np.clip(ys, 0, height - 1), xs].astype(np.float64)

    top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx
    bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx
    return top * (1 - fy) + bottom * fy


# (name, direction, input shape, keywords)
REFERENCE_CASES = [
    ("unroll", "polar-to-rect", (120, 150), dict(size=(400, 70))),
    ("unroll past the sides", "polar-to-rect", (120, 150), dict(size=(300, 50), radius=80.0, centre=(70.5, 61.0))),
    ("unroll log clockwise", "polar-to-rect", (120, 150), dict(size=(300, 50), log=True, inner_radius=3.0,
                                                               clockwise=True, start_angle=15.0)),
    ("wrap", "rect-to-polar", (60, 360), dict(size=(150, 150), inner_radius=8.0)),
]


@pytest.mark.parametrize("dtype", [np.float32, np.float64], ids=["float32", "float64"])
@pytest.mark.parametrize("direction,shape,k", [c[1:] for c in REFERENCE_CASES], ids=[c[0] for c in REFERENCE_CASES])
def test_float_linear_results_are_the_float64_reference_on_the_map(direction, shape, k, dtype):
    a = smooth(*shape, 3, 1000.0, dtype, seed=4)
    got = swirlwarp.warp(a, direction, sampler="linear", **k)
    map_x, map_y = swirlwarp.polar_map(a.shape, direction, **k)
    missing = np.isnan(map_x)
    expected = bilinear(a, np.nan_to_num(map_x.astype(np.float64)), np.nan_to_num(map_y.astype(np.float64)),
                        periodic_x=direction == "rect-to-polar")
    assert np.isnan(got[missing]).all()
    # The map is float32: its rounding moves a point by 1e-5 pixels at most.
    assert np.abs(got[~missing] - expected[~missing]).max() <= 1e-4 * 1000


@pytest.mark.parametrize("sampler", ["linear", "cubic", "best"])
@pytest.mark.parametrize("dtype", [("uint8", np.uint8, 255), ("float32", np.float32, 1.0)], ids=["uint8", "float32"])
def test_a_red_logo_keeps_red_edges(dtype, sampler):
    _, kind, top = dtype
    y, x = np.mgrid[0:80, 0:80] + 0.5
    logo = np.zeros((80, 80, 4), kind)  # transparent black around
    logo[np.hypot(x - 40, y - 28) < 14] = (top, 0, 0, top)
    strip = swirlwarp.warp(logo, "polar-to-rect", sampler=sampler, size=(300, 40))
    alpha = strip[..., 3].astype(float)
    edge = (alpha > 0.02 * top) & (alpha < 0.98 * top)
    assert edge.sum() > 50
    tolerance = 1 if kind == np.uint8 else 1e-4
    # Red, not darker, wherever it shows (a float alpha of a millionth of the
    # top is taken for none: the ringing of cubic kernels about 0).
    seen = alpha > 1e-5 * top
    assert np.abs(strip[..., 0][seen].astype(float) - top).max() <= tolerance
    assert np.abs(strip[..., 1:3][seen].astype(float)).max() <= tolerance
    assert (strip[..., :3][alpha == 0] == 0).all()  # no colour where nothing is seen


# How far a sampler reads from its point, in pixels, with margin.
REACH = {"nearest": 1, "linear": 2, "cubic": 3, "best": 8}


# (name, dtype, the top of its range, how the half is missing); integers hold no NaN.
MISSING = [("uint16 mask", np.uint16, 65535, "mask"), ("uint16 masked array", np.uint16, 65535, "masked array"),
           ("float64 mask", np.float64, 1.0, "mask"), ("float64 NaN", np.float64, 1.0, "NaN"),
           ("float64 masked array", np.float64, 1.0, "masked array")]


@pytest.mark.parametrize("sampler", SAMPLERS)
@pytest.mark.parametrize("kind,top,how", [m[1:] for m in MISSING], ids=[m[0] for m in MISSING])
def test_a_missing_half_leaves_the_other_half_as_it_was(kind, top, how, sampler):
    a = smooth(100, 100, 3, top, kind, seed=7)
    missing = np.zeros((100, 100), bool)
    missing[:, :50] = True
    k = dict(sampler=sampler, size=(628, 50), fill=top / 4)  # 2 pi R columns: no minifying along the arc
    if how == "mask":
        got = swirlwarp.warp(a, "polar-to-rect", mask=missing, **k)
    elif how == "NaN":
        holed = a.copy()
        holed[missing] = np.nan
        got = swirlwarp.warp(holed, "polar-to-rect", **k)
    else:
        got = swirlwarp.warp(np.ma.masked_array(a, np.repeat(missing[..., None], 3, axis=2)), "polar-to-rect", **k)
    whole = swirlwarp.warp(a, "polar-to-rect", **k)
    map_x, _ = swirlwarp.polar_map(a.shape, "polar-to-rect", size=k["size"])
    far = map_x > 49.5 + REACH[sampler]
    deep = map_x < 49.5 - REACH[sampler]
    assert far.sum() > 1000 and deep.sum() > 1000
    tolerance = 1e-3 * top if sampler == "best" else (1 if kind == np.uint16 else 1e-9)
    assert np.abs(got[far].astype(float) - whole[far].astype(float)).max() <= tolerance
    expected_fill = round(top / 4) if kind == np.uint16 else top / 4
    assert (got[deep] == expected_fill).all()


def test_the_fill_is_0_for_integers_and_nan_for_floats_by_default():
    for kind, fill in ((np.uint8, 0), (np.uint16, 0), (np.float32, np.nan), (np.float64, np.nan)):
        a = np.ones((20, 20, 2), kind)
        mask = np.ones((20, 20), bool)
        got = swirlwarp.warp(a, "polar-to-rect", mask=mask)
        np.testing.assert_array_equal(got, np.full_like(got, fill))
        outside = swirlwarp.warp(a, "rect-to-polar", size=(50, 50))[0, 0]  # a corner, outside the disc
        np.testing.assert_array_equal(outside, np.full_like(outside, fill))


@pytest.mark.parametrize("kind,fill,expected", [
    (np.uint8, 300, 255), (np.uint8, -4, 0), (np.uint8, 7.5, 8), (np.uint16, 70000.0, 65535),
    (np.float32, -1e30, -1e30), (np.float64, math.inf, math.inf), (np.float32, 0.25, 0.25),
], ids=["uint8 above", "uint8 below", "uint8 half up", "uint16 above", "float32 any", "float64 inf", "float32"])
def test_the_fill_is_rounded_and_clamped_for_integers_only(kind, fill, expected):
    got = swirlwarp.warp(np.zeros((10, 10), kind), "rect-to-polar", size=(30, 30), fill=fill)
    assert got[0, 0] == np.array(expected, kind)


def test_a_masked_arrays_mask_is_its_pixels_with_any_channel_masked():
    a = smooth(60, 60, 3, 1.0, np.float32, seed=9)
    channel_mask = np.zeros(a.shape, bool)
    channel_mask[10:30, 5:25, 1] = True  # one channel of some pixels
    pixel_mask = channel_mask.any(axis=2)
    got = swirlwarp.warp(np.ma.masked_array(a, channel_mask), "polar-to-rect", sampler="cubic")
    assert same(got, swirlwarp.warp(a, "polar-to-rect", sampler="cubic", mask=pixel_mask))
    assert not same(got, swirlwarp.warp(a, "polar-to-rect", sampler="cubic"))
    grey = np.ma.masked_array(a[..., 0], pixel_mask)
    assert same(swirlwarp.warp(grey, "polar-to-rect"), swirlwarp.warp(a[..., 0], "polar-to-rect", mask=pixel_mask))


@pytest.mark.parametrize("kind", [np.uint8, np.uint16, np.float32, np.float64], ids=lambda k: np.dtype(k).name)
@pytest.mark.parametrize("sampler", SAMPLERS)
def test_the_thread_count_does_not_change_a_sample(kind, sampler):
    a = smooth(300, 420, 4, 200, kind, seed=3)
    mask = np.zeros(a.shape[:2], bool)
    mask[100:180, 40:300] = True
    for direction, size in (("polar-to-rect", (900, 160)), ("rect-to-polar", (500, 400))):
        results = []
        for threads in (1, 2, 7, None):
            swirlwarp._clear_caches()  # the maps too are made afresh with this count
            results.append(swirlwarp.warp(a, direction, sampler=sampler, size=size, mask=mask, threads=threads))
        assert all(same(r, results[0]) for r in results[1:]), direction


@pytest.mark.parametrize("view", [
    ("every other column", lambda a: a[:, ::2]),
    ("upside down", lambda a: a[::-1]),
    ("transposed", lambda a: a.transpose(1, 0, 2)),
    ("channels reversed", lambda a: a[:, :, ::-1]),
    ("fortran order", np.asfortranarray),
    ("big-endian", lambda a: a.astype(a.dtype.newbyteorder(">"))),
    ("one channel of four", lambda a: a[:, :, 2]),
], ids=lambda v: v[0])
@pytest.mark.parametrize("kind", [np.uint16, np.float32], ids=["uint16", "float32"])
def test_a_view_warps_as_its_copy(kind, view):
    v = view[1](smooth(40, 56, 4, 60000, kind, seed=5))
    got = swirlwarp.warp(v, "polar-to-rect", sampler="cubic", size=(90, 30))
    assert same(got, swirlwarp.warp(np.ascontiguousarray(v, v.dtype.newbyteorder("=")), "polar-to-rect",
                                    sampler="cubic", size=(90, 30)))
    assert got.dtype.isnative


# (name, array, error, words the message holds)
BAD_ARRAYS = [
    ("int8", np.zeros((4, 4), np.int8), TypeError, "dtype int8"),
    ("int16", np.zeros((4, 4, 3), np.int16), TypeError, "dtype int16"),
    ("int32", np.zeros((4, 4), np.int32), TypeError, "dtype int32"),
    ("uint32", np.zeros((4, 4), np.uint32), TypeError, "dtype uint32"),
    ("bool", np.zeros((4, 4), bool), TypeError, "dtype bool"),
    ("float16", np.zeros((4, 4, 4), np.float16), TypeError, "dtype float16"),
    ("complex64", np.zeros((4, 4), np.complex64), TypeError, "dtype complex64"),
    ("list of ints", [[1, 2], [3, 4]], TypeError, "dtype int64"),
    ("none", None, TypeError, "dtype object"),
    ("five channels", np.zeros((4, 4, 5), np.uint16), ValueError, "(4, 4, 5)"),
    ("no channels", np.zeros((4, 4, 0), np.float32), ValueError, "(4, 4, 0)"),
    ("one dimension", np.zeros(12, np.float32), ValueError, "(12,)"),
    ("four dimensions", np.zeros((2, 2, 2, 3), np.uint8), ValueError, "(2, 2, 2, 3)"),
    ("no rows", np.zeros((0, 5), np.float64), ValueError, "empty"),
    ("over the cap", np.lib.stride_tricks.as_strided(np.zeros(1, np.uint16), (1 << 14, (1 << 14) + 1), (0, 0)),
     ValueError, "2^28"),
]


@pytest.mark.parametrize("argument,error,words", [b[1:] for b in BAD_ARRAYS], ids=[b[0] for b in BAD_ARRAYS])
def test_bad_arrays(argument, error, words):
    with pytest.raises(error) as caught:
        swirlwarp.warp(argument, "polar-to-rect")
    assert words in str(caught.value)


def test_the_exact_engine_still_takes_uint8_grey_and_rgb_only():
    for a in (np.zeros((4, 4), np.uint16), np.zeros((4, 4, 3), np.float32)):
        with pytest.raises(TypeError, match="uint8"):
            swirlwarp.polar_to_rect(a)
    with pytest.raises(ValueError):
        swirlwarp.rect_to_polar(np.zeros((4, 4, 4), np.uint8))


A = np.zeros((6, 8, 3), np.float32)
RGBA8 = np.zeros((6, 8, 4), np.uint8)

# (name, call, error, words the message holds)
BAD_SAMPLE_KEYWORDS = [
    ("mask of uint8", lambda: swirlwarp.warp(A, "polar-to-rect", mask=np.zeros((6, 8), np.uint8)), TypeError,
     "mask must be an array of bool"),
    ("mask of another shape", lambda: swirlwarp.warp(A, "polar-to-rect", mask=np.zeros((8, 6), bool)), ValueError,
     "(6, 8)"),
    ("mask of every channel", lambda: swirlwarp.warp(A, "polar-to-rect", mask=np.zeros((6, 8, 3), bool)), ValueError,
     "(6, 8, 3)"),
    ("masked array and mask", lambda: swirlwarp.warp(np.ma.masked_array(A), "polar-to-rect",
                                                     mask=np.zeros((6, 8), bool)), ValueError, "mask given twice"),
    ("fill not a number", lambda: swirlwarp.warp(A, "polar-to-rect", fill="black"), ValueError, "fill"),
    ("fill a bool", lambda: swirlwarp.warp(A, "polar-to-rect", fill=True), ValueError, "fill"),
    ("NaN fill for integers", lambda: swirlwarp.warp(RGBA8, "polar-to-rect", fill=math.nan), ValueError,
     "fill must be finite for uint8"),
    ("filter on uint16", lambda: swirlwarp.warp(np.zeros((6, 8), np.uint16), "polar-to-rect", filter="box"),
     ValueError, "uint8 samples, not on uint16"),
    ("filter on float32", lambda: swirlwarp.warp(A, "rect-to-polar", filter="bilinear"), ValueError, "float32"),
    ("filter with alpha", lambda: swirlwarp.warp(RGBA8, "polar-to-rect", filter="box"), ValueError, "alpha"),
    ("filter with grey and alpha", lambda: swirlwarp.warp(RGBA8[..., :2], "polar-to-rect", filter="box"), ValueError,
     "alpha"),
]


@pytest.mark.parametrize("call,error,words", [b[1:] for b in BAD_SAMPLE_KEYWORDS],
                         ids=[b[0] for b in BAD_SAMPLE_KEYWORDS])
def test_bad_sample_keywords(call, error, words):
    with pytest.raises(error) as caught:
        call()
    assert words in str(caught.value)


def test_the_filter_runs_on_a_masked_8_bit_result():
    a = smooth(50, 60, 3, 255, np.uint8, seed=2)
    mask = np.zeros((50, 60), bool)
    mask[:20] = True
    plain = swirlwarp.warp(a, "polar-to-rect", mask=mask, fill=200)
    boxed = swirlwarp.warp(a, "polar-to-rect", mask=mask, fill=200, filter="box")
    assert not np.array_equal(plain, boxed)
    # The box filter: the mean of the pixel and its four neighbours (the pixel itself past a side).
    p = np.pad(plain.astype(int), ((1, 1), (1, 1), (0, 0)), mode="edge")
    mean = (p[1:-1, 1:-1] + p[:-2, 1:-1] + p[2:, 1:-1] + p[1:-1, :-2] + p[1:-1, 2:]) / 5
    assert np.abs(boxed[1:-1, 1:-1] - mean[1:-1, 1:-1]).max() <= 1
