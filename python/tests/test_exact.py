"""The exact engine gives the very pixels swirlwarp-cli writes."""

import os

import numpy as np
import pytest

import swirlwarp
from conftest import detailed, read_bmp24, run_cli, write_pnm

# (name, CLI options, call)
CASES = [
    ("rect-to-polar", ["-c", "rect-to-polar"], lambda a: swirlwarp.rect_to_polar(a)),
    ("rect-to-polar zoom", ["-c", "rect-to-polar", "-z"], lambda a: swirlwarp.rect_to_polar(a, zoom=True)),
    ("rect-to-polar box", ["-c", "rect-to-polar", "-f", "box"], lambda a: swirlwarp.rect_to_polar(a, filter="box")),
    ("rect-to-polar zoom bilinear", ["-c", "rect-to-polar", "-z", "-f", "bilinear"],
     lambda a: swirlwarp.rect_to_polar(a, zoom=True, filter="bilinear")),
    ("polar-to-rect", ["-c", "polar-to-rect"], lambda a: swirlwarp.polar_to_rect(a)),
    ("polar-to-rect box", ["-c", "polar-to-rect", "-f", "box"], lambda a: swirlwarp.polar_to_rect(a, filter="box")),
    ("polar-to-rect bilinear", ["-c", "polar-to-rect", "-f", "bilinear"],
     lambda a: swirlwarp.polar_to_rect(a, filter="bilinear")),
]

# Odd and even sizes, wide and tall; grey goes through the PGM reader.
PICTURES = [
    ("rgb 37x29", lambda: detailed(29, 37, seed=3)),
    ("rgb 64x48", lambda: detailed(48, 64, seed=4)),
    ("rgb 50x121", lambda: detailed(121, 50, seed=5)),
    ("grey 41x23", lambda: detailed(23, 41, seed=6, grey=True)),
]


@pytest.mark.parametrize("picture", [p[1] for p in PICTURES], ids=[p[0] for p in PICTURES])
@pytest.mark.parametrize("options,call", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_equals_the_cli(tmp_path, cli, picture, options, call):
    a = picture()
    source = os.path.join(tmp_path, "in.ppm" if a.ndim == 3 else "in.pgm")
    write_pnm(source, a)
    run_cli(cli, *options, "-o", os.path.join(tmp_path, "out.bmp"), source)
    expected = read_bmp24(os.path.join(tmp_path, "out.bmp"))

    got = call(a)
    assert got.shape == a.shape and got.dtype == np.uint8 and got.flags.c_contiguous
    if a.ndim == 2:  # the CLI writes the grey as R = G = B
        assert (expected[:, :, 0] == expected[:, :, 1]).all() and (expected[:, :, 1] == expected[:, :, 2]).all()
        expected = expected[:, :, 0]
    np.testing.assert_array_equal(got, expected)


def test_grey_is_the_rgb_of_its_grey():
    g = detailed(33, 45, seed=7, grey=True)
    rgb = np.dstack([g, g, g])
    for convert in (swirlwarp.rect_to_polar, swirlwarp.polar_to_rect):
        np.testing.assert_array_equal(convert(g), convert(rgb)[:, :, 0])
