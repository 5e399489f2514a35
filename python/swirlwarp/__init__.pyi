# Type stubs of the swirlwarp package.
import os
from typing import Literal, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Array = npt.NDArray[np.uint8]
_Filter = Literal["none", "box", "bilinear"]
_Sampler = Literal["nearest", "linear", "cubic", "best"]
_Direction = Literal["rect-to-polar", "polar-to-rect"]

MAX_PIXELS: int
__version__: str

class ReadError(OSError):
    reason: str
    filename: Optional[str]
    def __init__(self, reason: str, filename: Optional[str] = ...) -> None: ...

def rect_to_polar(a: _Array, *, zoom: bool = ..., filter: _Filter = ..., threads: Optional[int] = ...) -> _Array: ...
def polar_to_rect(a: _Array, *, filter: _Filter = ..., threads: Optional[int] = ...) -> _Array: ...
def warp(
    a: _Array,
    direction: _Direction,
    *,
    sampler: _Sampler = ...,
    size: Optional[Tuple[int, int]] = ...,
    centre: Optional[Tuple[float, float]] = ...,
    radius: Optional[float] = ...,
    inner_radius: float = ...,
    start_angle: float = ...,
    clockwise: bool = ...,
    log: bool = ...,
    zoom: bool = ...,
    filter: _Filter = ...,
    threads: Optional[int] = ...,
) -> _Array: ...
def read(path: _Path, *, threads: Optional[int] = ...) -> _Array: ...
def write(
    path: _Path, a: _Array, format: Optional[str] = ..., *, jpeg_quality: int = ..., threads: Optional[int] = ...
) -> None: ...
