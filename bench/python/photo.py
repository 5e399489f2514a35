#!/usr/bin/env python3
"""The benchmarks' photo-like picture: a 4 x 3 mosaic of the photos Debian's
python3-skimage ships (astronaut, coffee, chelsea, rocket,
immunohistochemistry, hubble_deep_field, retina, then the first five again,
mirrored), each resized to a tile of width / 4 x height / 3 with Pillow's
Lanczos filter: at 4000 x 3000, tiles of 1000 x 1000. Every script that
times a photo uses this one; run alone, it writes the picture to a file:

    bench/python/photo.py OUT.ppm|OUT.png|OUT.jpg [--width 4000 --height 3000]
"""
import argparse

import numpy as np
from PIL import Image
import skimage.data

PHOTOS = ["astronaut", "coffee", "chelsea", "rocket", "immunohistochemistry", "hubble_deep_field", "retina"]


def mosaic_image(width=4000, height=3000):
    """The mosaic as a Pillow RGB image."""
    columns, rows = 4, 3
    tile_w, tile_h = width // columns, height // rows
    canvas = Image.new("RGB", (width, height))
    for k in range(columns * rows):
        photo = Image.fromarray(getattr(skimage.data, PHOTOS[k % len(PHOTOS)])()).convert("RGB")
        if k >= len(PHOTOS):
            photo = photo.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
        tile = photo.resize((tile_w, tile_h), Image.Resampling.LANCZOS)
        canvas.paste(tile, ((k % columns) * tile_w, (k // columns) * tile_h))
    return canvas


def mosaic(width=4000, height=3000):
    """The mosaic as a height x width x 3 array of R, G, B bytes."""
    return np.ascontiguousarray(np.asarray(mosaic_image(width, height)))


def save(picture, path):
    """Writes a Pillow image: a JPEG at quality 92, anything else as its extension says."""
    if path.lower().endswith((".jpg", ".jpeg")):
        picture.save(path, quality=92)
    else:
        picture.save(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--width", type=int, default=4000)
    parser.add_argument("--height", type=int, default=3000)
    args = parser.parse_args()
    save(mosaic_image(args.width, args.height), args.out)


if __name__ == "__main__":
    main()
