"""Decodes a picture with another tool and writes what our readers must show,
as a binary pixmap, for the readers' real-file tests to compare with.

    reference_decode.py TOOL FILE OUT.ppm [--orient N] [--unpremultiply]

TOOL is one of
  opencv          cv2.IMREAD_UNCHANGED;
  pillow          Pillow's decode of the stored samples (the first frame);
  pillow-upright  the same, turned by the EXIF orientation (ImageOps.exif_transpose);
  djpeg           libjpeg-turbo's djpeg -dct int, fancy upsampling, RGB output;
  tiff2rgba       libtiff's RGBA interface;
  dwebp           libwebp's decoder.
The stored samples are brought to 8-bit R, G, B by our rules: 16-bit samples
by (v * 255 + 32767) // 65535, alpha dropped, grey widened, CMYK as
((255 - C) * (255 - K) + 127) // 255. --unpremultiply divides associated
alpha back as our TIFF reader does; --orient applies an Orientation value to a
tool that leaves it alone. Exits 3 when the tool cannot read the file.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np


def reduce16(a):
    return ((a.astype(np.int64) * 255 + 32767) // 65535).astype(np.uint8)


def unpremultiply(colour, alpha, maximum):
    c = colour.astype(np.int64)
    a = alpha.astype(np.int64)[..., None]
    divided = np.minimum(maximum, (c * maximum + a // 2) // np.maximum(a, 1))
    return np.where(a == 0, c, divided)


def cmyk(a):
    a = a.astype(np.int64)
    white = 255 - a[..., 3:4]
    return (((255 - a[..., :3]) * white + 127) // 255).astype(np.uint8)


def to_rgb8(a, premultiplied):
    """a: height x width (x channels) in R, G, B(, A) order, 8 or 16 bits."""
    if a.ndim == 2:
        a = a[..., None]
    maximum = 65535 if a.dtype == np.uint16 else 255
    if premultiplied and a.shape[2] in (2, 4):
        colours = a.shape[2] - 1
        a = unpremultiply(a[..., :colours], a[..., colours], maximum)
    else:
        a = a[..., : (1 if a.shape[2] < 3 else 3)]
    a = reduce16(a) if maximum == 65535 else a.astype(np.uint8)
    if a.shape[2] == 1:
        a = np.repeat(a, 3, axis=2)
    return a


def with_opencv(path, premultiplied):
    import cv2

    a = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if a is None:
        return None
    if a.ndim == 3 and a.shape[2] == 3:
        a = a[..., ::-1]
    elif a.ndim == 3 and a.shape[2] == 4:
        a = a[..., [2, 1, 0, 3]]
    return to_rgb8(a, premultiplied)


def with_pillow(path, premultiplied, upright=False):
    from PIL import Image, ImageOps

    im = Image.open(path)
    im.seek(0)
    if upright:
        im = ImageOps.exif_transpose(im)
    if im.mode == "CMYK":
        return cmyk(np.array(im))
    if im.mode in ("I;16", "I;16L", "I;16B", "I;16N"):
        return to_rgb8(np.array(im).astype(np.uint16), False)
    if im.mode in ("RGBa", "La"):
        return to_rgb8(np.array(im), True)
    if im.mode in ("RGBA", "LA") and not premultiplied:
        return to_rgb8(np.array(im), False)
    if im.mode in ("RGBA", "LA"):
        return to_rgb8(np.array(im), True)
    if im.mode in ("L", "RGB"):
        return to_rgb8(np.array(im), False)
    return to_rgb8(np.array(im.convert("RGB")), False)


def with_tool(command, out_suffix, path):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "out" + out_suffix)
        if subprocess.run(command(path, out), capture_output=True).returncode != 0:
            return None
        from PIL import Image

        return np.array(Image.open(out).convert("RGB"))


def with_djpeg(path):
    done = subprocess.run(["djpeg", "-dct", "int", "-rgb", "-pnm", path], capture_output=True)
    if done.returncode != 0:
        return None
    out = done.stdout
    # Four header fields, each ended by one white-space byte; the pixels may
    # start with bytes that look like white space.
    fields, at = [], 0
    while len(fields) < 4:
        end = at
        while out[end:end + 1] not in (b" ", b"\n", b"\t", b"\r"):
            end += 1
        if end > at:
            fields.append(out[at:end])
        at = end + 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit("djpeg gave no 8-bit pixmap")
    w, h = int(fields[1]), int(fields[2])
    return np.frombuffer(out[at:], dtype=np.uint8, count=w * h * 3).reshape(h, w, 3)


def orient(a, n):
    # where stored pixel (x, y) shows, as EXIF defines the eight values
    if n == 2:
        return a[:, ::-1]
    if n == 3:
        return a[::-1, ::-1]
    if n == 4:
        return a[::-1, :]
    if n == 5:
        return a.transpose(1, 0, 2)
    if n == 6:
        return a.transpose(1, 0, 2)[:, ::-1]
    if n == 7:
        return a.transpose(1, 0, 2)[::-1, ::-1]
    if n == 8:
        return a.transpose(1, 0, 2)[::-1, :]
    return a


def main():
    tool, path, out = sys.argv[1:4]
    rest = sys.argv[4:]
    premultiplied = "--unpremultiply" in rest
    n = int(rest[rest.index("--orient") + 1]) if "--orient" in rest else 1
    if tool == "opencv":
        a = with_opencv(path, premultiplied)
    elif tool == "pillow":
        a = with_pillow(path, premultiplied)
    elif tool == "pillow-upright":
        a = with_pillow(path, premultiplied, upright=True)
    elif tool == "djpeg":
        a = with_djpeg(path)
    elif tool == "tiff2rgba":
        a = with_tool(lambda i, o: ["tiff2rgba", "-c", "none", "-n", i, o], ".tif", path)
    elif tool == "dwebp":
        a = with_tool(lambda i, o: ["dwebp", i, "-ppm", "-o", o], ".ppm", path)
    else:
        sys.exit("unknown tool " + tool)
    if a is None:
        sys.exit(3)
    a = np.ascontiguousarray(orient(a, n))
    with open(out, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (a.shape[1], a.shape[0]))
        f.write(a.tobytes())


if __name__ == "__main__":
    main()
