"""read and write: the program's readers and its safe write, and their errors."""

import errno
import os
import pathlib
import subprocess

import numpy as np
import pytest
from PIL import Image

import swirlwarp
from conftest import detailed, read_bmp24, run_cli, write_pnm


@pytest.mark.parametrize("extension,mode", [
    ("bmp", "RGB"), ("tga", "RGB"), ("pcx", "RGB"), ("ppm", "RGB"), ("pgm", "L"), ("pbm", "1"),
    ("png", "RGB"), ("png", "L"), ("jpg", "RGB"), ("jpeg", "L"),
])
def test_read_gives_what_pillow_decodes(tmp_path, extension, mode):
    path = os.path.join(tmp_path, "a." + extension)
    Image.fromarray(detailed(27, 35, seed=31)).convert(mode).save(path)
    got = swirlwarp.read(path)
    assert got.shape == (27, 35, 3) and got.dtype == np.uint8 and got.flags.c_contiguous
    np.testing.assert_array_equal(got, np.asarray(Image.open(path).convert("RGB")))


@pytest.mark.parametrize("picture", [
    ("rgb 33x17", lambda: detailed(17, 33, seed=32)),
    ("grey 6x5", lambda: detailed(5, 6, seed=33, grey=True)),
    ("transposed view", lambda: detailed(18, 22, seed=34).transpose(1, 0, 2)),
], ids=lambda p: p[0])
def test_write_gives_the_bytes_the_cli_writes(tmp_path, cli, picture):
    a = picture[1]()
    ours = os.path.join(tmp_path, "ours.bmp")
    swirlwarp.write(ours, a)
    source = os.path.join(tmp_path, "in.ppm" if a.ndim == 3 else "in.pgm")
    write_pnm(source, a)
    run_cli(cli, "-o", os.path.join(tmp_path, "cli.bmp"), source)
    assert open(ours, "rb").read() == open(os.path.join(tmp_path, "cli.bmp"), "rb").read()
    rgb = a if a.ndim == 3 else np.dstack([a, a, a])
    np.testing.assert_array_equal(read_bmp24(ours), rgb)
    np.testing.assert_array_equal(swirlwarp.read(ours), rgb)


@pytest.mark.parametrize("spelling", [
    ("str", str), ("pathlib", pathlib.Path), ("bytes", os.fsencode),
], ids=lambda s: s[0])
def test_paths_of_every_kind(tmp_path, spelling):
    a = detailed(4, 5, seed=35)
    path = spelling[1](os.path.join(tmp_path, "ringé ✓.BMP"))
    swirlwarp.write(path, a)
    np.testing.assert_array_equal(swirlwarp.read(path), a)


def test_format_given_for_a_name_without_extension(tmp_path):
    a = detailed(4, 5, seed=36)
    path = os.path.join(tmp_path, "picture")
    swirlwarp.write(path, a, format="bmp")
    assert os.path.exists(path) and not os.path.exists(path + ".bmp")
    assert open(path, "rb").read(2) == b"BM"


def cli_reason(cli, path):
    done = subprocess.run([cli, "-o", os.devnull, path], capture_output=True, text=True)
    assert done.returncode == 1
    return done.stderr.strip().split("(", 1)[1].rstrip(")")


def test_a_broken_file_carries_the_readers_reason(tmp_path, cli):
    path = os.path.join(tmp_path, "short.bmp")
    swirlwarp.write(path, detailed(20, 20, seed=37))
    data = open(path, "rb").read()
    open(path, "wb").write(data[:30])
    with pytest.raises(swirlwarp.ReadError) as caught:
        swirlwarp.read(path)
    assert caught.value.reason == cli_reason(cli, path)
    assert caught.value.filename == path and path in str(caught.value)
    assert isinstance(caught.value, OSError)


# (name, make the path in a folder, error, reason or errno)
READ_ERRORS = [
    ("missing file", lambda d: os.path.join(d, "none.bmp"), FileNotFoundError, errno.ENOENT),
    ("missing file of an unknown kind", lambda d: os.path.join(d, "none.xyz"), FileNotFoundError, errno.ENOENT),
    ("missing folder", lambda d: os.path.join(d, "no", "a.tga"), FileNotFoundError, errno.ENOENT),
    ("unknown extension", lambda d: make(os.path.join(d, "notes.txt"), b"hello"), swirlwarp.ReadError,
     "File format not supported."),
    ("no extension", lambda d: make(os.path.join(d, "picture"), b"BM"), swirlwarp.ReadError,
     "File format not supported."),
    ("a folder", lambda d: makedir(os.path.join(d, "pics.bmp")), IsADirectoryError, errno.EISDIR),
    ("a folder of no extension", lambda d: makedir(os.path.join(d, "pics")), IsADirectoryError, errno.EISDIR),
    ("empty file", lambda d: make(os.path.join(d, "empty.tga"), b""), swirlwarp.ReadError, None),
]


def make(path, data):
    open(path, "wb").write(data)
    return path


def makedir(path):
    os.mkdir(path)
    return path


@pytest.mark.parametrize("make_path,error,expected", [r[1:] for r in READ_ERRORS], ids=[r[0] for r in READ_ERRORS])
def test_read_errors(tmp_path, make_path, error, expected):
    path = make_path(str(tmp_path))
    with pytest.raises(error) as caught:
        swirlwarp.read(path)
    assert type(caught.value) is error
    if isinstance(expected, int):
        assert caught.value.errno == expected and caught.value.filename == path
    elif expected is not None:
        assert caught.value.reason == expected
    else:
        assert caught.value.reason


def fifo(path):
    os.mkfifo(path)
    return path


# (name, make the path in a folder, error, errno, the writer's reason)
WRITE_ERRORS = [
    ("missing folder", lambda d: os.path.join(d, "no", "a.bmp"), FileNotFoundError, errno.ENOENT, None),
    ("a folder", lambda d: makedir(os.path.join(d, "out.bmp")), IsADirectoryError, errno.EISDIR, None),
    ("a file as folder", lambda d: os.path.join(make(os.path.join(d, "f.bmp"), b""), "a.bmp"),
     NotADirectoryError, errno.ENOTDIR, None),
    ("a pipe nobody reads", lambda d: fifo(os.path.join(d, "pipe.bmp")), OSError, errno.ENXIO,
     "no program is reading the pipe"),
]


@pytest.mark.parametrize("make_path,error,number,reason", [r[1:] for r in WRITE_ERRORS],
                         ids=[r[0] for r in WRITE_ERRORS])
def test_write_errors(tmp_path, make_path, error, number, reason):
    path = make_path(str(tmp_path))
    before = sorted(os.listdir(tmp_path))
    with pytest.raises(OSError) as caught:
        swirlwarp.write(path, np.zeros((3, 3, 3), np.uint8))
    assert type(caught.value) is error
    assert caught.value.errno == number and caught.value.strerror == (reason or os.strerror(number))
    assert caught.value.filename == path
    assert sorted(os.listdir(tmp_path)) == before  # no temporary file left


# (name, call with a folder, error, words of the message)
WRITE_VALUE_ERRORS = [
    ("extension written by no writer", lambda d: swirlwarp.write(os.path.join(d, "a.xyz"), A), ValueError, "format"),
    ("no extension", lambda d: swirlwarp.write(os.path.join(d, "a"), A), ValueError, "format"),
    ("unknown format", lambda d: swirlwarp.write(os.path.join(d, "a"), A, format="gif"), ValueError, "format"),
    ("format not a str", lambda d: swirlwarp.write(os.path.join(d, "a"), A, format=3), ValueError, "format"),
    ("float array", lambda d: swirlwarp.write(os.path.join(d, "a.bmp"), A.astype(float)), ValueError,
     "BMP holds uint8 samples, not float64"),
    ("empty array", lambda d: swirlwarp.write(os.path.join(d, "a.bmp"), A[:0]), ValueError, "empty"),
]
A = np.zeros((3, 4, 3), np.uint8)
WRITE_VALUE_ERRORS += [
    ("jpeg quality 0", lambda d: swirlwarp.write(os.path.join(d, "a.jpg"), A, jpeg_quality=0), ValueError,
     "jpeg_quality"),
    ("jpeg quality 101", lambda d: swirlwarp.write(os.path.join(d, "a.jpg"), A, jpeg_quality=101), ValueError,
     "jpeg_quality"),
    ("jpeg quality a float", lambda d: swirlwarp.write(os.path.join(d, "a.jpg"), A, jpeg_quality=90.0), ValueError,
     "jpeg_quality"),
    ("format disagrees with the extension", lambda d: swirlwarp.write(os.path.join(d, "a.png"), A, format="bmp"),
     ValueError, "disagrees"),
]


@pytest.mark.parametrize("call,error,words", [r[1:] for r in WRITE_VALUE_ERRORS],
                         ids=[r[0] for r in WRITE_VALUE_ERRORS])
def test_write_value_errors(tmp_path, call, error, words):
    with pytest.raises(error) as caught:
        call(str(tmp_path))
    assert words in str(caught.value)
    assert os.listdir(tmp_path) == []


def test_a_failed_write_leaves_the_old_file(tmp_path):
    path = os.path.join(tmp_path, "keep.bmp")
    swirlwarp.write(path, detailed(8, 8, seed=38))
    before = open(path, "rb").read()
    with pytest.raises(TypeError):
        swirlwarp.write(path, np.zeros((8, 8, 3), np.int32))
    assert open(path, "rb").read() == before


LOSSY = {"jpeg"}


@pytest.mark.parametrize("name,extension", [(n, e) for n, extensions in swirlwarp._core.write_formats()
                                            for e in extensions])
def test_every_written_format_by_its_extension(tmp_path, name, extension):
    a = detailed(24, 40, seed=39)
    a[:, :20] = (30, 140, 220)  # a flat half, which any writer keeps nearly exactly
    path = os.path.join(tmp_path, "a." + extension.upper())
    swirlwarp.write(path, a)
    back = swirlwarp.read(path)
    np.testing.assert_array_equal(np.asarray(Image.open(path).convert("RGB")), back)
    if name in LOSSY:
        assert np.abs(back[4:-4, 4:16].astype(int) - a[4:-4, 4:16]).max() <= 8
    else:
        np.testing.assert_array_equal(back, a)
    swirlwarp.write(os.path.join(tmp_path, "b"), a, format=name)
    assert open(os.path.join(tmp_path, "b"), "rb").read() == open(path, "rb").read()


@pytest.mark.parametrize("quality", [1, 50, 92, 100])
def test_jpeg_quality_is_the_clis(tmp_path, cli, quality):
    a = detailed(40, 56, seed=51)
    ours = os.path.join(tmp_path, "ours.jpg")
    swirlwarp.write(ours, a, jpeg_quality=quality)
    source = os.path.join(tmp_path, "in.ppm")
    write_pnm(source, a)
    run_cli(cli, "--jpeg-quality", str(quality), "-o", os.path.join(tmp_path, "cli.jpg"), source)
    assert open(ours, "rb").read() == open(os.path.join(tmp_path, "cli.jpg"), "rb").read()


def test_every_row_width_goes_in_and_out_unchanged(tmp_path):
    # The copies work in steps of a few pixels with a tail: every width up to
    # a few steps, each pixel different.
    for width in range(1, 24):
        a = detailed(3, width, seed=60 + width)
        path = os.path.join(tmp_path, "w%d.bmp" % width)
        swirlwarp.write(path, a)
        np.testing.assert_array_equal(read_bmp24(path), a, err_msg="in, width %d" % width)
        np.testing.assert_array_equal(swirlwarp.read(path), a, err_msg="out, width %d" % width)


# (format as given, the format written): any case, and jpg for jpeg, as -F takes them.
@pytest.mark.parametrize("given,name", [("PNG", "png"), ("Bmp", "bmp"), ("jpg", "jpeg"), ("JPG", "jpeg"),
                                        ("JPEG", "jpeg")])
def test_formats_are_case_blind_with_jpg_for_jpeg(tmp_path, cli, given, name):
    a = detailed(24, 40, seed=40)
    swirlwarp.write(os.path.join(tmp_path, "ours"), a, format=given)
    swirlwarp.write(os.path.join(tmp_path, "named"), a, format=name)
    assert open(os.path.join(tmp_path, "ours"), "rb").read() == open(os.path.join(tmp_path, "named"), "rb").read()
    swirlwarp.write(os.path.join(tmp_path, "x.JPG" if name == "jpeg" else "x." + name), a, format=given)
    source = os.path.join(tmp_path, "in.ppm")
    write_pnm(source, a)
    run_cli(cli, "-F", given, "-o", os.path.join(tmp_path, "cli"), source)
    written = [f for f in os.listdir(tmp_path) if f.startswith("cli")]
    assert len(written) == 1
    assert open(os.path.join(tmp_path, written[0]), "rb").read() == open(os.path.join(tmp_path, "named"), "rb").read()


def test_write_refuses_a_masked_array(tmp_path):
    masked = np.ma.masked_array(np.zeros((4, 4, 3), np.uint8), mask=False)
    with pytest.raises(TypeError, match="masked"):
        swirlwarp.write(os.path.join(tmp_path, "a.bmp"), masked)
    assert not os.listdir(tmp_path)
