"""Decodes a PNG or JPEG file with another library and writes what it stored
as a binary pixmap, for the readers' real-file tests to compare with.

    reference_decode.py opencv|pillow|pillow-upright|djpeg FILE OUT.ppm

opencv:          cv2.IMREAD_UNCHANGED, 16-bit samples reduced as
                 (v * 255 + 32767) // 65535, alpha dropped, grey widened.
pillow:          Pillow's decode of the stored samples, made RGB (alpha dropped).
pillow-upright:  the same, turned by the EXIF orientation (ImageOps.exif_transpose).
djpeg:           libjpeg-turbo's djpeg -dct int, fancy upsampling, RGB output.
"""
import subprocess
import sys

import numpy as np


def write_ppm(path, rgb):
    rgb = np.ascontiguousarray(rgb, dtype=np.uint8)
    h, w, _ = rgb.shape
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(rgb.tobytes())


def opencv(path):
    import cv2
    a = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if a is None:
        sys.exit("opencv cannot read " + path)
    if a.dtype == np.uint16:
        a = ((a.astype(np.uint32) * 255 + 32767) // 65535).astype(np.uint8)
    if a.ndim == 2:
        a = np.stack([a, a, a], axis=2)
    if a.shape[2] == 4:
        a = a[:, :, :3]
    return a[:, :, ::-1]


def pillow(path, upright=False):
    from PIL import Image, ImageOps
    im = Image.open(path)
    im.load()
    if upright:
        im = ImageOps.exif_transpose(im)
    if im.mode in ("RGBA", "LA", "PA"):
        im = im.convert(im.mode[:-1] if im.mode != "PA" else "P")
    if im.mode == "I;16" or im.mode == "I":
        sys.exit("pillow gives no exact 16-bit grey")
    return np.asarray(im.convert("RGB"))


def djpeg(path):
    out = subprocess.run(["djpeg", "-dct", "int", "-rgb", "-pnm", path], check=True, capture_output=True).stdout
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


def main():
    tool, path, out = sys.argv[1:4]
    if tool == "opencv":
        rgb = opencv(path)
    elif tool == "pillow":
        rgb = pillow(path)
    elif tool == "pillow-upright":
        rgb = pillow(path, upright=True)
    elif tool == "djpeg":
        rgb = djpeg(path)
    else:
        sys.exit("unknown tool " + tool)
    write_ppm(out, rgb)


if __name__ == "__main__":
    main()
