"""What the conversions take and give: array kinds, views, errors, threads."""

import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import swirlwarp
from conftest import detailed

CONVERSIONS = [
    ("rect_to_polar", lambda a, **k: swirlwarp.rect_to_polar(a, **k)),
    ("polar_to_rect", lambda a, **k: swirlwarp.polar_to_rect(a, **k)),
]


@pytest.mark.parametrize("convert", [c[1] for c in CONVERSIONS], ids=[c[0] for c in CONVERSIONS])
@pytest.mark.parametrize("view", [
    ("slice", lambda a: a[3:-2, 5:-4]),
    ("every other column", lambda a: a[:, ::2]),
    ("upside down", lambda a: a[::-1]),
    ("transposed", lambda a: a.transpose(1, 0, 2)),
    ("fortran order", lambda a: np.asfortranarray(a)),
    ("channels reversed", lambda a: a[:, :, ::-1]),
    ("grey column slice", lambda a: a[:, 1:-1, 1]),
    ("read-only", lambda a: a.copy().view()),
    ("uint8 with metadata", lambda a: a[::2].view(np.dtype(np.uint8, metadata={"unit": "level"}))),
], ids=lambda v: v[0])
def test_a_view_converts_as_its_copy(convert, view):
    name, make = view
    base = detailed(40, 56, seed=11)
    v = make(base)
    if name == "read-only":
        v.flags.writeable = False
    assert name == "read-only" or not v.flags.c_contiguous  # every other row is a non-contiguous view
    expected = convert(np.ascontiguousarray(v))
    got = convert(v)
    np.testing.assert_array_equal(got, expected)
    assert got.flags.c_contiguous and got.flags.writeable
    assert not np.shares_memory(got, v)


@pytest.mark.parametrize("convert", [c[1] for c in CONVERSIONS], ids=[c[0] for c in CONVERSIONS])
def test_input_left_alone_and_result_new(convert):
    a = detailed(30, 30, seed=12)
    before = a.copy()
    first, second = convert(a), convert(a)
    np.testing.assert_array_equal(a, before)
    assert not np.shares_memory(first, second)
    first[:] = 0
    assert (second != 0).any()


def test_one_pixel_and_one_row():
    for shape in [(1, 1, 3), (1, 7, 3), (9, 1, 3), (1, 1)]:
        a = np.full(shape, 77, np.uint8)
        assert swirlwarp.rect_to_polar(a).shape == shape
        assert swirlwarp.polar_to_rect(a).shape == shape


# (name, argument, error, words the message holds)
BAD_ARRAYS = [
    ("float array", np.zeros((4, 4, 3), np.float32), TypeError, "uint8"),
    ("int16 array", np.zeros((4, 4, 3), np.int16), TypeError, "uint8"),
    ("int8 array", np.zeros((4, 4, 3), np.int8), TypeError, "uint8"),
    ("bool array", np.zeros((4, 4), bool), TypeError, "uint8"),
    ("list of ints", [[1, 2], [3, 4]], TypeError, "dtype int64"),  # as np.asarray makes it
    ("none", None, TypeError, "dtype object"),
    ("masked array", np.ma.masked_array(np.zeros((4, 4, 3), np.uint8), mask=False), TypeError, "masked"),
    ("four channels", np.zeros((4, 4, 4), np.uint8), ValueError, "(4, 4, 4)"),
    ("one dimension", np.zeros(12, np.uint8), ValueError, "(12,)"),
    ("four dimensions", np.zeros((2, 2, 2, 3), np.uint8), ValueError, "(H, W, 3)"),
    ("no rows", np.zeros((0, 5, 3), np.uint8), ValueError, "empty"),
    ("no columns", np.zeros((5, 0), np.uint8), ValueError, "empty"),
    ("over the cap", np.lib.stride_tricks.as_strided(np.zeros(1, np.uint8), (1 << 14, (1 << 14) + 1), (0, 0)),
     ValueError, "2^28"),
]


@pytest.mark.parametrize("convert", [c[1] for c in CONVERSIONS], ids=[c[0] for c in CONVERSIONS])
@pytest.mark.parametrize("name,argument,error,words", BAD_ARRAYS, ids=[b[0] for b in BAD_ARRAYS])
def test_bad_arrays(convert, name, argument, error, words):
    with pytest.raises(error) as caught:
        convert(argument)
    assert words in str(caught.value)


class ArrayLike:
    """Not an ndarray, but np.asarray makes one of it."""

    def __init__(self, a):
        self.a = a

    def __array__(self, dtype=None, copy=None):
        return self.a


@pytest.mark.parametrize("convert", [c[1] for c in CONVERSIONS], ids=[c[0] for c in CONVERSIONS])
def test_anything_array_like_goes_through_asarray(convert):
    a = detailed(20, 30, seed=5)
    np.testing.assert_array_equal(convert(ArrayLike(a)), convert(a))
    np.testing.assert_array_equal(convert(memoryview(a)), convert(a))


# (name, call, keyword named in the message)
BAD_KEYWORDS = [
    ("unknown filter", lambda a: swirlwarp.rect_to_polar(a, filter="gauss"), "filter"),
    ("filter not a str", lambda a: swirlwarp.polar_to_rect(a, filter=1), "filter"),
    ("filter in capitals", lambda a: swirlwarp.polar_to_rect(a, filter="Box"), "filter"),
    ("zoom not a bool", lambda a: swirlwarp.rect_to_polar(a, zoom="yes"), "zoom"),
    ("zoom a number", lambda a: swirlwarp.rect_to_polar(a, zoom=1), "zoom"),
]


@pytest.mark.parametrize("call,keyword", [b[1:] for b in BAD_KEYWORDS], ids=[b[0] for b in BAD_KEYWORDS])
def test_bad_keywords(call, keyword):
    with pytest.raises(ValueError) as caught:
        call(np.zeros((4, 4, 3), np.uint8))
    assert str(caught.value).startswith(keyword + " ")


def test_keywords_only():
    with pytest.raises(TypeError):
        swirlwarp.rect_to_polar(np.zeros((4, 4, 3), np.uint8), True)


def test_two_threads_of_different_sizes_give_what_one_gives():
    # Different sizes at once: each call has its own map in the engine's cache.
    jobs = [
        (swirlwarp.rect_to_polar, detailed(301, 407, seed=21), {}),
        (swirlwarp.rect_to_polar, detailed(190, 263, seed=22), {"zoom": True, "filter": "box"}),
        (swirlwarp.polar_to_rect, detailed(257, 129, seed=23, grey=True), {"filter": "bilinear"}),
    ]
    swirlwarp._clear_caches()
    alone = [convert(a, **k) for convert, a, k in jobs]
    for round_ in range(3):
        swirlwarp._clear_caches()
        results = [[None] * 6 for _ in jobs]
        barrier = threading.Barrier(len(jobs))

        def work(n):
            convert, a, k = jobs[n]
            barrier.wait()
            for r in range(6):
                results[n][r] = convert(a, **k)

        threads = [threading.Thread(target=work, args=(n,)) for n in range(len(jobs))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for n in range(len(jobs)):
            for r in range(6):
                np.testing.assert_array_equal(results[n][r], alone[n], err_msg="job %d, call %d" % (n, r))


def test_the_gil_is_let_go_during_a_conversion():
    # With a switch interval far longer than the test, a thread holding the
    # GIL keeps it until it blocks. This thread can then run while the other
    # is inside the conversion only if the conversion lets the GIL go.
    a = detailed(1500, 2000, seed=24)
    old = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        for attempt in range(5):
            started = threading.Event()
            state = {"finished": False}

            def convert():
                started.set()
                swirlwarp.polar_to_rect(a, filter="box")
                state["finished"] = True

            t = threading.Thread(target=convert)
            t.start()
            started.wait()
            turns = 0
            while not state["finished"] and turns < 1000:
                turns += 1
            t.join()  # blocks, so the other thread gets the GIL back
            if turns > 0:
                break
    finally:
        sys.setswitchinterval(old)
    assert turns > 0


def test_warp_takes_a_masked_array_with_nothing_masked_as_its_data():
    a = detailed(30, 40, seed=14)
    for masked in (np.ma.masked_array(a, mask=False), np.ma.masked_array(a)):
        np.testing.assert_array_equal(swirlwarp.warp(masked, "polar-to-rect"), swirlwarp.warp(a, "polar-to-rect"))


def test_memory_error_says_what_could_not_be_allocated():
    code = """
        import resource, numpy as np, swirlwarp
        used = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmSize:")) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (used + (400 << 20), resource.getrlimit(resource.RLIMIT_AS)[1]))
        try:
            swirlwarp.warp(np.zeros((8, 8, 3), np.uint8), "polar-to-rect", size=(16000, 16000))
        except MemoryError as e:
            print(e)
    """
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(swirlwarp.__file__)))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert "bad_alloc" not in done.stdout
    assert "cannot allocate memory for a 16000 x 16000 picture (768000000 bytes)" in done.stdout
