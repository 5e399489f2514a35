#!/usr/bin/env python3
"""Writes the benchmarks' photo-like picture: a 4 x 3 mosaic of the photos
Debian's python3-skimage ships (astronaut, coffee, chelsea, rocket,
immunohistochemistry, hubble_deep_field, retina, and again), each resized to
a 1000 x 1000 tile with Pillow's Lanczos filter: 4000 x 3000 pixels.

    bench/make_photo.py OUT.ppm|OUT.png|OUT.jpg [--width 4000 --height 3000]
"""
import argparse

import numpy as np
from PIL import Image
import skimage.data

PHOTOS = ["astronaut", "coffee", "chelsea", "rocket", "immunohistochemistry", "hubble_deep_field", "retina"]


def mosaic(width, height):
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--width", type=int, default=4000)
    parser.add_argument("--height", type=int, default=3000)
    args = parser.parse_args()
    picture = mosaic(args.width, args.height)
    if args.out.lower().endswith((".jpg", ".jpeg")):
        picture.save(args.out, quality=92)
    else:
        picture.save(args.out)


if __name__ == "__main__":
    main()
