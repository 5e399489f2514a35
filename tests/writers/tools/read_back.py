"""Reads a written picture back with another library and dumps its samples,
for the writers' tests to compare with what was written.

    read_back.py TOOL FILE OUT

TOOL is one of
  opencv    cv2.imread(IMREAD_UNCHANGED), B, G, R (A) put back as R, G, B (A);
  tifffile  tifffile.imread, the stored samples;
  pillow    Pillow's decode, for the modes that keep the samples whole
            (L, LA, RGB, RGBA, I;16, F, and I for 16-bit grey PNG).
OUT gets one text line "WIDTH HEIGHT CHANNELS TYPE\\n" (TYPE as NumPy names
it: uint8, uint16, float32) and then the samples, little-endian, interleaved,
top row first. Exits 3 when the tool cannot read the file or changes its
samples' type, 4 when the tool is not installed.
"""
import sys

import numpy as np


def opencv(path):
    import cv2
    a = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if a is None:
        return None
    if a.ndim == 3 and a.shape[2] == 3:
        a = a[..., ::-1]
    elif a.ndim == 3 and a.shape[2] == 4:
        a = a[..., [2, 1, 0, 3]]
    return a


def tifffile(path):
    import tifffile as tf
    return tf.imread(path)


def pillow(path):
    from PIL import Image
    with Image.open(path) as im:
        im.load()
        if im.mode not in ("L", "LA", "RGB", "RGBA", "I;16", "I", "F"):
            return None
        a = np.asarray(im)
        if im.mode == "I":  # how Pillow opens 16-bit grey PNG: 32-bit integers
            if a.min() < 0 or a.max() > 65535:
                return None
            a = a.astype(np.uint16)
        elif im.mode == "I;16":
            a = a.astype(np.uint16)
        return a


def main():
    tool, path, out = sys.argv[1:4]
    try:
        __import__({"opencv": "cv2", "tifffile": "tifffile", "pillow": "PIL.Image"}[tool])
    except ImportError:
        return 4
    try:
        a = {"opencv": opencv, "tifffile": tifffile, "pillow": pillow}[tool](path)
    except Exception as e:  # the tool refused the file
        print(e, file=sys.stderr)
        return 3
    if a is None or a.dtype not in (np.uint8, np.uint16, np.float32):
        return 3
    if a.ndim == 2:
        a = a[..., None]
    a = np.ascontiguousarray(a, dtype=a.dtype.newbyteorder("<"))
    with open(out, "wb") as f:
        f.write(b"%d %d %d %s\n" % (a.shape[1], a.shape[0], a.shape[2], a.dtype.name.encode()))
        f.write(a.tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main())
