# Type stubs of the rmacsim module.
import dataclasses
import os
from typing import Any, Callable, Optional, Sequence, Tuple, Union

import numpy.typing as npt
import pandas as pd

from . import plan as plan
from . import teletraffic as teletraffic

__version__: str
DEFAULT_QUANTILES: Tuple[float, ...]

_Counts = Union[int, str, Sequence[int], npt.ArrayLike]

def quantile_column(level: float) -> str: ...
def exact(users: npt.ArrayLike, request_slots: npt.ArrayLike, data_slots: npt.ArrayLike,
          quantiles: Sequence[float] = ...) -> pd.DataFrame: ...
def sweep(users: _Counts, request_slots: _Counts, data_slots: _Counts, *, seed: int = ...,
          transient: float = ..., time: float = ..., replications: Optional[int] = ...,
          confidence: Optional[float] = ..., precision: Optional[float] = ..., max_replications: Optional[int] = ...,
          exact_only: bool = ..., jobs: Optional[int] = ...,
          progress: Union[bool, Callable[[int, int, float, float], None]] = ...) -> pd.DataFrame: ...

@dataclasses.dataclass(frozen=True)
class Interval:
    mean: float
    low: float
    high: float
    exact: float
    def covers_exact(self) -> bool: ...

@dataclasses.dataclass(frozen=True)
class Simulation:
    users: int
    request_slots: int
    data_slots: int
    replications: int
    loss: Interval
    utilization: Interval
    delay: Interval
    flags: Tuple[str, ...]
    runs: pd.DataFrame
    row: pd.Series

def simulate(users: int, request_slots: int, data_slots: int, seed: int = ...,
             transient: float = ..., time: float = ..., replications: int = ..., *,
             confidence: Optional[float] = ..., precision: Optional[float] = ..., max_replications: Optional[int] = ...,
             jobs: Optional[int] = ...) -> Simulation: ...
def read_results(path: Union[str, os.PathLike[str]]) -> pd.DataFrame: ...
