# Type stubs of the compiled module; the docstrings are in the module itself
# (help(quorvell.generate)).
from typing import Callable, Optional, Sequence, SupportsIndex, TypedDict

import numpy as np
import numpy.typing as npt

__version__: str

def generate(
    count: SupportsIndex,
    dim: SupportsIndex = 2,
    seed: Optional[SupportsIndex] = None,
    *,
    shape: str = "cube",
    extent: Optional[Sequence[float]] = None,
    progression: str = "classic",
    out: Optional[npt.NDArray[np.float32]] = None,
    progress: Optional[Callable[[int], object]] = None,
) -> npt.NDArray[np.float32]: ...
def max_count(dim: SupportsIndex, *, shape: str = "cube", extent: Optional[Sequence[float]] = None) -> int: ...
def random_seed() -> int: ...
def last_seed() -> Optional[int]: ...
# What prefix_quality() returns (a dict at run time; the name is the stubs' own).
class PrefixQuality(TypedDict):
    rows: npt.NDArray[np.void]
    steps: npt.NDArray[np.void]
    lowest_rho: Optional[float]
    lowest_rho_at: Optional[int]

def prefix_quality(
    points: npt.ArrayLike, *, shape: str = "cube", extent: Optional[Sequence[float]] = None
) -> PrefixQuality: ...
def find_seed(
    points: npt.ArrayLike, *, shape: str = "cube", extent: Optional[Sequence[float]] = None
) -> Optional[int]: ...
