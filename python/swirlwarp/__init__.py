"""Polar and rectangular re-mapping of pictures held in NumPy arrays.

Two engines, the readers and the writers of Swirlwarp Convertor:

- ``rect_to_polar`` and ``polar_to_rect``: the exact engine, the very pixels
  ``swirlwarp-cli`` writes for the same picture and options;
- ``warp``: the general engine, with a choice of sampler and every geometry
  control (output size, centre, radii, start angle, direction, log-polar), on
  any sample type, with masks; ``warp_many`` for a stack of frames;
- ``polar_axes`` and ``polar_map``: the general engine's geometry, the radius
  and angle of each strip row and column, and where each output sample is read;
- ``read`` and ``write``: picture files through the program's readers and its
  safe write.

The exact engine, ``read`` and ``write`` take ``uint8`` arrays, (H, W, 3)
R, G, B or (H, W) grey; ``warp`` and ``warp_many`` take uint8, uint16,
float32 or float64, (H, W) or (H, W, 1) grey, (H, W, 2) grey and alpha,
(H, W, 3) RGB or (H, W, 4) RGBA. Rows are top row first; any strides are
accepted (a slice or a transposed view is read as it is). Every result is a
new C-contiguous array of the input's kind: grey in, grey out.
Angles are in degrees, sizes and points are (x, y) = (width, height) pairs.
The conversions let go of the GIL, so threads convert in parallel. Every
call that converts, reads or writes takes ``threads=``: None (the default)
uses as many threads as the CPUs the process may run on (``taskset``,
cgroups), a positive count is used as given; results never depend on it.

>>> import numpy as np, swirlwarp
>>> a = np.full((60, 80, 3), 200, np.uint8)
>>> swirlwarp.rect_to_polar(a).shape
(60, 80, 3)
"""

import errno
import math
import os
import stat

import numpy as np  # imported with the module: set up lazily from threads, it deadlocks

if __package__:
    from . import _swirlwarp as _core
else:  # this file run on its own, as python3 -m doctest does: the installed package's half
    from swirlwarp import _swirlwarp as _core

__all__ = ["ReadError", "rect_to_polar", "polar_to_rect", "warp", "warp_many", "polar_axes", "polar_map", "read",
           "write", "MAX_PIXELS", "__version__"]

#: The version of the package, as ``swirlwarp-cli --version`` shows it.
__version__ = _core.VERSION

#: The largest picture, in pixels, that an array or a file may hold (2^28).
MAX_PIXELS = _core.MAX_PIXELS

# The declared vocabulary of options, as the CLI reads it too: each control by
# its keyword (kind, default, choices, range or bound), each choice's names.
_CONTROLS = _core.CONTROLS
_CHOICES = _core.CHOICES
_DEFAULTS = {keyword: control["default"] for keyword, control in _CONTROLS.items()}


class ReadError(OSError):
    """A picture file that exists but cannot be read.

    ``reason`` holds the reader's own words, as ``swirlwarp-cli`` prints them
    in brackets, and ``filename`` the path.

    >>> import os, tempfile, swirlwarp
    >>> path = os.path.join(tempfile.mkdtemp(), "notes.txt")
    >>> open(path, "w").close()
    >>> try:
    ...     swirlwarp.read(path)
    ... except swirlwarp.ReadError as e:
    ...     print(e.reason)
    File format not supported.
    """

    def __init__(self, reason, filename=None):
        super().__init__(reason)
        self.reason = reason
        self.strerror = reason
        self.filename = filename

    def __str__(self):
        if self.filename is None:
            return self.reason
        return "%s: %r" % (self.reason, self.filename)

    def __reduce__(self):
        return (type(self), (self.reason, self.filename))


def _choice(keyword, value, choices):
    if not isinstance(value, str) or value not in choices:
        raise ValueError("%s must be one of %s, not %r" % (keyword, ", ".join(repr(c) for c in choices), value))
    return value


def _flag(keyword, value):
    if value is True or value is False:
        return value
    if type(value).__name__ == "bool_":  # numpy.bool_
        return bool(value)
    raise ValueError("%s must be True or False, not %r" % (keyword, value))


def _number(keyword, value):
    if isinstance(value, bool) or not isinstance(value, (int, float)) and not hasattr(value, "__float__"):
        raise ValueError("%s must be a number, not %r" % (keyword, value))
    number = float(value)
    if not math.isfinite(number):
        raise ValueError("%s must be finite, not %r" % (keyword, value))
    return number


def _pair(keyword, value):
    try:
        first, second = value
    except (TypeError, ValueError):
        raise ValueError("%s must be a pair (x, y), not %r" % (keyword, value)) from None
    return _number(keyword, first), _number(keyword, second)


def _size(keyword, value, most):
    try:
        width, height = value
    except (TypeError, ValueError):
        raise ValueError("%s must be a pair (width, height), not %r" % (keyword, value)) from None
    for n in (width, height):
        if isinstance(n, bool) or not hasattr(n, "__index__"):
            raise ValueError("%s must be two whole numbers (width, height), not %r" % (keyword, value))
    width, height = int(width), int(height)
    if width < 1 or height < 1 or width * height > most:
        raise ValueError("%s must be positive and at most %d pixels, not %r" % (keyword, most, value))
    return width, height


def _whole(keyword, value, least, most):
    if isinstance(value, bool) or not hasattr(value, "__index__") or not least <= int(value) <= most:
        raise ValueError("%s must be a whole number from %d to %d, not %r" % (keyword, least, most, value))
    return int(value)


def _array(a):
    """a as an ndarray: anything array-like through np.asarray, for the dtype
    rules to judge; a masked array is refused, its mask would be lost."""
    if isinstance(a, np.ma.MaskedArray):
        raise TypeError("expected a numpy.ndarray of uint8, got a masked array: its mask would be ignored "
                        "(pass a.filled(value) or a.data)")
    return np.asarray(a)


def _checked(keyword, value):
    """value checked as the declaration of keyword's control says."""
    control = _CONTROLS[keyword]
    kind = control["kind"]
    if kind == "choice":
        return _choice(keyword, value, control["choices"])
    if kind == "flag":
        return _flag(keyword, value)
    if kind == "whole":
        return _whole(keyword, value, control["least"], control["most"])
    if kind == "size":
        return _size(keyword, value, control["most"])
    if kind == "point":
        return _pair(keyword, value)
    number = _number(keyword, value)
    if control["bound"] is not None:
        least, above, words = control["bound"]
        if not (number > least if above else number >= least):
            raise ValueError("%s must be %s, not %r" % (keyword, words, value))
    return number


def _keywords(**values):
    """The values checked, in the order given, as keywords for the compiled
    half; one left at a default of None (chosen by the picture) is left out."""
    checked = {}
    for keyword, value in values.items():
        if value is None and _DEFAULTS[keyword] is None:
            continue
        checked[keyword] = _checked(keyword, value)
    return checked


def rect_to_polar(a, *, zoom=_DEFAULTS["zoom"], filter=_DEFAULTS["filter"], threads=_DEFAULTS["threads"]):
    """Wraps a picture around its centre with the exact engine.

    Column u of ``a`` becomes the angle 2 pi u / W counter-clockwise from
    straight up, row v the radius v / 2 (v with ``zoom``). The result has the
    shape of ``a``: the pixels ``swirlwarp-cli -c rect-to-polar [-z] [-f
    FILTER]`` writes for the same picture. ``filter`` is "none", "box" or
    "bilinear", applied after the conversion.

    >>> import numpy as np, swirlwarp
    >>> strip = np.zeros((100, 360, 3), np.uint8)
    >>> strip[:, :90] = (255, 0, 0)             # the first quarter turn red
    >>> disc = swirlwarp.rect_to_polar(strip)
    >>> disc[25, 180 - 20].tolist()              # up, left of the centre: red
    [255, 0, 0]
    """
    return _core.convert_exact(_array(a), conversion="rect-to-polar", **_keywords(zoom=zoom, filter=filter, threads=threads))


def polar_to_rect(a, *, filter=_DEFAULTS["filter"], threads=_DEFAULTS["threads"]):
    """Unrolls a disc picture into a strip with the exact engine.

    Each column of the result is an angle (one turn over the width, from
    straight up, counter-clockwise) and each row a distance from the centre.
    The result has the shape of ``a``: the pixels ``swirlwarp-cli -c
    polar-to-rect [-f FILTER]`` writes for the same picture.

    >>> import numpy as np, swirlwarp
    >>> y, x = np.mgrid[0:64, 0:64]
    >>> rings = np.where((np.hypot(x - 32, y - 32) // 8) % 2 == 1, 255, 0).astype(np.uint8)
    >>> swirlwarp.polar_to_rect(rings, filter="box").shape    # grey in, grey out
    (64, 64)
    """
    return _core.convert_exact(_array(a), conversion="polar-to-rect", **_keywords(filter=filter, threads=threads))


def _general_keywords(direction, sampler, size, centre, radius, inner_radius, start_angle, clockwise, log, zoom,
                      filter, threads):
    """The general engine's keywords checked, with the direction as the conversion."""
    direction = _choice("direction", direction, _CHOICES["direction"])
    checked = _keywords(sampler=sampler, size=size, centre=centre, radius=radius, inner_radius=inner_radius)
    if "radius" in checked and not checked["inner_radius"] < checked["radius"]:
        raise ValueError("inner_radius must be below radius (%r), not %r" % (radius, inner_radius))
    checked.update(_keywords(start_angle=start_angle, clockwise=clockwise, log=log, zoom=zoom, filter=filter,
                             threads=threads))
    if checked["log"] and checked["inner_radius"] == 0:
        checked["inner_radius"] = 1.0
    checked["conversion"] = direction
    return checked


_SAMPLE_DTYPES = tuple(np.dtype(name) for name in ("uint8", "uint16", "float32", "float64"))
_SAMPLE_WORDS = "uint8, uint16, float32 or float64"


def _split_masked(a, channel_axis):
    """(data, mask or None, whether a is a masked array): a pixel is missing
    when any of its channels is masked (the mask's axis channel_axis, when it
    has one)."""
    if not isinstance(a, np.ma.MaskedArray):
        return np.asarray(a), None, False
    data, mask = np.ma.getdata(a), np.ma.getmask(a)
    if mask is np.ma.nomask:
        return data, None, True
    mask = np.asarray(mask)
    if mask.ndim > channel_axis:
        mask = mask.any(axis=channel_axis)
    return data, mask, True


def _sample_dtype(a, what):
    """a's dtype when the general engine takes it (native byte order), else a TypeError naming it."""
    dtype = a.dtype
    native = dtype.newbyteorder("=") if dtype.kind in "uf" else dtype
    if native not in _SAMPLE_DTYPES:
        raise TypeError("expected %s of %s, got dtype %s" % (what, _SAMPLE_WORDS, dtype))
    return native


def _frame(a, what="an array"):
    """a as an (H, W, C) array of samples in native byte order (a view when it can be)."""
    dtype = _sample_dtype(a, what)
    if not (a.ndim == 2 or a.ndim == 3 and 1 <= a.shape[2] <= 4):
        raise ValueError("expected %s of shape (H, W) or (H, W, C), C from 1 to 4, got %s" % (what, tuple(a.shape)))
    if a.shape[0] == 0 or a.shape[1] == 0:
        raise ValueError("empty array %s" % (tuple(a.shape),))
    if a.dtype != dtype or not a.dtype.isnative:
        a = a.astype(dtype)
    return a[:, :, None] if a.ndim == 2 else a


def _mask(mask, frame, what="mask"):
    """mask, True where a sample is missing, as the rows of bytes the compiled half reads."""
    mask = np.asarray(mask)
    if mask.dtype != np.bool_:
        raise TypeError("%s must be an array of bool (True: missing), got dtype %s" % (what, mask.dtype))
    if mask.shape != frame.shape[:2]:
        raise ValueError("%s must have the shape (H, W) = %s of the picture, not %s"
                         % (what, tuple(frame.shape[:2]), tuple(mask.shape)))
    return np.ascontiguousarray(mask).view(np.uint8)


def _fill(fill, dtype):
    """The fill as a float: by default 0 for integer samples, NaN for floats."""
    if fill is None:
        return math.nan if dtype.kind == "f" else 0.0
    if isinstance(fill, bool) or not hasattr(fill, "__float__"):
        raise ValueError("fill must be a number, not %r" % (fill,))
    number = float(fill)
    if dtype.kind != "f" and not math.isfinite(number):
        raise ValueError("fill must be finite for %s samples, not %r" % (dtype, fill))
    return number


def _check_filter(checked, frame):
    """The filters work on 8-bit grey or RGB results only."""
    if checked["filter"] == "none":
        return
    if frame.dtype != np.uint8:
        raise ValueError("filter %r works on uint8 samples, not on %s: pass filter=\"none\""
                         % (checked["filter"], frame.dtype))
    if frame.shape[2] in (2, 4):
        raise ValueError("filter %r works on grey or RGB, not on a picture with alpha (%d channels): pass "
                         "filter=\"none\"" % (checked["filter"], frame.shape[2]))


def warp(a, direction, *, sampler=_DEFAULTS["sampler"], size=_DEFAULTS["size"], centre=_DEFAULTS["centre"],
         radius=_DEFAULTS["radius"], inner_radius=_DEFAULTS["inner_radius"], start_angle=_DEFAULTS["start_angle"],
         clockwise=_DEFAULTS["clockwise"], log=_DEFAULTS["log"], zoom=_DEFAULTS["zoom"], filter=_DEFAULTS["filter"],
         threads=_DEFAULTS["threads"], mask=None, fill=None):
    """Re-maps a picture with the general engine.

    ``direction`` "polar-to-rect" unrolls a disc picture into a strip of
    A angles (columns) by B radii (rows); "rect-to-polar" wraps a strip into a
    disc picture. Strip sample (j, i) stands for the angle
    ``start_angle + 360 (j + 1/2) / A`` degrees from straight up and the radius
    ``inner_radius + (radius - inner_radius) (i + 1/2) / B`` (with ``log``:
    ``inner_radius (radius / inner_radius) ** ((i + 1/2) / B)``), at the disc
    point ``(cx - rho sin theta, cy - rho cos theta)``, or ``cx + ...`` when
    ``clockwise`` (``polar_axes`` gives every row's radius and column's
    angle, ``polar_map`` every sample's source point).

    - ``sampler``: "nearest", "linear", "cubic" or "best" (the quintic spline
      through the pixels where the map magnifies or keeps scale, low-passed
      over the footprint, along the arc and the radius, where it shrinks);
    - ``size``: the output's (width, height); by default the input's;
    - ``centre``: the disc's centre (x, y) in the disc picture's pixel
      coordinates (pixel (x, y) covers [x, x + 1) x [y, y + 1)); by default
      the middle of the disc picture;
    - ``radius``: the outer radius R; by default H / 2 of the disc picture
      when unrolling, B / 2 of the strip (B with ``zoom``) when wrapping;
    - ``inner_radius``: r0, 0 <= r0 < R; with ``log`` and r0 = 0, 1 pixel;
    - ``filter``: "none", "box" or "bilinear", run after the warp, on uint8
      grey or RGB results only;
    - ``mask``: bool (H, W), True where a sample is missing (all its
      channels); a NumPy masked array's own mask serves as ``mask`` (a pixel
      is missing when any of its channels is masked; giving both is a
      ``ValueError``). NaN in float samples is missing too;
    - ``fill``: what missing results and points outside the picture or the
      disc hold, in the samples' units: by default 0 for integers, NaN for
      floats.

    The samples are uint8, uint16, float32 or float64, (H, W) or (H, W, 1)
    grey, (H, W, 2) grey and alpha, (H, W, 3) RGB or (H, W, 4) RGBA; the
    result has the input's dtype and the output's size with the input's
    channels, (H, W) in, (H', W') out. Alpha is straight: colours are sampled
    premultiplied and divided back, so edges keep their colour. A kernel
    leaves out the missing samples it would read; a result with none valid is
    ``fill``. Integer results are rounded and clamped, float results are not
    clamped. Another dtype is a ``TypeError``. The same options as
    ``swirlwarp-cli --sampler ... --size WxH --centre X,Y ...``.

    >>> import numpy as np, swirlwarp
    >>> disc = np.full((300, 400, 3), 90, np.uint8)
    >>> strip = swirlwarp.warp(disc, "polar-to-rect", size=(720, 100), centre=(200, 150),
    ...                        radius=120, inner_radius=20)
    >>> strip.shape, strip[50, 360].tolist()
    ((100, 720, 3), [90, 90, 90])
    >>> frame = np.full((64, 64), 1000.0, np.float32)
    >>> frame[:, :32] = np.nan                   # the left half missing
    >>> strip = swirlwarp.warp(frame, "polar-to-rect", sampler="linear", size=(8, 4))
    >>> strip.dtype, strip[2].round(2).tolist()  # 8 angles from straight up, anticlockwise: left, then right
    (dtype('float32'), [nan, nan, nan, nan, 1000.0, 1000.0, 1000.0, 1000.0])
    """
    checked = _general_keywords(direction, sampler, size, centre, radius, inner_radius, start_angle, clockwise, log,
                                zoom, filter, threads)
    data, own_mask, masked = _split_masked(a, 2)
    if masked and mask is not None:
        raise ValueError("mask given twice: a is a masked array, whose mask is used, and mask= is given too")
    frame = _frame(data)
    _check_filter(checked, frame)
    if own_mask is not None:
        mask = own_mask
    masks = None if mask is None else [_mask(mask, frame)]
    if masks is not None and not masks[0].any():
        masks = None  # nothing missing: the engine's plain path
    result = _core.warp([frame], masks, _fill(fill, frame.dtype), **checked)[0]
    return result.reshape(result.shape[:2]) if data.ndim == 2 else result


def warp_many(frames, direction, *, sampler=_DEFAULTS["sampler"], size=_DEFAULTS["size"], centre=_DEFAULTS["centre"],
              radius=_DEFAULTS["radius"], inner_radius=_DEFAULTS["inner_radius"],
              start_angle=_DEFAULTS["start_angle"], clockwise=_DEFAULTS["clockwise"], log=_DEFAULTS["log"],
              zoom=_DEFAULTS["zoom"], filter=_DEFAULTS["filter"], threads=_DEFAULTS["threads"], mask=None, fill=None):
    """Re-maps a stack of frames, each as ``warp`` would, into one array.

    ``frames`` is a stack (N, H, W) or (N, H, W, C), or any iterable of
    arrays of one dtype and shape, each what ``warp`` takes; the result is a
    new (N, H', W') or (N, H', W', C) array, frame n equal to ``warp(frames[n],
    ...)``. The map is made once for all. The frames are shared among the
    ``threads`` threads, one thread a frame, so a stack of small frames keeps
    every CPU busy. ``mask`` is one (H, W) mask for every frame or an
    (N, H, W) stack of them; masked frames (a masked stack, or masked arrays
    among the frames) use their own masks. A frame of another dtype is a
    ``TypeError``, of another shape a ``ValueError``, both naming its index.

    >>> import numpy as np, swirlwarp
    >>> stack = np.stack([np.full((64, 64), level, np.uint16) for level in (100, 40000)])
    >>> strips = swirlwarp.warp_many(stack, "polar-to-rect", size=(360, 32))
    >>> strips.shape, strips.dtype, strips[:, 16, 180].tolist()
    ((2, 32, 360), dtype('uint16'), [100, 40000])
    """
    checked = _general_keywords(direction, sampler, size, centre, radius, inner_radius, start_angle, clockwise, log,
                                zoom, filter, threads)
    if isinstance(frames, np.ndarray):
        data, own_mask, masked = _split_masked(frames, 3)
        _sample_dtype(data, "a stack")
        if data.ndim not in (3, 4):
            raise ValueError("expected a stack of shape (N, H, W) or (N, H, W, C), got %s" % (tuple(data.shape),))
        grey = data.ndim == 3
        items = [_frame(f, "frame %d" % n) for n, f in enumerate(data)]
        shapes = [data.shape[1:]] * len(items)
        own_masks = None if own_mask is None else list(own_mask)
        if not items:
            # No frame: the result's shape all the same, the options checked as for one.
            frame = _frame(np.empty(data.shape[1:], data.dtype))
            _core.polar_axes(frame.shape[1], frame.shape[0], **checked)
            out_width, out_height = checked.get("size", (frame.shape[1], frame.shape[0]))
            return np.empty((0, out_height, out_width) + (() if grey else (frame.shape[2],)), frame.dtype)
    else:
        items, shapes, own_masks, masked, grey = [], [], [], False, None
        for n, item in enumerate(frames):
            data, own_mask, item_masked = _split_masked(item, 2)
            items.append(_frame(data, "frame %d" % n))
            shapes.append(data.shape)
            own_masks.append(own_mask)
            masked = masked or item_masked
            if n == 0:
                grey = data.ndim == 2
        if not items:
            raise ValueError("no frames")
        if not any(m is not None for m in own_masks):
            own_masks = None
    first = items[0]
    for n, frame in enumerate(items[1:], 1):
        if frame.dtype != first.dtype:
            raise TypeError("frame %d is %s, not %s as frame 0" % (n, frame.dtype, first.dtype))
        if shapes[n] != shapes[0]:
            raise ValueError("frame %d has the shape %s, not %s as frame 0" % (n, tuple(shapes[n]), tuple(shapes[0])))
    _check_filter(checked, first)
    if masked and mask is not None:
        raise ValueError("mask given twice: the frames are masked arrays, whose masks are used, and mask= is given too")
    masks = None
    if own_masks is not None:
        none = np.zeros(first.shape[:2], np.bool_)
        masks = [_mask(none if m is None else m, first, "the mask of frame %d" % n) for n, m in enumerate(own_masks)]
    elif mask is not None:
        stacked = np.asarray(mask)
        if stacked.ndim == 3:
            if len(stacked) != len(items):
                raise ValueError("mask holds %d masks for %d frames" % (len(stacked), len(items)))
            masks = [_mask(m, first, "mask %d" % n) for n, m in enumerate(stacked)]
        else:
            masks = [_mask(stacked, first)]
    if masks is not None and not any(m.any() for m in masks):
        masks = None  # nothing missing: the engine's plain path
    result = _core.warp(items, masks, _fill(fill, first.dtype), **checked)
    return result.reshape(result.shape[:3]) if grey else result


def _shape(shape):
    """(width, height) of a picture's shape (H, W) or (H, W, C)."""
    try:
        dims = tuple(int(n) for n in shape)
    except TypeError:
        raise ValueError("shape must be a picture's (H, W) or (H, W, C), not %r" % (shape,)) from None
    if len(dims) not in (2, 3) or dims[0] < 1 or dims[1] < 1:
        raise ValueError("shape must be a picture's (H, W) or (H, W, C), not %r" % (shape,))
    return dims[1], dims[0]


def polar_axes(shape, direction, *, sampler=_DEFAULTS["sampler"], size=_DEFAULTS["size"],
               centre=_DEFAULTS["centre"], radius=_DEFAULTS["radius"], inner_radius=_DEFAULTS["inner_radius"],
               start_angle=_DEFAULTS["start_angle"], clockwise=_DEFAULTS["clockwise"], log=_DEFAULTS["log"],
               zoom=_DEFAULTS["zoom"], filter=_DEFAULTS["filter"], threads=_DEFAULTS["threads"]):
    """The strip's axes for ``warp`` of a picture of this shape: ``(radii, angles)``.

    ``shape`` is the input's (H, W) or (H, W, C), as ``a.shape``; the
    keywords are ``warp``'s (those that move no sample, as ``sampler``, change
    nothing), so one dict of options serves both. ``radii`` (float64, length
    B, the strip's height) holds the radius in pixels of each strip row,
    ``inner_radius + (radius - inner_radius) (i + 1/2) / B`` (with ``log``:
    ``inner_radius (radius / inner_radius) ** ((i + 1/2) / B)``);
    ``angles`` (float64, length A, the strip's width) the angle in degrees of
    each strip column, ``start_angle + 360 (j + 1/2) / A``, from straight up in
    the chosen direction (anticlockwise, or clockwise with ``clockwise``).
    Unrolling, the strip is the output; wrapping, the input.

    >>> import swirlwarp
    >>> radii, angles = swirlwarp.polar_axes((480, 640), "polar-to-rect", size=(8, 4), radius=100)
    >>> radii.tolist(), angles.tolist()
    ([12.5, 37.5, 62.5, 87.5], [22.5, 67.5, 112.5, 157.5, 202.5, 247.5, 292.5, 337.5])
    """
    checked = _general_keywords(direction, sampler, size, centre, radius, inner_radius, start_angle, clockwise, log,
                                zoom, filter, threads)
    return _core.polar_axes(*_shape(shape), **checked)


def polar_map(shape, direction, *, sampler=_DEFAULTS["sampler"], size=_DEFAULTS["size"],
              centre=_DEFAULTS["centre"], radius=_DEFAULTS["radius"], inner_radius=_DEFAULTS["inner_radius"],
              start_angle=_DEFAULTS["start_angle"], clockwise=_DEFAULTS["clockwise"], log=_DEFAULTS["log"],
              zoom=_DEFAULTS["zoom"], filter=_DEFAULTS["filter"], threads=_DEFAULTS["threads"]):
    """Where ``warp`` reads each output sample: ``(map_x, map_y)``.

    ``shape`` and the keywords are ``polar_axes``'. ``map_x`` and ``map_y``
    are float32 arrays of the output's (H', W'): output sample [y, x] is read
    at column ``map_x[y, x]`` and row ``map_y[y, x]`` of the input, with pixel
    centres at whole numbers (pixel x covers [x - 1/2, x + 1/2)), as OpenCV's
    ``cv2.remap`` and SciPy's ``map_coordinates`` take them. Unrolling, the
    input is the disc picture and the map holds the formulas' points;
    wrapping, the input is the strip and the map holds the strip column and
    row of each disc pixel's centre. Where ``warp`` reads nothing and gives
    ``fill`` (unrolling, a point outside the picture; wrapping, a pixel
    outside the ring from ``inner_radius`` to ``radius``) both maps hold NaN:
    ``cv2.remap`` gives its border value there, and ``np.isnan(map_x)``
    finds them. (The engine repeats the last row or column and reads across
    the strip's seam inside the picture, which ``cv2.remap``'s borders can
    only approximate.)

    >>> import numpy as np, swirlwarp
    >>> map_x, map_y = swirlwarp.polar_map((100, 100), "polar-to-rect", size=(4, 2))
    >>> map_x.dtype, map_x.shape
    (dtype('float32'), (2, 4))
    >>> print(map_x[1].round(2), map_y[1].round(2))    # rho 37.5 at 45, 135, 225 and 315 degrees
    [22.98 22.98 76.02 76.02] [22.98 76.02 76.02 22.98]
    """
    checked = _general_keywords(direction, sampler, size, centre, radius, inner_radius, start_angle, clockwise, log,
                                zoom, filter, threads)
    return _core.polar_map(*_shape(shape), **checked)


def _clear_caches():
    """Forgets the maps the engines keep per size, so the next call makes them afresh."""
    _core.clear_caches()


def _fspath(path):
    path = os.fspath(path)
    return path if isinstance(path, bytes) else os.fsencode(path)


def _depth(value):
    """depth as the compiled half takes it: True for 8, False for None."""
    if value is None:
        return False
    if isinstance(value, (int, np.integer)) and not isinstance(value, (bool, np.bool_)) and value == 8:
        return True
    raise ValueError("depth must be 8 or None, got %r" % (value,))


def read(path, *, depth=8, alpha=False, threads=_DEFAULTS["threads"]):
    """Reads a picture file into a new (H, W, 3) uint8 array, R, G, B.

    The reader is chosen by the extension of the file's name, as in the
    program's open dialog. A missing file raises ``FileNotFoundError``; a file
    that cannot be read raises ``ReadError`` with the reader's reason ("File
    format not supported." for an extension no reader knows).

    ``depth=None`` keeps the file's own sample type (uint8, uint16, float32 or
    float64) and ``alpha=True`` keeps its alpha channel (straight, not
    premultiplied); either gives the file's own channels: (H, W) grey,
    (H, W, 2) grey and alpha, (H, W, 3) RGB, (H, W, 4) RGBA. With ``depth=8``
    (the default) samples are reduced to 8 bits, 16 bits by
    (v * 255 + 32767) // 65535 and floats clamped to [0, 1], scaled and
    rounded. A format whose reader keeps only 8-bit RGB gives that.

    >>> import os, tempfile, numpy as np, swirlwarp
    >>> path = os.path.join(tempfile.mkdtemp(), "a.bmp")
    >>> swirlwarp.write(path, np.full((2, 3), 7, np.uint8))
    >>> swirlwarp.read(path)[:, :, 0].tolist()
    [[7, 7, 7], [7, 7, 7]]
    """
    depth8 = _depth(depth)
    alpha = _flag("alpha", alpha)
    keywords = _keywords(threads=threads)
    path = os.fspath(path)
    # A missing file raises FileNotFoundError (or another OSError), and a
    # folder IsADirectoryError, as open() does.
    if stat.S_ISDIR(os.stat(path).st_mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    encoded = _fspath(path)
    result = _core.read(encoded, depth8, alpha, **keywords)
    if isinstance(result, str):
        raise ReadError(result, os.fsdecode(encoded))
    return result


def _write_formats():
    return dict(_core.write_formats())


def write(path, a, format=None, *, depth=None, jpeg_quality=_DEFAULTS["jpeg_quality"], threads=_DEFAULTS["threads"]):
    """Writes an array to a picture file through the program's safe write.

    ``format`` is one of the formats the program writes ("bmp", "png",
    "jpeg", "tiff"), in any case, "jpg" standing for "jpeg"; when None it is
    taken from the extension of ``path`` (".bmp", ".png", ".jpg", ".jpeg",
    ".jpe", ".tif", ".tiff"), which must then name one. A ``format``
    given with a ``path`` whose extension names another written format is a
    ``ValueError``. ``jpeg_quality`` (1 to 100) is the JPEG writer's, as
    ``swirlwarp-cli --jpeg-quality``; other formats ignore it. The bytes go to a temporary file in the
    target's folder, renamed over the target only once complete, so a failure
    leaves an existing file as it was; a failure raises the ``OSError``
    subclass of its errno (``PermissionError``, ``IsADirectoryError``, ...).

    ``a`` is (H, W) grey or (H, W, C): 1 grey, 2 grey and alpha, 3 RGB, 4
    RGBA, alpha straight; of uint8, uint16, float32 or float64. A (H, W),
    (H, W, 1) or (H, W, 3) uint8 array is written as 8-bit RGB (grey as
    R = G = B), to every format. Other
    arrays are written as they are where the format holds them (PNG: uint8
    and uint16, grey or RGB, with or without alpha; TIFF: those and float32;
    BMP and JPEG: 8-bit RGB only) and refused with a ``ValueError`` naming
    what it holds otherwise, unless ``depth=8`` asks for the reduction: 16
    bits to 8 by (v * 255 + 32767) // 65535, floats clamped to [0, 1], scaled
    and rounded, then alpha dropped and grey widened where the format needs.

    >>> import os, tempfile, numpy as np, swirlwarp
    >>> path = os.path.join(tempfile.mkdtemp(), "ring.bmp")
    >>> swirlwarp.write(path, np.zeros((4, 4, 3), np.uint8))
    >>> os.path.getsize(path)
    102
    """
    depth8 = _depth(depth)
    encoded = _fspath(path)
    formats = _write_formats()
    name = os.path.basename(encoded)
    extension = name.rpartition(b".")[2].lower().decode("ascii", "replace") if b"." in name else ""
    by_extension = next((f for f, extensions in formats.items() if extension in extensions), None)
    if format is None:
        if by_extension is None:
            raise ValueError("format must be given for %r: its extension names no format written (%s)"
                             % (os.fsdecode(encoded), ", ".join(formats)))
        format = by_extension
    format = _checked("format", _core.format_name(format) if isinstance(format, str) else format)
    if by_extension is not None and by_extension != format:
        raise ValueError("format %r disagrees with the extension of %r" % (format, os.fsdecode(encoded)))
    a = _array(a)
    if a.dtype == np.uint8 and a.ndim == 3 and a.shape[2] == 1:
        a = a[:, :, 0]  # one channel of 8 bits is grey, as (H, W)
    failure = _core.write(encoded, a, depth8, **_keywords(format=format, jpeg_quality=jpeg_quality, threads=threads))
    if failure is not None:
        error, reason = failure
        if error:
            raise OSError(error, reason, os.fsdecode(encoded))
        raise OSError("%s: %r" % (reason, os.fsdecode(encoded)))
