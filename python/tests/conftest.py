"""Shared fixtures: the module under test, the CLI to compare with, pictures.

The tests run twice from the README's test command: on build/'s module
(PYTHONPATH=build/python) and on a module pip installed into a venv.
SWIRLWARP_EXPECT_MODULE_IN names the folder the module must come from, so
that neither run can test the other's module by mistake; SWIRLWARP_CLI names
swirlwarp-cli.
"""

import os
import struct
import subprocess

import numpy as np
import pytest

import swirlwarp

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def pytest_report_header(config):
    return "swirlwarp from %s" % os.path.dirname(swirlwarp.__file__)


def pytest_sessionstart(session):
    expected = os.environ.get("SWIRLWARP_EXPECT_MODULE_IN")
    if expected:
        where = os.path.realpath(swirlwarp.__file__)
        if not where.startswith(os.path.realpath(expected) + os.sep):
            raise pytest.UsageError("swirlwarp was imported from %s, not from %s" % (where, expected))


@pytest.fixture(scope="session")
def cli():
    path = os.environ.get("SWIRLWARP_CLI") or os.path.join(ROOT, "build", "bin", "swirlwarp-cli")
    if not os.access(path, os.X_OK):
        pytest.fail("swirlwarp-cli not found at %s: build it or set SWIRLWARP_CLI" % path)
    return path


def write_pnm(path, a):
    """A binary PPM (RGB) or PGM (grey) file, written here so the CLI's input
    does not come from the module under test."""
    magic = b"P6" if a.ndim == 3 else b"P5"
    with open(path, "wb") as f:
        f.write(b"%s\n%d %d\n255\n" % (magic, a.shape[1], a.shape[0]))
        f.write(np.ascontiguousarray(a).tobytes())


def read_bmp24(path):
    """An uncompressed 24-bit BMP as an (H, W, 3) RGB array, decoded here."""
    data = open(path, "rb").read()
    assert data[:2] == b"BM"
    offset, = struct.unpack_from("<I", data, 10)
    width, height, planes, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24 and planes == 1
    stride = (width * 3 + 3) & ~3
    rows = np.frombuffer(data, np.uint8, stride * abs(height), offset).reshape(abs(height), stride)
    pixels = rows[:, :width * 3].reshape(abs(height), width, 3)[:, :, ::-1]
    return np.ascontiguousarray(pixels[::-1] if height > 0 else pixels)


def run_cli(cli, *args):
    done = subprocess.run([cli, *args], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done


def detailed(height, width, seed=1, grey=False):
    """Noise over gradients: every pixel differs from its neighbours, so a
    one-pixel shift anywhere shows."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    base = np.dstack([x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), (x + y) % 256])
    noisy = (base + rng.integers(0, 64, base.shape)) % 256
    a = noisy.astype(np.uint8)
    return a[:, :, 0].copy() if grey else a
