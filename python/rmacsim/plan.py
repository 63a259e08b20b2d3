"""rmacplan's questions of dimensioning, answered on the exact model.

    point(users, request_slots, data_slots)   the figures of one layout
    best(users)                               the best layout for a number of users
    capacity(request_slots, data_slots)       the most users a layout carries
    data_slots(users, request_slots)          the fewest data slots a number of users needs

each under the limits max_loss (loss ratio, 0 to 1), max_delay (mean access
delay, seconds) and max_delay_quantile ({level: seconds}: at least `level`
of the delivered packets wait at most `seconds`), and for the physical layer
of frame_length, request_slot_time and data_slot_time (seconds; by default
1 ms, 2.4 us and 37.6 us; the frame length is the budget the subframes fit).  Each returns a Layout;
with table=True its `table` holds every candidate the search evaluated, as
rmacplan --table lists them.  A question without an answer, and bad values,
raise ValueError with rmacplan's message.
"""

from __future__ import annotations

import dataclasses
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

import pandas as pd

from . import _core
from . import _words

__all__ = ["Layout", "point", "best", "capacity", "data_slots"]


@dataclasses.dataclass(frozen=True)
class Layout:
    """A layout and its exact figures.

    loss is the loss ratio, utilization the share of data slots used,
    throughput in packets per second, delay_mean and the delay_quantiles
    ({level: seconds}, at 0.5, 0.9, 0.99 and 0.999) in seconds.  meets says
    whether every constraint holds, constraints whether each holds on its
    own ("loss", "delay", "quantile LEVEL:SECONDS").  method says how the
    candidates were chosen; table is every candidate (with a `meets`
    column) when asked for, else None; provenance what rmacplan's sidecar
    would say of the question (program "rmacsim.plan", its parameters, and
    as "command" the rmacplan command line that asks it)."""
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
    table: Optional[pd.DataFrame] = None
    provenance: Optional[Dict[str, Any]] = None


def _limit_words(max_loss: Any, max_delay: Any, max_delay_quantile: Any) -> List[str]:
    words: List[str] = []
    if max_loss is not None:
        _words.add(words, "--max-loss", _words.number("max_loss", max_loss))
    if max_delay is not None:
        _words.add(words, "--max-delay", _words.number("max_delay", max_delay))
    if max_delay_quantile is not None:
        pairs: Sequence[Tuple[Any, Any]] = (list(max_delay_quantile.items())
                                            if isinstance(max_delay_quantile, Mapping)
                                            else list(max_delay_quantile))
        for level, seconds in pairs:
            words += ["--max-delay-quantile",
                      _words.number("max_delay_quantile", level) + ":" +
                      _words.number("max_delay_quantile", seconds)]
    return words


def _ask(words: List[str], table: bool) -> Layout:
    answer = _core.plan(words)
    row = _words.read_csv_text(answer["answer"]).iloc[0]
    levels = [float(q) for q in _core.plan_quantile_levels]
    quantile_columns = [c for c in row.index if c.startswith("delay_p")]
    frame = _words.read_csv_text(answer["candidates"]) if table else None
    if frame is not None:
        frame["meets"] = frame["meets"].astype(bool)
    return Layout(int(row["users"]), int(row["request_slots"]), int(row["data_slots"]),
                  float(row["loss"]), float(row["utilization"]), float(row["throughput"]),
                  float(row["delay_mean"]),
                  {q: float(row[c]) for q, c in zip(levels, quantile_columns)},
                  bool(answer["meets"]), dict(answer["constraints"]), str(answer["method"]), frame,
                  dict(answer["provenance"]))


# The counts a question may take, in the order rmacplan's words give them.
_COUNTS = ("users", "request_slots", "data_slots")


def _answer(command: str, arguments: Mapping[str, Any], optional: Sequence[str] = ()) -> Layout:
    """The Layout rmacplan COMMAND answers for a question's `arguments` (its
    parameters by name, as locals() gives them first thing): each count it
    takes (left out when it is `optional` and None), the objective, the
    limits and the timing, as option words in the order rmacplan lists them."""
    words = [command]
    for name in _COUNTS:
        if name in arguments and not (name in optional and arguments[name] is None):
            words += ["--" + name.replace("_", "-"), _words.value_list(name, arguments[name])]
    if "objective" in arguments:
        objective = arguments["objective"]
        if not isinstance(objective, str):
            raise TypeError("objective: expected 'throughput' or 'delay', not "
                            f"{type(objective).__name__}")
        words += ["--objective", objective]
    words += _limit_words(arguments["max_loss"], arguments["max_delay"],
                          arguments["max_delay_quantile"])
    words += _words.timing_words(arguments["frame_length"], arguments["request_slot_time"],
                                 arguments["data_slot_time"])
    return _ask(words, arguments["table"])


def point(users: int, request_slots: int, data_slots: int, *, max_loss: Optional[float] = None,
          max_delay: Optional[float] = None,
          max_delay_quantile: Optional[Mapping[float, float]] = None, table: bool = False,
          frame_length: Optional[float] = None,
          request_slot_time: Optional[float] = None,
          data_slot_time: Optional[float] = None) -> Layout:
    """The exact figures of one layout, and which of the limits it meets."""
    return _answer("point", locals())


def best(users: int, request_slots: Any = None, data_slots: Any = None, *,
         objective: str = "throughput", max_loss: Optional[float] = None,
         max_delay: Optional[float] = None,
         max_delay_quantile: Optional[Mapping[float, float]] = None, table: bool = False,
         frame_length: Optional[float] = None,
         request_slot_time: Optional[float] = None,
         data_slot_time: Optional[float] = None) -> Layout:
    """The best layout for `users` among the request and data slot counts given
    (counts, lists or rmacsweep's list syntax; None: every count that fits
    the frame) that meets the limits: the highest throughput
    (objective="throughput") or the lowest mean delay ("delay")."""
    return _answer("best", locals(), optional=("request_slots", "data_slots"))


def capacity(request_slots: int, data_slots: int, *, max_loss: Optional[float] = None,
             max_delay: Optional[float] = None,
             max_delay_quantile: Optional[Mapping[float, float]] = None,
             table: bool = False, frame_length: Optional[float] = None,
             request_slot_time: Optional[float] = None,
             data_slot_time: Optional[float] = None) -> Layout:
    """The most users that the layout carries within the limits; a delay limit
    (max_delay or max_delay_quantile) is needed for there to be an answer."""
    return _answer("capacity", locals())


def data_slots(users: int, request_slots: int, *, max_loss: Optional[float] = None,
               max_delay: Optional[float] = None,
               max_delay_quantile: Optional[Mapping[float, float]] = None,
               table: bool = False, frame_length: Optional[float] = None,
               request_slot_time: Optional[float] = None,
               data_slot_time: Optional[float] = None) -> Layout:
    """The fewest data slots that meet the limits for `users` on `request_slots`."""
    return _answer("data-slots", locals())
