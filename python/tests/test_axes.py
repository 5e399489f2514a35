"""polar_axes and polar_map: the strip's radii and angles, and where every
output sample is read, against the formulas written out here.

Strip sample (j, i) of an A x B strip: theta = start + 360 (j + 1/2) / A
degrees, rho = r0 + (R - r0) (i + 1/2) / B (log: r0 (R / r0)^((i + 1/2) / B)),
at the disc point (cx - rho sin theta, cy - rho cos theta), cx + ... clockwise;
pixel x covers [x, x + 1), so the point's sample index is x - 1/2.
"""

import importlib.util
import math

import numpy as np
import pytest

import swirlwarp


def resolved(shape, direction, k):
    """The geometry the documentation gives for these keywords."""
    height, width = shape[:2]
    out = k.get("size", (width, height))
    disc, strip = ((width, height), out) if direction == "polar-to-rect" else (out, (width, height))
    if "radius" in k:
        outer = k["radius"]
    elif direction == "polar-to-rect":
        outer = height / 2
    else:
        outer = height if k.get("zoom") else height / 2
    inner = k.get("inner_radius", 0.0)
    if k.get("log") and inner == 0:
        inner = 1.0
    cx, cy = k.get("centre", (disc[0] / 2, disc[1] / 2))
    return dict(disc=disc, strip=strip, outer=outer, inner=inner, cx=cx, cy=cy, start=k.get("start_angle", 0.0),
                clockwise=k.get("clockwise", False), log=k.get("log", False))


def radii_of_rows(g):
    t = (np.arange(g["strip"][1]) + 0.5) / g["strip"][1]
    if g["log"]:
        return g["inner"] * (g["outer"] / g["inner"]) ** t
    return g["inner"] + (g["outer"] - g["inner"]) * t


def angles_of_columns(g):
    return g["start"] + 360.0 * (np.arange(g["strip"][0]) + 0.5) / g["strip"][0]


# (name, input shape, direction, keywords)
GEOMETRIES = [
    ("unroll, defaults", (90, 120), "polar-to-rect", {}),
    ("unroll, size, centre, radii", (90, 120, 3), "polar-to-rect",
     dict(size=(200, 40), centre=(57.25, 49.5), radius=38.0, inner_radius=6.5)),
    ("unroll, log, clockwise, start", (90, 120, 4), "polar-to-rect",
     dict(size=(150, 30), log=True, inner_radius=2.0, clockwise=True, start_angle=-37.5)),
    ("unroll, log, default inner radius", (64, 64), "polar-to-rect", dict(log=True, size=(90, 20))),
    ("wrap, defaults", (40, 180), "rect-to-polar", {}),
    ("wrap, zoom, size", (40, 180, 2), "rect-to-polar", dict(zoom=True, size=(100, 90))),
    ("wrap, log, clockwise, start, centre", (30, 200), "rect-to-polar",
     dict(size=(80, 70), log=True, inner_radius=3.0, radius=33.0, clockwise=True, start_angle=100.0,
          centre=(41.5, 30.25))),
]
IDS = [g[0] for g in GEOMETRIES]


@pytest.mark.parametrize("shape,direction,k", [g[1:] for g in GEOMETRIES], ids=IDS)
def test_polar_axes_are_the_formulas(shape, direction, k):
    g = resolved(shape, direction, k)
    radii, angles = swirlwarp.polar_axes(shape, direction, **k)
    assert radii.dtype == angles.dtype == np.float64
    assert radii.shape == (g["strip"][1],) and angles.shape == (g["strip"][0],)
    np.testing.assert_allclose(radii, radii_of_rows(g), rtol=1e-13)
    np.testing.assert_allclose(angles, angles_of_columns(g), rtol=1e-13)


@pytest.mark.parametrize("shape,direction,k", [g[1:] for g in GEOMETRIES], ids=IDS)
def test_polar_map_is_the_formulas(shape, direction, k):
    g = resolved(shape, direction, k)
    map_x, map_y = swirlwarp.polar_map(shape, direction, **k)
    side = -1.0 if g["clockwise"] else 1.0
    if direction == "polar-to-rect":
        rho = radii_of_rows(g)[:, None]
        theta = np.radians(angles_of_columns(g))[None, :]
        x, y = g["cx"] - side * rho * np.sin(theta), g["cy"] - rho * np.cos(theta)
        outside = ~((x >= 0) & (x < g["disc"][0]) & (y >= 0) & (y < g["disc"][1]))
        expected_x, expected_y = x - 0.5, y - 0.5
    else:
        a, b = g["strip"]
        y, x = np.mgrid[0:g["disc"][1], 0:g["disc"][0]] + 0.5
        dx, dy = x - g["cx"], y - g["cy"]
        rho = np.hypot(dx, dy)
        theta = np.arctan2(-side * dx, -dy) - math.radians(g["start"])
        expected_x = a * np.mod(theta, 2 * np.pi) / (2 * np.pi) - 0.5
        with np.errstate(divide="ignore"):
            t = np.log(rho / g["inner"]) / math.log(g["outer"] / g["inner"]) if g["log"] else \
                (rho - g["inner"]) / (g["outer"] - g["inner"])
        expected_y = b * t - 0.5
        outside = (rho > g["outer"]) | (rho < g["inner"])
        # The column is periodic: u and u - A are the same column.
        expected_x = np.where(expected_x >= a - 0.5, expected_x - a, expected_x)
    assert map_x.dtype == map_y.dtype == np.float32
    assert map_x.shape == map_y.shape == (k.get("size", shape[1::-1])[1], k.get("size", shape[1::-1])[0])
    assert outside.any() or direction == "polar-to-rect"
    np.testing.assert_array_equal(np.isnan(map_x), outside)
    np.testing.assert_array_equal(np.isnan(map_y), outside)
    inside = ~outside
    x_error = np.abs(map_x[inside] - expected_x[inside])
    if direction == "rect-to-polar":
        x_error = np.minimum(x_error, g["strip"][0] - x_error)
    assert x_error.max() < 2e-4 * max(g["disc"] + g["strip"])
    np.testing.assert_allclose(map_y[inside], expected_y[inside], atol=2e-4 * max(g["disc"] + g["strip"]))


def test_polar_map_is_the_same_for_any_number_of_threads():
    maps = [swirlwarp.polar_map((700, 900), d, size=s, threads=t)
            for d, s in (("polar-to-rect", (1000, 300)), ("rect-to-polar", (800, 800))) for t in (1, 3, None)]
    for first, other in [(maps[0], maps[1]), (maps[0], maps[2]), (maps[3], maps[4]), (maps[3], maps[5])]:
        for m, n in zip(first, other):
            assert m.tobytes() == n.tobytes()


# (name, call, error, words)
BAD_CALLS = [
    ("shape of one number", lambda: swirlwarp.polar_axes((5,), "polar-to-rect"), ValueError, "shape"),
    ("shape of four numbers", lambda: swirlwarp.polar_map((5, 5, 3, 1), "polar-to-rect"), ValueError, "shape"),
    ("shape not a sequence", lambda: swirlwarp.polar_map(5, "polar-to-rect"), ValueError, "shape"),
    ("empty shape", lambda: swirlwarp.polar_axes((0, 5), "polar-to-rect"), ValueError, "shape"),
    ("unknown direction", lambda: swirlwarp.polar_axes((5, 5), "sideways"), ValueError, "direction"),
    ("inner radius past the default radius", lambda: swirlwarp.polar_map((20, 20), "polar-to-rect",
                                                                         inner_radius=12.0), ValueError, "12"),
    ("bad keyword value", lambda: swirlwarp.polar_axes((5, 5), "polar-to-rect", size=(0, 3)), ValueError, "size"),
]


@pytest.mark.parametrize("call,error,words", [b[1:] for b in BAD_CALLS], ids=[b[0] for b in BAD_CALLS])
def test_bad_calls(call, error, words):
    with pytest.raises(error) as caught:
        call()
    assert words in str(caught.value)


def smooth_picture(height, width, channels=3):
    y, x = np.mgrid[0:height, 0:width] + 0.5
    planes = [128 + 60 * np.sin(2 * np.pi * (x / width * (c + 1) + y / height * (2 - c) / 2) + c) for c in range(channels)]
    return np.rint(np.dstack(planes)).astype(np.uint8)


@pytest.mark.skipif(importlib.util.find_spec("cv2") is None, reason="needs OpenCV (python3-opencv)")
@pytest.mark.parametrize("direction,shape,k", [
    ("polar-to-rect", (200, 260), dict(size=(720, 90), radius=90.0, inner_radius=5.0)),
    ("polar-to-rect", (200, 260), dict(size=(500, 80), radius=95.0, centre=(131.3, 97.8), log=True, inner_radius=4.0,
                                       clockwise=True, start_angle=20.0)),
    ("rect-to-polar", (90, 720), dict(size=(240, 240), radius=110.0, inner_radius=10.0)),
], ids=["unroll", "unroll log clockwise", "wrap"])
def test_cv2_remap_with_the_map_is_the_linear_sampler(direction, shape, k):
    import cv2

    a = smooth_picture(*shape)
    map_x, map_y = swirlwarp.polar_map(a.shape, direction, **k)
    ours = swirlwarp.warp(a, direction, sampler="linear", **k).astype(int)
    theirs = cv2.remap(a, map_x, map_y, cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT).astype(int)
    # Away from the rim (the picture's sides, the ring's edges) and the seam,
    # where the engine repeats rows and reads across the seam.
    height, width = shape
    away = ~np.isnan(map_x) & (map_x >= 1) & (map_x <= width - 2) & (map_y >= 1) & (map_y <= height - 2)
    assert away.mean() > 0.5
    assert np.abs(ours - theirs)[away].max() <= 1
    # Where the map has no source point, both give the fill, 0.
    assert (ours[np.isnan(map_x)] == 0).all() and (theirs[np.isnan(map_x)] == 0).all()


@pytest.mark.parametrize("sampler", ["nearest", "linear", "cubic", "best"])
@pytest.mark.parametrize("shape,direction,k", [g[1:] for g in GEOMETRIES], ids=IDS)
def test_the_map_is_nan_exactly_where_warp_gives_the_fill(shape, direction, k, sampler):
    a = np.full(shape, 5.0)
    got = swirlwarp.warp(a, direction, sampler=sampler, fill=-1.0, **k)
    map_x, _ = swirlwarp.polar_map(shape, direction, **k)
    filled = (got == -1.0).all(axis=-1) if got.ndim == 3 else got == -1.0
    np.testing.assert_array_equal(filled, np.isnan(map_x))
    assert np.abs(got[~filled] - 5.0).max() < 1e-9
