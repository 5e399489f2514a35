# Type stubs of the compiled half; the package's functions are the interface.
from typing import List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

_Array = npt.NDArray[np.uint8]

CONVERT_RECT_TO_POLAR: int
CONVERT_POLAR_TO_RECT: int
FILTER_NONE: int
FILTER_BOX: int
FILTER_BILINEAR: int
MAX_PIXELS: int
DEFAULT_JPEG_QUALITY: int

def convert_exact(a: _Array, conversion: int, zoom: bool, filter: int) -> _Array: ...
def warp(a: _Array, conversion: int, sampler: int, zoom: bool, width: int, height: int, has_centre: bool,
         centre_x: float, centre_y: float, has_radius: bool, radius: float, inner_radius: float,
         start_angle: float, clockwise: bool, log: bool, filter: int) -> _Array: ...
def write_formats() -> List[Tuple[str, Tuple[str, ...]]]: ...
def read_extensions() -> List[str]: ...
def read(path: bytes) -> Union[_Array, str]: ...
def write(path: bytes, a: _Array, format: str, jpeg_quality: int) -> Optional[Tuple[int, str]]: ...
def clear_caches() -> None: ...
