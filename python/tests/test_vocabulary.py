"""The module's keywords, defaults, choices and stubs come from the one
declaration of the options that swirlwarp-cli reads too."""

import ast
import inspect
import os

import numpy as np
import pytest

import swirlwarp
from conftest import detailed, read_bmp24, run_cli, write_pnm

CONTROLS = swirlwarp._core.CONTROLS
CHOICES = swirlwarp._core.CHOICES


def stub_literals():
    """The Literal[...] aliases of __init__.pyi, by name."""
    stub = os.path.join(os.path.dirname(swirlwarp.__file__), "__init__.pyi")
    literals = {}
    for node in ast.parse(open(stub).read()).body:
        if isinstance(node, ast.Assign) and isinstance(node.value, ast.Subscript) \
                and getattr(node.value.value, "id", None) == "Literal":
            items = node.value.slice.elts if isinstance(node.value.slice, ast.Tuple) else [node.value.slice]
            literals[node.targets[0].id] = tuple(item.value for item in items)
    return literals


def test_the_stubs_literals_are_the_declared_choices():
    literals = stub_literals()
    assert literals == {"_Filter": CHOICES["filter"], "_Sampler": CHOICES["sampler"],
                        "_Direction": CHOICES["direction"]}


def test_no_control_number_is_exported():
    assert not [name for name in dir(swirlwarp._core) if name.startswith(("CONVERT_", "FILTER_"))]
    for choices in CHOICES.values():
        assert choices and all(isinstance(name, str) for name in choices)


def keyword_defaults(function):
    return {p.name: p.default for p in inspect.signature(function).parameters.values()
            if p.kind is p.KEYWORD_ONLY}


# The keywords of the samples an array holds, which no control declares: the
# CLI has no array to mask.
SAMPLE_KEYWORDS = {"mask": None, "fill": None}
# The depth and alpha of a file's samples, which the CLI takes from its
# input and the output's format.
READ_KEYWORDS = {"depth": 8, "alpha": False}
WRITE_KEYWORDS = {"depth": None}
GENERAL = {"conversion", "engine", "geometry", "running"}


# Each public function's keywords: exactly the declared controls of the groups
# it takes, with their declared defaults, and the sample keywords where it
# takes samples.
@pytest.mark.parametrize("function,groups,left_out,extra", [
    (swirlwarp.rect_to_polar, {"conversion", "running"}, {"conversion"}, {}),
    (swirlwarp.warp, GENERAL, {"conversion"}, SAMPLE_KEYWORDS),
    (swirlwarp.warp_many, GENERAL, {"conversion"}, SAMPLE_KEYWORDS),
    (swirlwarp.polar_axes, GENERAL, {"conversion"}, {}),
    (swirlwarp.polar_map, GENERAL, {"conversion"}, {}),
    (swirlwarp.write, {"writing", "running"}, {"format"}, WRITE_KEYWORDS),  # format is write's positional third
    (swirlwarp.read, {"running"}, set(), READ_KEYWORDS),
], ids=["rect_to_polar", "warp", "warp_many", "polar_axes", "polar_map", "write", "read"])
def test_keywords_and_defaults_are_the_declared_ones(function, groups, left_out, extra):
    declared = {k: c["default"] for k, c in CONTROLS.items() if c["group"] in groups and k not in left_out}
    assert keyword_defaults(function) == {**declared, **extra}


def test_polar_to_rect_takes_the_filter_as_declared():
    assert keyword_defaults(swirlwarp.polar_to_rect) == {"filter": CONTROLS["filter"]["default"],
                                                         "threads": CONTROLS["threads"]["default"]}


def sample(control):
    """A value other than the default, as the module and as the CLI take it."""
    kind = control["kind"]
    if kind == "flag":
        return True, None
    if kind == "choice":
        name = next(c for c in reversed(control["choices"]) if c != control["default"])
        return name, name
    if kind == "size":
        return (37, 23), "37x23"
    if kind == "point":
        return (20.5, 14.0), "20.5,14"
    if control["bound"] is None:
        return 30.0, "30"
    return (15.5, "15.5") if control["bound"][1] else (2.0, "2")


WARP_KEYWORDS = sorted(k for k, c in CONTROLS.items() if c["group"] in ("conversion", "engine", "geometry")
                       and k != "conversion")


@pytest.mark.parametrize("keyword", WARP_KEYWORDS)
def test_every_control_is_taken_under_its_keyword_as_the_cli_takes_its_option(tmp_path, cli, keyword):
    control = CONTROLS[keyword]
    value, text = sample(control)
    a = detailed(43, 57, seed=51)
    source = str(tmp_path / "in.ppm")
    write_pnm(source, a)
    option = [control["option"]] + ([] if text is None else [text])
    run_cli(cli, "-q", "-c", "polar-to-rect", *option, "-o", str(tmp_path / "out.bmp"), source)
    got = swirlwarp.warp(a, "polar-to-rect", **{keyword: value})
    np.testing.assert_array_equal(got, read_bmp24(str(tmp_path / "out.bmp")))
    if keyword != "zoom":  # zoom changes only the wrap
        assert not np.array_equal(got, swirlwarp.warp(a, "polar-to-rect")), keyword


def test_the_compiled_half_takes_only_declared_keywords():
    a = np.zeros((8, 8, 3), np.uint8)
    with pytest.raises(TypeError, match="unexpected keyword argument 'spin'"):
        swirlwarp._core.warp(a, conversion="polar-to-rect", spin=1)
    with pytest.raises(TypeError, match="unexpected keyword argument 'sampler'"):
        swirlwarp._core.convert_exact(a, conversion="polar-to-rect", sampler="nearest")
    with pytest.raises(ValueError):
        swirlwarp._core.warp(a, conversion="polar-to-rect", sampler="lanczos")
