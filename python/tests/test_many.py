"""warp_many: a stack of frames, each as warp would give it, on one map and
over the threads; its errors name the frame."""

import numpy as np
import pytest

import swirlwarp

rng = np.random.default_rng(17)


def frames(n, shape, kind, top):
    a = rng.uniform(0, top, (n,) + shape)
    return (np.rint(a) if np.dtype(kind).kind == "u" else a).astype(kind)


def same(a, b):
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def some_missing(n, height, width):
    masks = np.zeros((n, height, width), bool)
    for k in range(n):
        masks[k, 5 * k:5 * k + 9, 3:25] = True
    return masks


U8 = frames(5, (40, 50, 3), np.uint8, 255)
U16 = frames(4, (40, 50), np.uint16, 65535)
F32 = frames(3, (40, 50, 4), np.float32, 1.0)
F64 = frames(3, (40, 50, 1), np.float64, 1.0)
MASKS = some_missing(5, 40, 50)

# (name, what warp_many is given, its keywords, the frames and their keywords for warp, one at a time)
CASES = [
    ("uint8 RGB stack", U8, {}, [(f, {}) for f in U8]),
    ("uint16 grey list", list(U16), dict(sampler="linear"), [(f, dict(sampler="linear")) for f in U16]),
    ("float32 RGBA generator", (f for f in F32), dict(sampler="cubic"), [(f, dict(sampler="cubic")) for f in F32]),
    ("float64 (N, H, W, 1) stack", F64, {}, [(f, {}) for f in F64]),
    ("uint8 stack, box filter", U8, dict(filter="box"), [(f, dict(filter="box")) for f in U8]),
    ("one mask for all", U16, dict(mask=MASKS[2], fill=9), [(f, dict(mask=MASKS[2], fill=9)) for f in U16]),
    ("a mask a frame", U8, dict(mask=MASKS), [(f, dict(mask=m)) for f, m in zip(U8, MASKS)]),
    ("masked stack", np.ma.masked_array(F32, np.repeat(MASKS[:3, ..., None], 4, axis=3)), {},
     [(f, dict(mask=m)) for f, m in zip(F32, MASKS)]),
    ("list with one masked frame", [U16[0], np.ma.masked_array(U16[1], MASKS[1]), U16[2]], {},
     [(U16[0], {}), (U16[1], dict(mask=MASKS[1])), (U16[2], {})]),
    ("NaN in float frames", np.where(MASKS[:3, ..., None], np.nan, F32), dict(fill=-1.0),
     [(f, dict(mask=m, fill=-1.0)) for f, m in zip(F32, MASKS)]),
]


@pytest.mark.parametrize("direction,size", [("polar-to-rect", (160, 30)), ("rect-to-polar", (60, 60))],
                         ids=["unroll", "wrap"])
@pytest.mark.parametrize("given,k,each", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_each_frame_is_what_warp_gives(given, k, each, direction, size):
    if not isinstance(given, (np.ndarray, list)):
        given = (f for f in list(each_frame for each_frame, _ in each))  # a fresh generator for each run
    got = swirlwarp.warp_many(given, direction, size=size, **k)
    expected = np.stack([swirlwarp.warp(f, direction, size=size, **fk) for f, fk in each])
    assert same(got, expected)
    assert got.flags.c_contiguous and got.flags.writeable


def test_the_thread_count_does_not_change_a_sample():
    stack = frames(23, (120, 160, 3), np.uint16, 65535)
    mask = some_missing(1, 120, 160)[0]
    results = []
    for threads in (1, 2, 5, 16, None):
        swirlwarp._clear_caches()
        results.append(swirlwarp.warp_many(stack, "polar-to-rect", size=(500, 60), mask=mask, threads=threads))
    assert all(same(r, results[0]) for r in results[1:])


def test_an_empty_stack_gives_an_empty_result_of_the_outputs_shape():
    got = swirlwarp.warp_many(np.zeros((0, 30, 40, 2), np.float32), "polar-to-rect", size=(90, 12))
    assert got.shape == (0, 12, 90, 2) and got.dtype == np.float32
    assert swirlwarp.warp_many(np.zeros((0, 30, 40), np.uint16), "rect-to-polar").shape == (0, 30, 40)


def two(shape_or_dtype):
    """A list of two frames, the second one different."""
    first = np.zeros((20, 30, 3), np.uint8)
    second = np.zeros(shape_or_dtype, np.uint8) if isinstance(shape_or_dtype, tuple) else first.astype(shape_or_dtype)
    return [first, first, second]


# (name, frames, keywords, error, words the message holds)
BAD_STACKS = [
    ("a frame of another shape", two((20, 31, 3)), {}, ValueError, "frame 2 has the shape (20, 31, 3)"),
    ("a frame of other channels", two((20, 30)), {}, ValueError, "frame 2"),
    ("a frame of another dtype", two(np.uint16), {}, TypeError, "frame 2 is uint16"),
    ("a frame of a refused dtype", two(np.int16), {}, TypeError, "frame 2 of uint8, uint16, float32 or float64, got "
                                                                 "dtype int16"),
    ("a stack of a refused dtype", np.zeros((2, 5, 5), np.int32), {}, TypeError, "dtype int32"),
    ("a stack of two dimensions", np.zeros((5, 5), np.uint8), {}, ValueError, "(N, H, W)"),
    ("a stack of five channels", np.zeros((2, 5, 5, 5), np.uint8), {}, ValueError, "(5, 5, 5)"),
    ("no frames", [], {}, ValueError, "no frames"),
    ("masks for other frames", np.zeros((3, 5, 5), np.uint8), dict(mask=np.zeros((2, 5, 5), bool)), ValueError,
     "2 masks for 3 frames"),
    ("a mask of another shape", np.zeros((3, 5, 5), np.uint8), dict(mask=np.zeros((5, 6), bool)), ValueError,
     "(5, 6)"),
    ("masked frames and mask", np.ma.masked_array(np.zeros((3, 5, 5), np.uint8)), dict(mask=np.zeros((5, 5), bool)),
     ValueError, "mask given twice"),
    ("filter with alpha", np.zeros((3, 5, 5, 4), np.uint8), dict(filter="box"), ValueError, "alpha"),
]


@pytest.mark.parametrize("given,k,error,words", [b[1:] for b in BAD_STACKS], ids=[b[0] for b in BAD_STACKS])
def test_bad_stacks(given, k, error, words):
    with pytest.raises(error) as caught:
        swirlwarp.warp_many(given, "polar-to-rect", **k)
    assert words in str(caught.value)
