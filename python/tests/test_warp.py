"""The general engine through the module: by its properties, and against the CLI.

Geometry: an A x B strip's sample (j, i) stands for the angle
theta = start + 2 pi (j + 1/2) / A from straight up and the radius
rho = r0 + (R - r0) (i + 1/2) / B (log: r0 (R / r0)^((i + 1/2) / B)), at the
point (cx - rho sin theta, cy - rho cos theta), or cx + ... clockwise; a disc
picture's pixel (x, y) covers [x, x + 1) x [y, y + 1).
"""

import math
import threading

import numpy as np
import pytest

import swirlwarp
from conftest import detailed, read_bmp24, run_cli, write_pnm

SAMPLERS = ["nearest", "linear", "cubic", "best"]


def strip_points(a, b, cx, cy, outer, inner=0.0, start=0.0, clockwise=False, log=False):
    """The disc point (x, y) of every strip sample, as two (B, A) arrays."""
    i, j = np.mgrid[0:b, 0:a]
    theta = np.radians(start) + 2 * np.pi * (j + 0.5) / a
    if log:
        rho = inner * (outer / inner) ** ((i + 0.5) / b)
    else:
        rho = inner + (outer - inner) * (i + 0.5) / b
    sign = 1 if clockwise else -1
    return cx + sign * rho * np.sin(theta), cy - rho * np.cos(theta)


def ramp(width, height):
    """R = 2x, G = 2y, B = 128: a picture of its own coordinates."""
    y, x = np.mgrid[0:height, 0:width]
    return np.dstack([2 * x, 2 * y, np.full_like(x, 128)]).astype(np.uint8)


def smooth(width, height, seed=0):
    """A sum of low-frequency sinusoids, different in each channel."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width] + 0.5
    channels = []
    for _ in range(3):
        v = np.full((height, width), 128.0)
        for _ in range(3):
            fx, fy, phase = rng.uniform(0.5, 2.0), rng.uniform(0.5, 2.0), rng.uniform(0, 2 * np.pi)
            v += 30 * np.sin(2 * np.pi * (fx * x / width + fy * y / height) + phase)
        channels.append(v)
    return np.clip(np.rint(np.dstack(channels)), 0, 255).astype(np.uint8)


def radii_of(width, height, cx, cy):
    y, x = np.mgrid[0:height, 0:width] + 0.5
    return np.hypot(x - cx, y - cy)


@pytest.mark.parametrize("sampler", SAMPLERS)
def test_one_colour_in_the_same_colour_out(sampler):
    colour = (37, 201, 90)
    disc = np.empty((90, 120, 3), np.uint8)
    disc[:] = colour
    strip = swirlwarp.warp(disc, "polar-to-rect", sampler=sampler, size=(200, 60))
    assert (strip == colour).all()
    back = swirlwarp.warp(strip, "rect-to-polar", sampler=sampler, size=(120, 90), radius=45)
    inside = radii_of(120, 90, 60, 45) <= 45
    assert (back[inside] == colour).all()
    assert (back[~inside] == 0).all()


@pytest.mark.parametrize("sampler", SAMPLERS)
@pytest.mark.parametrize("controls", [
    ("defaults", {}),
    ("centre and radii", {"centre": (57.25, 49.5), "radius": 38.0, "inner_radius": 6.5}),
    ("start angle, clockwise", {"start_angle": 33.0, "clockwise": True, "radius": 40.0}),
    ("log", {"log": True, "inner_radius": 3.0, "radius": 40.0}),
], ids=lambda c: c[0])
def test_unrolling_samples_the_points_of_the_formulas(sampler, controls):
    _, k = controls
    width, height, a, b = 120, 100, 72, 30
    picture = ramp(width, height)
    strip = swirlwarp.warp(picture, "polar-to-rect", sampler=sampler, size=(a, b), **k)
    assert strip.shape == (b, a, 3)
    cx, cy = k.get("centre", (width / 2, height / 2))
    x, y = strip_points(a, b, cx, cy, k.get("radius", height / 2), k.get("inner_radius", 0.0),
                        k.get("start_angle", 0.0), k.get("clockwise", False), k.get("log", False))
    if sampler == "nearest":  # the pixel the point falls in
        sharp = (np.abs(x - np.rint(x)) > 1e-6) & (np.abs(y - np.rint(y)) > 1e-6)
        np.testing.assert_array_equal(strip[:, :, 0][sharp], 2 * np.floor(x)[sharp])
        np.testing.assert_array_equal(strip[:, :, 1][sharp], 2 * np.floor(y)[sharp])
    else:  # a ramp is its own interpolation: its value at the point, 2 (x - 1/2)
        assert np.abs(strip[:, :, 0] - 2 * (x - 0.5)).max() <= 1.0
        assert np.abs(strip[:, :, 1] - 2 * (y - 0.5)).max() <= 1.0
    assert (strip[:, :, 2] == 128).all()


@pytest.mark.parametrize("sampler", SAMPLERS)
def test_wrapping_samples_where_the_inverse_formulas_say(sampler):
    a, b, size = 100, 60, (90, 80)
    i, j = np.mgrid[0:b, 0:a]
    strip = np.dstack([2 * j, 4 * i, np.full_like(j, 128)]).astype(np.uint8)
    disc = swirlwarp.warp(strip, "rect-to-polar", sampler=sampler, size=size, centre=(44.0, 41.5), radius=30.0)
    assert disc.shape == (80, 90, 3)
    y, x = np.mgrid[0:80, 0:90] + 0.5
    dx, dy = x - 44.0, y - 41.5
    rho = np.hypot(dx, dy)
    u = a * np.mod(np.arctan2(-dx, -dy), 2 * np.pi) / (2 * np.pi)  # strip columns, continuous
    v = b * rho / 30.0
    # Away from the strip's last rows, the centre and the seam, where the
    # ramp jumps from its end to its start (the best sampler's spline feels
    # the jump a few columns away, and near the centre it averages the
    # a / (2 pi rho) columns a disc pixel spans).
    inside = (rho < 29) & (rho > 2) & (np.minimum(u, a - u) > 8 + a / (2 * np.pi * rho))
    if sampler == "nearest":
        sharp = inside & (np.abs(u - np.rint(u)) > 1e-6) & (np.abs(v - np.rint(v)) > 1e-6)
        np.testing.assert_array_equal(disc[:, :, 0][sharp], 2 * np.floor(u)[sharp])
        np.testing.assert_array_equal(disc[:, :, 1][sharp], 4 * np.floor(v)[sharp])
    else:
        assert np.abs(disc[:, :, 0][inside] - 2 * (u - 0.5)[inside]).max() <= 1.0
        assert np.abs(disc[:, :, 1][inside] - 4 * (v - 0.5)[inside]).max() <= 1.0
    assert (disc[rho > 30.5] == 0).all()


@pytest.mark.parametrize("controls", [
    ("defaults", {}),
    ("zoom", {"zoom": True}),
    ("centre and radii", {"centre": (70.0, 55.0), "radius": 50.0, "inner_radius": 12.0}),
    ("start angle", {"start_angle": -123.0}),
    ("clockwise", {"clockwise": True}),
    ("log", {"log": True, "inner_radius": 4.0}),
    ("radius beyond the picture", {"radius": 75.0}),
], ids=lambda c: c[0])
def test_round_trip_of_a_smooth_picture_with_every_control(controls):
    name, k = controls
    width, height = 160, 120
    picture = smooth(width, height, seed=3)
    centre = k.get("centre", (width / 2, height / 2))
    outer = k.get("radius", height / 2)
    angles = 2 * int(math.ceil(2 * math.pi * outer))  # every pixel of the rim seen
    if name == "zoom":
        # Zoom only changes the wrap's default radius, B instead of B / 2: a
        # strip of B = R rows comes back to the picture's own disc.
        strip = swirlwarp.warp(picture, "polar-to-rect", size=(angles, int(outer)))
        back = swirlwarp.warp(strip, "rect-to-polar", size=(width, height), zoom=True)
    else:
        strip = swirlwarp.warp(picture, "polar-to-rect", size=(angles, 2 * height), **k)
        wrap = {"radius": outer, **k}  # the wrap's default radius is B / 2 of the strip
        back = swirlwarp.warp(strip, "rect-to-polar", size=(width, height), **wrap)
    assert back.shape == picture.shape
    rho = radii_of(width, height, *centre)
    y, x = np.mgrid[0:height, 0:width]
    ring = (rho <= 0.95 * outer) & (rho >= k.get("inner_radius", 0.0) + 1.5)
    ring &= (x >= 2) & (x < width - 2) & (y >= 2) & (y < height - 2)  # where the picture has data
    assert ring.sum() > 1000
    assert np.abs(back[ring].astype(int) - picture[ring]).max() <= 2


def assert_same_samples(got, expected, sampler):
    """Equal but for the last bits of the arithmetic: the same point reached
    by another sum may fall a hair's breadth the other side of a pixel's edge
    (nearest) or round the other way (the others)."""
    differ = got != expected
    if sampler != "nearest":
        assert np.abs(got.astype(int) - expected).max() <= 1, sampler
    assert differ.mean() <= 0.005, (sampler, differ.mean())


def test_a_start_angle_of_90_degrees_rolls_the_strip_by_a_quarter():
    picture = detailed(96, 128, seed=41)
    for sampler in SAMPLERS:
        plain = swirlwarp.warp(picture, "polar-to-rect", sampler=sampler, size=(200, 48))
        turned = swirlwarp.warp(picture, "polar-to-rect", sampler=sampler, size=(200, 48), start_angle=90.0)
        assert_same_samples(turned, np.roll(plain, -50, axis=1), sampler)


def test_clockwise_mirrors_the_strips_columns():
    picture = detailed(96, 128, seed=42)
    for sampler in SAMPLERS:
        ccw = swirlwarp.warp(picture, "polar-to-rect", sampler=sampler, size=(90, 40))
        cw = swirlwarp.warp(picture, "polar-to-rect", sampler=sampler, size=(90, 40), clockwise=True)
        # column j stands for theta_j; mirrored, angle -theta_j is column A - 1 - j
        assert_same_samples(cw, ccw[:, ::-1], sampler)


def test_moving_the_content_and_the_centre_together_gives_the_same_strip():
    picture = detailed(100, 140, seed=43)
    moved = np.zeros((130, 170, 3), np.uint8)
    moved[17:117, 23:163] = picture
    for sampler in SAMPLERS:
        here = swirlwarp.warp(picture, "polar-to-rect", sampler=sampler, size=(150, 40), centre=(70.0, 50.0),
                              radius=45.0, inner_radius=5.0)
        there = swirlwarp.warp(moved, "polar-to-rect", sampler=sampler, size=(150, 40), centre=(93.0, 67.0),
                               radius=45.0, inner_radius=5.0)
        assert_same_samples(here, there, sampler)


def rings_picture(width, height, cx, cy, radii):
    """Thin bright rings of the given radii on black."""
    rho = radii_of(width, height, cx, cy)
    picture = np.zeros((height, width), np.float64)
    for r in radii:
        picture = np.maximum(picture, np.clip(1.0 - np.abs(rho - r), 0, 1))
    return (picture * 255).astype(np.uint8)


def bright_rows(strip):
    profile = strip.astype(float).mean(axis=1)
    return [i for i in range(1, len(profile) - 1)
            if profile[i] > 60 and profile[i] >= profile[i - 1] and profile[i] > profile[i + 1]]


def test_rings_land_on_the_rows_the_formula_says():
    cx, cy, inner, outer, b = 151.5, 118.0, 20.0, 100.0, 80
    radii = [30.5, 45.5, 62.5, 81.5, 95.5]  # each on a row's radius: r0 + (R - r0) (i + 1/2) / B
    picture = rings_picture(300, 240, cx, cy, radii)
    strip = swirlwarp.warp(picture, "polar-to-rect", sampler="linear", size=(720, b), centre=(cx, cy),
                           radius=outer, inner_radius=inner)
    assert strip.shape == (b, 720)
    expected = [b * (r - inner) / (outer - inner) - 0.5 for r in radii]
    found = bright_rows(strip)
    assert len(found) == len(radii), found
    assert found == [round(e) for e in expected]


def test_log_spacing_puts_geometric_radii_on_equally_spaced_rows():
    cx, cy = 160.0, 160.0
    radii = [5.0 * 1.6 ** k for k in range(1, 6)]  # 8 to 52
    picture = rings_picture(320, 320, cx, cy, radii)
    strip = swirlwarp.warp(picture, "polar-to-rect", sampler="linear", size=(900, 120), centre=(cx, cy),
                           radius=150.0, inner_radius=5.0, log=True)
    found = bright_rows(strip)
    assert len(found) == len(radii), found
    gaps = np.diff(found)
    assert gaps.max() - gaps.min() <= 1
    assert abs(gaps.mean() - 120 * math.log(1.6) / math.log(150 / 5)) <= 0.5


@pytest.mark.parametrize("sampler", SAMPLERS)
def test_no_seam_after_a_round_trip(sampler):
    # Smooth across its left and right edges: a strip whose first and last
    # columns are neighbours.
    a, b = 256, 64
    i, j = np.mgrid[0:b, 0:a]
    strip = np.dstack([128 + 60 * np.sin(2 * np.pi * (j + 0.5) / a * k) * np.cos(i / 9.0)
                       for k in (1, 2, 3)]).astype(np.uint8)
    disc = swirlwarp.warp(strip, "rect-to-polar", sampler=sampler, size=(160, 160), radius=64.0)
    back = swirlwarp.warp(disc, "polar-to-rect", sampler=sampler, size=(a, b), radius=64.0)
    error = np.abs(back.astype(int) - strip)[8:-4].mean(axis=(0, 2))  # per column, off the centre and the rim
    median = np.median(error)
    seam = error[[0, 1, a - 2, a - 1]].max()
    assert seam <= 1.5 * median + 0.5, (seam, median)


def test_grey_is_the_rgb_of_its_grey():
    g = detailed(70, 90, seed=44, grey=True)
    for direction in ("rect-to-polar", "polar-to-rect"):
        for sampler in SAMPLERS:
            got = swirlwarp.warp(g, direction, sampler=sampler, size=(61, 47), filter="box")
            assert got.shape == (47, 61)
            rgb = swirlwarp.warp(np.dstack([g, g, g]), direction, sampler=sampler, size=(61, 47), filter="box")
            np.testing.assert_array_equal(got, rgb[:, :, 0])


def test_a_view_warps_as_its_copy():
    base = detailed(80, 100, seed=45)
    view = base[::-1, 10:90].transpose(1, 0, 2)
    np.testing.assert_array_equal(swirlwarp.warp(view, "polar-to-rect", size=(77, 33)),
                                  swirlwarp.warp(np.ascontiguousarray(view), "polar-to-rect", size=(77, 33)))


def test_the_filter_runs_after_the_warp():
    picture = detailed(60, 80, seed=46)
    warped = swirlwarp.warp(picture, "polar-to-rect", sampler="cubic")
    filtered = swirlwarp.warp(picture, "polar-to-rect", sampler="cubic", filter="bilinear")
    assert (warped != filtered).any()
    # the same filter as after the exact engine: a picture of one colour keeps it
    flat = np.full((60, 80, 3), 99, np.uint8)
    assert (swirlwarp.warp(flat, "polar-to-rect", filter="box") == 99).all()


def test_two_threads_of_different_sizes_give_what_one_gives():
    jobs = [
        (detailed(211, 307, seed=47), dict(direction="polar-to-rect", size=(500, 120))),
        (detailed(150, 96, seed=48), dict(direction="rect-to-polar", size=(200, 180), sampler="cubic")),
        (detailed(99, 133, seed=49, grey=True), dict(direction="polar-to-rect", log=True, sampler="linear")),
    ]
    swirlwarp._clear_caches()
    alone = [swirlwarp.warp(a, **k) for a, k in jobs]
    for _ in range(3):
        swirlwarp._clear_caches()
        results = [[None] * 5 for _ in jobs]
        barrier = threading.Barrier(len(jobs))

        def work(n):
            a, k = jobs[n]
            barrier.wait()
            for r in range(5):
                results[n][r] = swirlwarp.warp(a, **k)

        threads = [threading.Thread(target=work, args=(n,)) for n in range(len(jobs))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for n in range(len(jobs)):
            for r in range(5):
                np.testing.assert_array_equal(results[n][r], alone[n], err_msg="job %d, call %d" % (n, r))


A = np.zeros((20, 30, 3), np.uint8)

# (name, keywords, the keyword the message starts with)
BAD_WARP_KEYWORDS = [
    ("direction unknown", {"direction": "up"}, "direction"),
    ("direction not a str", {"direction": 1}, "direction"),
    ("sampler unknown", {"sampler": "lanczos"}, "sampler"),
    ("filter unknown", {"filter": "sharp"}, "filter"),
    ("size of one number", {"size": 100}, "size"),
    ("size of three", {"size": (1, 2, 3)}, "size"),
    ("size zero", {"size": (0, 10)}, "size"),
    ("size negative", {"size": (10, -1)}, "size"),
    ("size of floats", {"size": (10.5, 10)}, "size"),
    ("size over the cap", {"size": (1 << 15, 1 << 14)}, "size"),
    ("centre of one number", {"centre": 3.0}, "centre"),
    ("centre not finite", {"centre": (float("nan"), 1.0)}, "centre"),
    ("centre infinite", {"centre": (1.0, float("inf"))}, "centre"),
    ("centre of strings", {"centre": ("a", "b")}, "centre"),
    ("radius zero", {"radius": 0.0}, "radius"),
    ("radius negative", {"radius": -3.0}, "radius"),
    ("radius not finite", {"radius": float("inf")}, "radius"),
    ("radius a string", {"radius": "10"}, "radius"),
    ("inner radius negative", {"inner_radius": -1.0}, "inner_radius"),
    ("inner radius not below the radius", {"radius": 10.0, "inner_radius": 10.0}, "inner_radius"),
    ("inner radius not finite", {"inner_radius": float("nan")}, "inner_radius"),
    ("start angle not finite", {"start_angle": float("inf")}, "start_angle"),
    ("start angle a string", {"start_angle": "90"}, "start_angle"),
    ("clockwise a number", {"clockwise": 1}, "clockwise"),
    ("log a string", {"log": "yes"}, "log"),
    ("zoom none", {"zoom": None}, "zoom"),
]


@pytest.mark.parametrize("keywords,name", [r[1:] for r in BAD_WARP_KEYWORDS], ids=[r[0] for r in BAD_WARP_KEYWORDS])
def test_bad_warp_keywords(keywords, name):
    k = {"direction": "polar-to-rect", **keywords}
    with pytest.raises(ValueError) as caught:
        swirlwarp.warp(A, **k)
    assert str(caught.value).startswith(name + " "), str(caught.value)


def test_an_inner_radius_beyond_the_default_radius_is_refused_by_the_engine():
    # R defaults to H / 2 = 10 here: only the engine knows it.
    with pytest.raises(ValueError) as caught:
        swirlwarp.warp(A, "polar-to-rect", inner_radius=12.0)
    assert "12" in str(caught.value)


def test_bad_arrays_for_warp():
    with pytest.raises(TypeError):
        swirlwarp.warp(A.astype(np.int16), "polar-to-rect")
    with pytest.raises(ValueError):
        swirlwarp.warp(np.dstack([A, A[:, :, :2]]), "polar-to-rect")
    with pytest.raises(ValueError):
        swirlwarp.warp(A[:0], "rect-to-polar")


# (name, CLI options, warp's keywords)
CLI_CASES = [
    ("-q unroll", ["-q", "-c", "polar-to-rect"], dict(direction="polar-to-rect")),
    ("-q wrap zoom box", ["-q", "-c", "rect-to-polar", "-z", "-f", "box"],
     dict(direction="rect-to-polar", zoom=True, filter="box")),
    ("nearest, size", ["--sampler", "nearest", "-c", "polar-to-rect", "--size", "211x37"],
     dict(direction="polar-to-rect", sampler="nearest", size=(211, 37))),
    ("linear, centre, radii", ["--sampler", "linear", "-c", "polar-to-rect", "--centre", "30.5,21.25",
                               "--radius", "19.5", "--inner-radius", "3"],
     dict(direction="polar-to-rect", sampler="linear", centre=(30.5, 21.25), radius=19.5, inner_radius=3.0)),
    ("cubic wrap, start, clockwise", ["--sampler", "cubic", "-c", "rect-to-polar", "--start-angle", "-37.5",
                                      "--clockwise", "--size", "64x64", "-f", "bilinear"],
     dict(direction="rect-to-polar", sampler="cubic", start_angle=-37.5, clockwise=True, size=(64, 64),
          filter="bilinear")),
    ("log, default inner radius", ["-c", "polar-to-rect", "--log", "--size", "90x30"],
     dict(direction="polar-to-rect", log=True, size=(90, 30))),
]


@pytest.mark.parametrize("grey", [False, True], ids=["rgb", "grey"])
@pytest.mark.parametrize("options,keywords", [c[1:] for c in CLI_CASES], ids=[c[0] for c in CLI_CASES])
def test_warp_equals_the_cli(tmp_path, cli, options, keywords, grey):
    a = detailed(43, 57, seed=50, grey=grey)
    source = str(tmp_path / ("in.pgm" if grey else "in.ppm"))
    write_pnm(source, a)
    run_cli(cli, *options, "-o", str(tmp_path / "out.bmp"), source)
    expected = read_bmp24(str(tmp_path / "out.bmp"))
    if grey:
        expected = expected[:, :, 1]
    np.testing.assert_array_equal(swirlwarp.warp(a, **keywords), expected)


# A start angle of many turns is the same angle as its remainder within one.
@pytest.mark.parametrize("angle", [1e20, -1e20, 7.3e15 + 0.5, 360.0 * 1000 + 30])
@pytest.mark.parametrize("direction", ["polar-to-rect", "rect-to-polar"])
def test_a_huge_start_angle_is_its_remainder_in_one_turn(angle, direction):
    a = detailed(90, 120, seed=21)
    far = swirlwarp.warp(a, direction, start_angle=angle, sampler="linear")
    near = swirlwarp.warp(a, direction, start_angle=math.fmod(angle, 360.0), sampler="linear")
    np.testing.assert_array_equal(far, near)


def halves():
    """Left half (50, 205, 90), right half (200, 55, 90): every ring round the
    middle has the mean (125, 130, 90)."""
    y, x = np.mgrid[0:150, 0:200]
    a = np.where(x < 100, 50, 200).astype(np.uint8)
    return np.dstack([a, 255 - a, np.full_like(a, 90)])


# Strips so narrow that a column's footprint covers the whole turn: each
# sample is the mean of its ring (rows of few radii, and of many, which share
# the means of radii a quarter pixel apart).
@pytest.mark.parametrize("size", [(1, 60), (1, 5000), (2, 1000)])
def test_a_strip_whose_footprint_covers_a_turn_is_the_rings_mean(size):
    strip = swirlwarp.warp(halves(), "polar-to-rect", size=size).astype(int)
    rho = 75 * (np.arange(size[1]) + 0.5) / size[1]
    wide = 2 * np.pi * rho / size[0] > 1.5  # nearer the centre a column spans less than a pixel: sampled
    assert wide.sum() > 0.9 * size[1]
    assert np.abs(strip[wide] - [125, 130, 90]).max() <= 1


def test_the_rings_mean_is_that_of_the_spline_through_the_picture():
    a = detailed(150, 200, seed=22) // 2 + 64  # no overshoot of the spline clipped
    # Rows a pixel apart: no low-pass along the radius on top of the mean.
    one = swirlwarp.warp(a, "polar-to-rect", size=(1, 75)).astype(float)[:, 0]
    many = swirlwarp.warp(a, "polar-to-rect", size=(8192, 75), sampler="cubic").astype(float).mean(axis=1)
    assert np.abs(one - many).max() <= 1.0
