"""Files at full depth written by other tools, and their samples as others read them.

  kept_samples.py make CASE FILE   writes FILE by the case's tool, and expect.raw:
                                   the samples it was made from (what a reader
                                   keeping the file's samples must give)
  kept_samples.py opencv FILE OUT  OpenCV's IMREAD_UNCHANGED decode, channels
                                   turned to R, G, B(, A)
  kept_samples.py tifffile FILE OUT  tifffile's decode, planes interleaved

A .raw file is a line "dtype height width channels" and the samples, packed,
in the machine's order. Exits 2 when a tool the case needs is missing.
"""
import shutil
import subprocess
import sys

import numpy as np

H, W = 23, 37


def source(channels, dtype, seed=7):
    rng = np.random.default_rng(seed)
    if np.dtype(dtype).kind == "f":  # mostly 0 to 1, some beyond, and a NaN
        a = (rng.random(size=(H, W, channels)) * 1.5 - 0.25).astype(dtype)
        a[0, 0] = np.nan
        return a
    top = np.iinfo(dtype).max
    a = rng.integers(0, top + 1, size=(H, W, channels), dtype=np.uint64).astype(dtype)
    a[0, 0] = 0
    a[0, 1] = top
    return a


def write_raw(path, a):
    a = np.ascontiguousarray(a)
    c = 1 if a.ndim == 2 else a.shape[2]
    with open(path, "wb") as f:
        f.write(("%s %d %d %d\n" % (a.dtype, a.shape[0], a.shape[1], c)).encode())
        f.write(a.tobytes())


def cv2_module():
    try:
        import cv2
    except ImportError:
        sys.exit(2)
    return cv2


def to_bgr(a):
    if a.shape[2] == 3:
        return a[..., ::-1]
    return a[..., [2, 1, 0, 3]]


def magick():
    for tool in ("convert-im6.q16", "magick", "convert"):
        if shutil.which(tool):
            return tool
    sys.exit(2)


def pam(path, a):
    tuple_type = {1: "GRAYSCALE", 2: "GRAYSCALE_ALPHA", 3: "RGB", 4: "RGB_ALPHA"}[a.shape[2]]
    top = np.iinfo(a.dtype).max
    with open(path, "wb") as f:
        f.write(("P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n"
                 % (W, H, a.shape[2], top, tuple_type)).encode())
        f.write(a.astype(">u2" if top > 255 else "u1").tobytes())


def pnm(path, a, maxval, text=False):
    magic = {(1, False): "P5", (3, False): "P6", (1, True): "P2", (3, True): "P3"}[(a.shape[2], text)]
    with open(path, "wb") as f:
        f.write(("%s\n# kept samples\n%d %d\n%d\n" % (magic, W, H, maxval)).encode())
        if text:
            f.write(" ".join(str(int(v)) for v in a.reshape(-1)).encode() + b"\n")
        else:
            f.write(a.astype(">u2" if maxval > 255 else "u1").tobytes())


def scaled16(a, maxval):
    return ((a.astype(np.uint64) * 65535 + maxval // 2) // maxval).astype(np.uint16)


def make(case, path):
    from PIL import Image
    if case.startswith("opencv-"):  # opencv-png-CHANNELS-BITS
        cv2 = cv2_module()
        _, _, channels, bits = case.split("-")
        a = source(int(channels), np.uint16 if bits == "16" else np.uint8)
        cv2.imwrite(path, a[..., 0] if a.shape[2] == 1 else to_bgr(a))
    elif case.startswith("tifffile-") or case.startswith("tiffcp-"):
        # tifffile-CHANNELS-TYPE[-planar][-assoc][-miniswhite], tiffcp-OPTIONS-CHANNELS-TYPE
        import tifffile
        parts = case.split("-")
        copy = parts[1] if parts[0] == "tiffcp" else None
        if copy:
            parts = parts[:1] + parts[2:]
        channels, dtype = int(parts[1]), np.dtype(parts[2])
        a = source(channels, dtype)
        stored = a
        extras = ["unassalpha"] if channels in (2, 4) else None
        if "assoc" in parts:
            top = np.iinfo(dtype).max
            wide = a.astype(np.uint64)
            alpha = wide[..., -1:]
            colour = (wide[..., :-1] * alpha + top // 2) // top
            stored = np.dstack([colour, alpha]).astype(dtype)
            extras = ["assocalpha"]
            back = np.where(alpha == 0, colour, np.minimum(top, (colour * top + alpha // 2) // np.maximum(alpha, 1)))
            a = np.dstack([back, alpha]).astype(dtype)
        photometric = "rgb" if channels >= 3 else "minisblack"
        if "miniswhite" in parts:
            photometric = "miniswhite"
            a = a.copy()
            a[..., 0] = np.iinfo(dtype).max - a[..., 0]
        planar = "planar" in parts
        out = "b.tif" if copy else path
        if channels == 1:
            stored = stored[..., 0]
        elif planar:
            stored = np.moveaxis(stored, -1, 0)
        tifffile.imwrite(out, stored, photometric=photometric,
                         planarconfig="separate" if planar else "contig", extrasamples=extras,
                         compression=None if copy else "zlib")
        if copy:
            if not shutil.which("tiffcp"):
                sys.exit(2)
            subprocess.run(["tiffcp", "-c", copy.replace("_", ":")] + (["-t", "-w", "16", "-l", "16"] if "tiled" in parts else [])
                           + ["b.tif", path], check=True)
    elif case.startswith("magick-tif-"):  # magick-tif-CHANNELS-BITS
        parts = case.split("-")
        a = source(int(parts[2]), np.uint16 if parts[3] == "16" else np.uint8)
        pam("src.pam", a)
        subprocess.run([magick(), "src.pam", "-depth", parts[3], "-compress", "zip", "TIFF:" + path], check=True)
    elif case == "pillow-tif-grey16":
        a = source(1, np.uint16)
        Image.fromarray(a[..., 0].astype("<u2"), "I;16").save(path, compression="tiff_adobe_deflate")
    elif case.startswith("cwebp-"):  # cwebp-lossless or cwebp-lossy: RGBA through libwebp's tools
        if not shutil.which("cwebp") or not shutil.which("dwebp"):
            sys.exit(2)
        a = source(4, np.uint8)
        a[..., 3] = np.where(a[..., 3] < 40, 0, a[..., 3])  # some wholly transparent
        Image.fromarray(a, "RGBA").save("src.png")
        options = ["-lossless", "-exact"] if case == "cwebp-lossless" else ["-q", "80", "-alpha_q", "100", "-exact"]
        subprocess.run(["cwebp", "-quiet", *options, "src.png", "-o", path], check=True)
        if case != "cwebp-lossless":  # libwebp's own decode
            subprocess.run(["dwebp", "-quiet", path, "-pam", "-o", "ref.pam"], check=True)
            data = open("ref.pam", "rb").read()
            end = data.index(b"ENDHDR\n") + 7
            a = np.frombuffer(data[end:], np.uint8).reshape(H, W, 4)
    elif case == "webpmux-animation":  # a lossless RGBA first frame at (4, 2) of a larger canvas
        if not shutil.which("cwebp") or not shutil.which("webpmux"):
            sys.exit(2)
        frame = source(4, np.uint8)
        frame[..., 3] = np.where(frame[..., 3] < 40, 0, frame[..., 3])
        Image.fromarray(frame, "RGBA").save("src.png")
        subprocess.run(["cwebp", "-quiet", "-lossless", "-exact", "src.png", "-o", "f1.webp"], check=True)
        big = np.zeros((H + 6, W + 9, 4), np.uint8)
        big[..., 1], big[..., 3] = 200, 255
        Image.fromarray(big, "RGBA").save("src2.png")
        subprocess.run(["cwebp", "-quiet", "-lossless", "src2.png", "-o", "f2.webp"], check=True)
        subprocess.run(["webpmux", "-frame", "f1.webp", "+100+4+2", "-frame", "f2.webp", "+100+0+0",
                        "-o", path], check=True, stdout=subprocess.DEVNULL)
        a = np.zeros_like(big)
        a[2:2 + H, 4:4 + W] = frame
    elif case.startswith("pillow-tga"):  # pillow-tga[-rle]: RGBA
        a = source(4, np.uint8)
        Image.fromarray(a, "RGBA").save(path, compression="tga_rle" if case.endswith("rle") else None)
    elif case.startswith("magick-psd-"):  # magick-psd-CHANNELS[-16][-rle]: grey, grey + alpha, RGB or RGBA
        parts = case.split("-")
        a = source(int(parts[2]), np.uint16 if "16" in parts[3:] else np.uint8)
        pam("src.pam", a)
        compress = ["-compress", "RLE"] if parts[-1] == "rle" else ["-compress", "None"]
        depth = ["-depth", "16"] if a.dtype == np.uint16 else []
        subprocess.run([magick(), "src.pam", *depth, *compress, "PSD:" + path], check=True)
    elif case == "magick-bmp-4":  # RGBA in a bitmap with an alpha mask
        a = source(4, np.uint8)
        pam("src.pam", a)
        subprocess.run([magick(), "src.pam", "BMP:" + path], check=True)
    elif case == "magick-bmp-4-argb4444":  # 16-bit pixels, 4 bits of alpha: samples that 4 bits hold
        a = (source(4, np.uint8) // 17 * 17).astype(np.uint8)
        pam("src.pam", a)
        subprocess.run([magick(), "src.pam", "-define", "bmp:subtype=ARGB4444", "BMP:" + path], check=True)
    elif case.startswith("magick-pnm-"):  # magick-pnm-CHANNELS: 16-bit PGM or PPM
        a = source(int(case.split("-")[2]), np.uint16)
        pam("src.pam", a)
        subprocess.run([magick(), "src.pam", "-depth", "16", ("PGM:" if a.shape[2] == 1 else "PPM:") + path],
                       check=True)
    elif case.startswith("magick-"):  # magick-png-CHANNELS-BITS[-interlaced]
        parts = case.split("-")
        a = source(int(parts[2]), np.uint16 if parts[3] == "16" else np.uint8)
        pam("src.pam", a)
        options = ["-interlace", "PNG"] if parts[-1] == "interlaced" else []
        prefix = {1: "PNG:", 2: "PNG:", 3: "PNG48:" if parts[3] == "16" else "PNG24:",
                  4: "PNG64:" if parts[3] == "16" else "PNG32:"}[a.shape[2]]
        subprocess.run([magick(), "src.pam", *options, "-depth", parts[3], prefix + path], check=True)
    elif case == "pillow-la":
        a = source(2, np.uint8)
        Image.fromarray(a, "LA").save(path)
    elif case == "pillow-rgba":
        a = source(4, np.uint8)
        Image.fromarray(a, "RGBA").save(path)
    elif case == "pillow-grey16":
        a = source(1, np.uint16)
        Image.fromarray(a[..., 0].astype("<u2"), "I;16").save(path)
    elif case == "pillow-palette-trns":
        index = (source(1, np.uint8)[..., 0] % 6).astype(np.uint8)
        palette = np.array([[0, 0, 0], [255, 0, 0], [0, 255, 0], [0, 0, 255], [9, 99, 199], [255, 255, 255]],
                           np.uint8)
        alphas = np.array([0, 64, 128, 255, 200, 255], np.uint8)
        im = Image.fromarray(index, "P")
        im.putpalette(palette.reshape(-1).tolist())
        im.save(path, transparency=bytes(alphas[:5]))  # the last entry has none: opaque
        a = np.dstack([palette[index], alphas[index]])
    elif case == "pillow-palette":
        index = (source(1, np.uint8)[..., 0] % 4).astype(np.uint8)
        palette = np.array([[0, 0, 0], [255, 0, 0], [0, 255, 0], [9, 99, 199]], np.uint8)
        im = Image.fromarray(index, "P")
        im.putpalette(palette.reshape(-1).tolist())
        im.save(path)
        a = palette[index]
    elif case == "pillow-grey-trns":
        g = source(1, np.uint8)[..., 0] & 0xF0
        Image.fromarray(g, "L").save(path, transparency=0x30)
        a = np.dstack([g, np.where(g == 0x30, 0, 255).astype(np.uint8)])
    elif case.startswith("pnm-"):  # pnm-CHANNELS-MAXVAL[-text]
        parts = case.split("-")
        channels, maxval, text = int(parts[1]), int(parts[2]), parts[-1] == "text"
        rng = np.random.default_rng(3)
        v = rng.integers(0, maxval + 1, size=(H, W, channels), dtype=np.uint64)
        v[0, 0] = 0
        v[0, 1] = maxval
        pnm(path, v, maxval, text)
        if maxval > 255:
            a = scaled16(v, maxval)
        else:
            a = ((v * 255 + maxval // 2) // maxval).astype(np.uint8)
    else:
        sys.exit("unknown case " + case)
    write_raw("expect.raw", a)


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "opencv":
        cv2 = cv2_module()
        a = cv2.imread(sys.argv[2], cv2.IMREAD_UNCHANGED)
        if a is None:
            sys.exit(1)
        if a.ndim == 3:
            a = a[..., ::-1] if a.shape[2] == 3 else a[..., [2, 1, 0, 3]]
        write_raw(sys.argv[3], a)
    elif sys.argv[1] == "tifffile":
        import tifffile
        with tifffile.TiffFile(sys.argv[2]) as tif:
            page = tif.pages[0]
            a = page.asarray()
            if page.planarconfig == 2 and a.ndim == 3:
                a = np.moveaxis(a, 0, -1)
        write_raw(sys.argv[3], a)
    else:
        sys.exit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
