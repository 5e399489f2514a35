"""Writes the PNG and JPEG files the readers' real-file tests read, with other
tools (Pillow, OpenCV, ImageMagick, cjpeg, exiftool), from a source pixmap.

    make_png_jpeg.py RECIPE SOURCE.ppm OUT

Every recipe writes OUT or fails (a missing tool fails with status 77).
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

import numpy as np


def need(tool):
    path = shutil.which(tool)
    if not path:
        sys.exit(77)
    return path


def magick():
    for c in ("convert-im6.q16", "magick", "/usr/bin/convert"):
        if shutil.which(c):
            return shutil.which(c)
    sys.exit(77)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def source(path):
    from PIL import Image
    return Image.open(path).convert("RGB")


def alpha_ramp(im):
    """An alpha plane with fully transparent, half and opaque parts."""
    w, h = im.size
    a = (np.arange(w)[None, :] * 255 // max(w - 1, 1)).repeat(h, axis=0).astype(np.uint8)
    a[:, : w // 4] = 0
    return a


def wide(im):
    """16-bit samples whose low bytes differ from their high bytes."""
    a = np.asarray(im).astype(np.uint32)
    rolled = np.roll(a, 1, axis=1)
    return (a * 256 + rolled[:, :, ::-1]).astype(np.uint16)


def add_chunks(path, chunks):
    """Inserts chunks right after IHDR."""
    data = open(path, "rb").read()
    at = 8 + 8 + 13 + 4
    extra = b""
    for kind, body in chunks:
        extra += struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    open(path, "wb").write(data[:at] + extra + data[at:])


def fake_icc():
    body = bytearray(132)
    struct.pack_into(">I", body, 0, len(body))
    body[12:16] = b"mntr"
    body[16:20] = b"RGB "
    body[20:24] = b"XYZ "
    body[36:40] = b"acsp"
    return bytes(body)


def main():
    recipe, src, out = sys.argv[1:4]
    from PIL import Image
    im = source(src)
    if recipe == "pillow-grey1":
        im.convert("1").save(out)
    elif recipe in ("magick-grey2", "magick-grey4"):
        depth = recipe[-1]
        run(magick(), src, "-colorspace", "Gray", "-define", "png:color-type=0", "-define",
            "png:bit-depth=" + depth, out)
    elif recipe == "pillow-grey8":
        im.convert("L").save(out)
    elif recipe == "opencv-grey16":
        import cv2
        cv2.imwrite(out, wide(im)[:, :, 1])
    elif recipe == "pillow-grey-alpha":
        Image.merge("LA", (im.convert("L"), Image.fromarray(alpha_ramp(im)))).save(out)
    elif recipe == "pillow-palette":
        im.quantize(200).save(out)
    elif recipe == "pillow-palette4":
        im.quantize(12).save(out, bits=4)
    elif recipe == "pillow-palette-transparent":
        im.quantize(200).save(out, transparency=5)
    elif recipe == "pillow-rgb8":
        im.save(out)
    elif recipe == "opencv-rgb16":
        import cv2
        cv2.imwrite(out, wide(im)[:, :, ::-1])
    elif recipe == "pillow-rgba8":
        rgba = im.copy()
        rgba.putalpha(Image.fromarray(alpha_ramp(im)))
        rgba.save(out)
    elif recipe == "opencv-rgba16":
        import cv2
        a = wide(im)[:, :, ::-1]
        alpha = (alpha_ramp(im).astype(np.uint16) * 257)[:, :, None]
        cv2.imwrite(out, np.concatenate([a, alpha], axis=2))
    elif recipe == "magick-interlaced8":
        run(magick(), src, "-interlace", "PNG", "PNG24:" + out)
    elif recipe == "magick-interlaced16":
        import cv2
        tmp = out + ".tmp.png"
        cv2.imwrite(tmp, wide(im)[:, :, ::-1])
        run(magick(), tmp, "-interlace", "PNG", "PNG48:" + out)
        os.remove(tmp)
    elif recipe == "pillow-gama-srgb-iccp":
        im.save(out)
        add_chunks(out, [(b"gAMA", struct.pack(">I", 100000)), (b"sRGB", b"\x00"),
                         (b"iCCP", b"fake\x00\x00" + zlib.compress(fake_icc()))])
    elif recipe.startswith("cjpeg"):
        args = {"cjpeg-baseline": [], "cjpeg-progressive": ["-progressive"], "cjpeg-grey": ["-grayscale"],
                "cjpeg-restart": ["-restart", "1"], "cjpeg-444": ["-sample", "1x1"]}[recipe]
        with open(out, "wb") as f:
            subprocess.run([need("cjpeg"), "-quality", "90"] + args + [src], check=True, stdout=f)
    elif recipe == "pillow-jpeg":
        im.save(out, quality=92)
    elif recipe == "pillow-jpeg-progressive":
        im.save(out, quality=85, progressive=True, optimize=True)
    elif recipe == "magick-cmyk":
        run(magick(), src, "-colorspace", "CMYK", "-quality", "95", out)
    elif recipe.startswith("exif-orientation-"):
        n = recipe.rsplit("-", 1)[1]
        with open(out, "wb") as f:
            subprocess.run([need("cjpeg"), "-quality", "90", src], check=True, stdout=f)
        run(need("exiftool"), "-q", "-overwrite_original", "-n", "-Orientation=" + n, out)
    elif recipe.startswith("exif-long-orientation-"):
        # The orientation stored as a LONG (type 4), in the byte order named.
        n, order = recipe.split("-")[3:5]
        e = "<" if order == "le" else ">"
        tiff = (b"II" if order == "le" else b"MM") + struct.pack(e + "HI", 42, 8)
        tiff += struct.pack(e + "H", 1) + struct.pack(e + "HHII", 0x0112, 4, 1, int(n)) + struct.pack(e + "I", 0)
        app1 = b"Exif\x00\x00" + tiff
        data = subprocess.run([need("cjpeg"), "-quality", "90", src], check=True, capture_output=True).stdout
        open(out, "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + data[2:])
    elif recipe in ("cut-baseline", "cut-progressive"):
        args = [] if recipe == "cut-baseline" else ["-progressive"]
        data = subprocess.run([need("cjpeg"), "-quality", "90"] + args + [src], check=True,
                              capture_output=True).stdout
        open(out, "wb").write(data[: len(data) * 3 // 5])
    else:
        sys.exit("unknown recipe " + recipe)


if __name__ == "__main__":
    main()
