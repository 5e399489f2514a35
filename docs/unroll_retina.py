#!/usr/bin/python3
"""The worked example of docs/python.md: unrolls the ring of a fundus photograph
around its optic disc and shows it with matplotlib.

Run from the project's folder after `cmake --build build`:
  PYTHONPATH=build/python /usr/bin/python3 docs/unroll_retina.py [OUTPUT]
Writes OUTPUT, a PNG file or an existing folder to write
python-unroll-retina.png into; by default the current folder.
"""

import os
import sys

import matplotlib

matplotlib.use("Agg")  # no screen needed
import matplotlib.pyplot as plt
from matplotlib.patches import Circle
import skimage.data

import swirlwarp

eye = skimage.data.retina()        # a 1411 x 1411 fundus photograph, RGB uint8
centre = (249.0, 657.0)            # the optic disc (x, y), where the vessels leave the eye
inner, outer = 100.0, 460.0        # the ring to unroll: from the disc's rim outwards
strip = swirlwarp.warp(eye, "polar-to-rect", centre=centre, inner_radius=inner, radius=outer,
                       size=(1440, 360))  # 1440 angles (a quarter degree each) x 360 radii (1 px each)

fig, (left, right) = plt.subplots(1, 2, figsize=(13, 4.6), gridspec_kw={"width_ratios": [1, 2.4]})
left.imshow(eye)
for r in (inner, outer):
    left.add_patch(Circle(centre, r, fill=False, color="white", linewidth=1.2, linestyle="--"))
left.plot(*centre, "w+", markersize=10)
left.set_title("the ring around the optic disc")
left.axis("off")
right.imshow(strip, extent=(0, 360, outer, inner), aspect="auto")
right.set_xlabel("angle from straight up, counter-clockwise (degrees)")
right.set_ylabel("distance from the disc's centre (px)")
right.set_xticks(range(0, 361, 45))
right.set_title("unrolled: the vessels leave the disc from the top; the fovea shows at 270°, black is outside the photo")
fig.tight_layout()
out = sys.argv[1] if len(sys.argv) > 1 else os.curdir
if os.path.isdir(out):
    out = os.path.join(out, "python-unroll-retina.png")
fig.savefig(out, dpi=90)
print("wrote", out)
