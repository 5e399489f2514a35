"""Polar and rectangular re-mapping of pictures held in NumPy arrays.

Two engines, the readers and the writers of Swirlwarp Convertor:

- ``rect_to_polar`` and ``polar_to_rect``: the exact engine, the very pixels
  ``swirlwarp-cli`` writes for the same picture and options;
- ``warp``: the general engine, with a choice of sampler and every geometry
  control (output size, centre, radii, start angle, direction, log-polar);
- ``read`` and ``write``: picture files through the program's readers and its
  safe write.

Arrays are ``uint8``, (H, W, 3) R, G, B or (H, W) grey, top row first; any
strides are accepted (a slice or a transposed view is read as it is). Every
result is a new C-contiguous array of the input's kind: grey in, grey out.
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

__all__ = ["ReadError", "rect_to_polar", "polar_to_rect", "warp", "read", "write", "MAX_PIXELS", "__version__"]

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


def warp(a, direction, *, sampler=_DEFAULTS["sampler"], size=_DEFAULTS["size"], centre=_DEFAULTS["centre"],
         radius=_DEFAULTS["radius"], inner_radius=_DEFAULTS["inner_radius"], start_angle=_DEFAULTS["start_angle"],
         clockwise=_DEFAULTS["clockwise"], log=_DEFAULTS["log"], zoom=_DEFAULTS["zoom"], filter=_DEFAULTS["filter"],
         threads=_DEFAULTS["threads"]):
    """Re-maps a picture with the general engine.

    ``direction`` "polar-to-rect" unrolls a disc picture into a strip of
    A angles (columns) by B radii (rows); "rect-to-polar" wraps a strip into a
    disc picture. Strip sample (j, i) stands for the angle
    ``start_angle + 360 (j + 1/2) / A`` degrees from straight up and the radius
    ``inner_radius + (radius - inner_radius) (i + 1/2) / B`` (with ``log``:
    ``inner_radius (radius / inner_radius) ** ((i + 1/2) / B)``), at the disc
    point ``(cx - rho sin theta, cy - rho cos theta)``, or ``cx + ...`` when
    ``clockwise``.

    - ``sampler``: "nearest", "linear", "cubic" or "best" (cubic where the map
      magnifies, averaged over the footprint where it shrinks);
    - ``size``: the output's (width, height); by default the input's;
    - ``centre``: the disc's centre (x, y) in the disc picture's pixel
      coordinates (pixel (x, y) covers [x, x + 1) x [y, y + 1)); by default
      the middle of the disc picture;
    - ``radius``: the outer radius R; by default H / 2 of the disc picture
      when unrolling, B / 2 of the strip (B with ``zoom``) when wrapping;
    - ``inner_radius``: r0, 0 <= r0 < R; with ``log`` and r0 = 0, 1 pixel;
    - ``filter``: "none", "box" or "bilinear", run after the warp.

    Points outside the picture or the disc are black. The same options as
    ``swirlwarp-cli --sampler ... --size WxH --centre X,Y ...``.

    >>> import numpy as np, swirlwarp
    >>> disc = np.full((300, 400, 3), 90, np.uint8)
    >>> strip = swirlwarp.warp(disc, "polar-to-rect", size=(720, 100), centre=(200, 150),
    ...                        radius=120, inner_radius=20)
    >>> strip.shape, strip[50, 360].tolist()
    ((100, 720, 3), [90, 90, 90])
    """
    direction = _choice("direction", direction, _CHOICES["direction"])
    checked = _keywords(sampler=sampler, size=size, centre=centre, radius=radius, inner_radius=inner_radius)
    if "radius" in checked and not checked["inner_radius"] < checked["radius"]:
        raise ValueError("inner_radius must be below radius (%r), not %r" % (radius, inner_radius))
    checked.update(_keywords(start_angle=start_angle, clockwise=clockwise, log=log, zoom=zoom, filter=filter,
                             threads=threads))
    if checked["log"] and checked["inner_radius"] == 0:
        checked["inner_radius"] = 1.0
    return _core.warp(_array(a), conversion=direction, **checked)


def _clear_caches():
    """Forgets the maps the engines keep per size, so the next call makes them afresh."""
    _core.clear_caches()


def _fspath(path):
    path = os.fspath(path)
    return path if isinstance(path, bytes) else os.fsencode(path)


def read(path, *, threads=_DEFAULTS["threads"]):
    """Reads a picture file into a new (H, W, 3) uint8 array, R, G, B.

    The reader is chosen by the extension of the file's name, as in the
    program's open dialog. A missing file raises ``FileNotFoundError``; a file
    that cannot be read raises ``ReadError`` with the reader's reason ("File
    format not supported." for an extension no reader knows).

    >>> import os, tempfile, numpy as np, swirlwarp
    >>> path = os.path.join(tempfile.mkdtemp(), "a.bmp")
    >>> swirlwarp.write(path, np.full((2, 3), 7, np.uint8))
    >>> swirlwarp.read(path)[:, :, 0].tolist()
    [[7, 7, 7], [7, 7, 7]]
    """
    keywords = _keywords(threads=threads)
    path = os.fspath(path)
    # A missing file raises FileNotFoundError (or another OSError), and a
    # folder IsADirectoryError, as open() does.
    if stat.S_ISDIR(os.stat(path).st_mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    encoded = _fspath(path)
    result = _core.read(encoded, **keywords)
    if isinstance(result, str):
        raise ReadError(result, os.fsdecode(encoded))
    return result


def _write_formats():
    return dict(_core.write_formats())


def write(path, a, format=None, *, jpeg_quality=_DEFAULTS["jpeg_quality"], threads=_DEFAULTS["threads"]):
    """Writes an array to a picture file through the program's safe write.

    ``format`` is one of the formats the program writes ("bmp", "png",
    "jpeg"), in any case, "jpg" standing for "jpeg"; when None it is taken from the extension of ``path`` (".bmp",
    ".png", ".jpg", ".jpeg", ".jpe"), which must then name one. A ``format``
    given with a ``path`` whose extension names another written format is a
    ``ValueError``. ``jpeg_quality`` (1 to 100) is the JPEG writer's, as
    ``swirlwarp-cli --jpeg-quality``; other formats ignore it. The bytes go to a temporary file in the
    target's folder, renamed over the target only once complete, so a failure
    leaves an existing file as it was; a failure raises the ``OSError``
    subclass of its errno (``PermissionError``, ``IsADirectoryError``, ...).
    A grey array is written as R = G = B.

    >>> import os, tempfile, numpy as np, swirlwarp
    >>> path = os.path.join(tempfile.mkdtemp(), "ring.bmp")
    >>> swirlwarp.write(path, np.zeros((4, 4, 3), np.uint8))
    >>> os.path.getsize(path)
    102
    """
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
    failure = _core.write(encoded, _array(a), **_keywords(format=format, jpeg_quality=jpeg_quality, threads=threads))
    if failure is not None:
        error, reason = failure
        if error:
            raise OSError(error, reason, os.fsdecode(encoded))
        raise OSError("%s: %r" % (reason, os.fsdecode(encoded)))
