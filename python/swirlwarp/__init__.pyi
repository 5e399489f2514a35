# Type stubs of the swirlwarp package.
import os
from typing import Iterable, Literal, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Array = npt.NDArray[np.uint8]
# What the general engine takes and gives: (H, W), (H, W, C) with C from 1 to 4.
_Samples = Union[npt.NDArray[np.uint8], npt.NDArray[np.uint16], npt.NDArray[np.float32], npt.NDArray[np.float64]]
_Mask = npt.NDArray[np.bool_]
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
    a: _Samples,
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
    mask: Optional[_Mask] = ...,
    fill: Optional[float] = ...,
) -> _Samples: ...
def warp_many(
    frames: Union[_Samples, Iterable[_Samples]],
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
    mask: Optional[_Mask] = ...,
    fill: Optional[float] = ...,
) -> _Samples: ...
def polar_axes(
    shape: Tuple[int, ...],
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
) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
def polar_map(
    shape: Tuple[int, ...],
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
) -> Tuple[npt.NDArray[np.float32], npt.NDArray[np.float32]]: ...
def read(
    path: _Path, *, depth: Optional[Literal[8]] = ..., alpha: bool = ..., threads: Optional[int] = ...
) -> _Samples: ...
def write(
    path: _Path,
    a: _Samples,
    format: Optional[str] = ...,
    *,
    depth: Optional[Literal[8]] = ...,
    jpeg_quality: int = ...,
    threads: Optional[int] = ...,
) -> None: ...
