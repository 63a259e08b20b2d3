# Type stubs of rmacsim.plan.
import dataclasses
from typing import Any, Dict, Mapping, Optional

import pandas as pd

@dataclasses.dataclass(frozen=True)
class Layout:
    users: int
    request_slots: int
    data_slots: int
    loss: float
    utilization: float
    throughput: float
    delay_mean: float
    delay_quantiles: Dict[float, float]
    meets: bool
    constraints: Dict[str, bool]
    method: str
    table: Optional[pd.DataFrame] = ...

def point(users: int, request_slots: int, data_slots: int, *, max_loss: Optional[float] = ...,
          max_delay: Optional[float] = ..., max_delay_quantile: Optional[Mapping[float, float]] = ...,
          table: bool = ...) -> Layout: ...
def best(users: int, request_slots: Any = ..., data_slots: Any = ..., *, objective: str = ...,
         max_loss: Optional[float] = ..., max_delay: Optional[float] = ...,
         max_delay_quantile: Optional[Mapping[float, float]] = ..., table: bool = ...) -> Layout: ...
def capacity(request_slots: int, data_slots: int, *, max_loss: Optional[float] = ...,
             max_delay: Optional[float] = ..., max_delay_quantile: Optional[Mapping[float, float]] = ...,
             table: bool = ...) -> Layout: ...
def data_slots(users: int, request_slots: int, *, max_loss: Optional[float] = ...,
               max_delay: Optional[float] = ..., max_delay_quantile: Optional[Mapping[float, float]] = ...,
               table: bool = ...) -> Layout: ...
