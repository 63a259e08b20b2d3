"""rmacsim from Python: the exact model, the simulator's replications and
rmacsweep's grids as pandas DataFrames, rmacplan's dimensioning answers and
the teletraffic toolbox over numpy arrays.

Every number is the one the programs print: a sweep gives the columns and
the doubles of rmacsweep's CSV, bit for bit, and the same arguments always
give the same numbers, whatever the number of threads.  Bad arguments raise
ValueError with the programs' own messages; arguments of the wrong type
raise TypeError.

    >>> import rmacsim
    >>> rmacsim.exact(200, [100, 120], 18)          # doctest: +SKIP
    >>> grid = rmacsim.sweep(users=range(10, 101, 10), request_slots=50, data_slots=10)
    >>> rmacsim.plan.best(200, max_loss=0.05)       # doctest: +SKIP
    >>> rmacsim.teletraffic.erlang_b([5, 10], 15)   # doctest: +SKIP
"""

from __future__ import annotations

import dataclasses
import decimal
import os
import sys
import warnings
from typing import Any, Callable, Optional, Sequence, Tuple

import numpy as np
import pandas as pd

from . import _core
from . import _words
from . import plan
from . import teletraffic

__version__: str = _core.__version__

__all__ = ["exact", "simulate", "sweep", "read_results", "Interval", "Simulation", "plan",
           "teletraffic", "__version__"]

# The delay quantiles exact() reports unless asked for others: rmacplan's.
DEFAULT_QUANTILES = tuple(_core.plan_quantile_levels)


def quantile_column(level: float) -> str:
    """The column of a delay quantile, as rmacplan and rmacsweep name them: 0.5 ->
    "delay_p50", 0.999 -> "delay_p999"."""
    return _core.quantile_column(float(level))


def exact(users: Any, request_slots: Any, data_slots: Any,
          quantiles: Sequence[float] = DEFAULT_QUANTILES, *,
          frame_length: Optional[float] = None, request_slot_time: Optional[float] = None,
          data_slot_time: Optional[float] = None) -> pd.DataFrame:
    """The exact figures of the model for every layout of the arguments.

    users, request_slots and data_slots are whole numbers or arrays of them
    (integer dtypes, or reals with whole values), broadcast against each
    other as numpy does.  One row per element of the broadcast shape, in C
    order: users, request_slots, data_slots (int64), loss (ratio of
    successful requests that find no data slot), utilization (share of the
    data slots used), throughput (packets per second), delay_mean (seconds)
    and one column per delay quantile level in `quantiles` (0 < level < 1;
    "delay_p50" for 0.5), as rmacplan computes them.  NaN where a figure is
    undefined (no request can succeed, no packet is delivered).  users and
    request_slots go up to 1000000, the range of rmacplan.  frame_length,
    request_slot_time and data_slot_time (seconds; None: 1 ms, 2.4 us,
    37.6 us) give another physical layer, checked as rmacplan checks them.
    """
    arrays = np.broadcast_arrays(_words.whole_array("users", users),
                                 _words.whole_array("request_slots", request_slots),
                                 _words.whole_array("data_slots", data_slots))
    flat = [np.ascontiguousarray(a).ravel() for a in arrays]
    levels = [float(q) for q in quantiles]
    values = _core.exact(flat[0], flat[1], flat[2], levels,
                         _words.timing_words(frame_length, request_slot_time, data_slot_time))
    columns = {"users": flat[0], "request_slots": flat[1], "data_slots": flat[2]}
    for name in ("loss", "utilization", "throughput", "delay_mean"):
        columns[name] = values[name]
    for level, column in zip(levels, values["quantiles"]):
        columns[quantile_column(level)] = column
    return pd.DataFrame(columns)


def _quantile_words(quantiles: Any) -> list:
    """--quantiles for a list of levels (reals in (0, 1)) or rmacsweep's text ("p50,p99.9")."""
    if quantiles is None:
        return []
    if isinstance(quantiles, str):
        return ["--quantiles", quantiles]
    levels = list(quantiles)
    if not levels:
        raise ValueError("quantiles: expected at least one level")
    return ["--quantiles", ",".join(_words.number("quantiles", q) for q in levels)]


def _run_words(users: Any, request_slots: Any, data_slots: Any, seed: Any, transient: Any,
               time: Any, replications: Any, confidence: Any, precision: Any,
               max_replications: Any, jobs: Any, timing: dict, quantiles: Any = None) -> list:
    """rmacsweep's words for the arguments that are not None."""
    words: list = _quantile_words(quantiles)
    for option, name, value in (("--users", "users", users),
                                ("--request-slots", "request_slots", request_slots),
                                ("--data-slots", "data_slots", data_slots)):
        if value is not None:
            _words.add(words, option, _words.value_list(name, value))
    numbers = dict(seed=seed, transient=transient, time=time, replications=replications,
                   confidence=confidence, precision=precision, max_replications=max_replications,
                   jobs=jobs, **timing)
    for name, value in numbers.items():
        if value is not None:
            _words.add(words, "--" + name.replace("_", "-"), _words.number(name, value))
    return words


def _warn_flags(summary: str) -> None:
    """rmacsweep's summary of the flags raised, as a warning per line."""
    for line in summary.splitlines():
        warnings.warn(line.replace("rmacsweep: ", "", 1), RuntimeWarning, stacklevel=3)


class _Progress:
    """A progress bar of points: tqdm's when it is installed, else a line on standard error."""

    def __init__(self) -> None:
        try:
            from tqdm.auto import tqdm
        except ImportError:
            tqdm = None
        self._tqdm = tqdm
        self._bar: Any = None

    def __call__(self, done: int, total: int, cost_done: float, cost_total: float) -> None:
        if self._tqdm is not None:
            if self._bar is None:
                self._bar = self._tqdm(total=total, unit="point")
            self._bar.update(done - self._bar.n)
        else:
            sys.stderr.write(f"\r{done}/{total} points")
            sys.stderr.flush()

    def close(self) -> None:
        if self._bar is not None:
            self._bar.close()
        elif self._tqdm is None:
            sys.stderr.write("\n")


def sweep(users: Any = None, request_slots: Any = None, data_slots: Any = None, *,
          like: Optional[str | os.PathLike] = None, seed: Optional[int] = None,
          transient: Optional[float] = None, time: Optional[float] = None,
          replications: Optional[int] = None,
          confidence: Optional[float] = None, precision: Optional[float] = None,
          max_replications: Optional[int] = None, exact_only: bool = False,
          jobs: Optional[int] = None,
          shard: Optional[Tuple[int, int] | str] = None,
          frame_length: Optional[float] = None, request_slot_time: Optional[float] = None,
          data_slot_time: Optional[float] = None,
          quantiles: Optional[Sequence[float] | str] = None,
          progress: bool | Callable[[int, int, float, float], None] = False) -> pd.DataFrame:
    """rmacsweep's grid as a DataFrame: exactly the columns and the doubles of its CSV.

    like names a results file (or its sidecar) whose run is run again, with
    every parameter of its provenance; the arguments given replace theirs,
    as with rmacsweep --like.  Without like the grid is required.

    users, request_slots and data_slots are each a whole number, an iterable
    of them (a range, a list, a numpy array) or a list in rmacsweep's syntax
    ("10:200:10,500"); the grid runs users outermost, then request slots,
    then data slots.  The options are rmacsweep's, and None leaves each at
    rmacsweep's default: seed of replication 0 (negative, -1; replication r
    uses seed - 1000 r), transient and time (seconds, 0.1 and 1),
    replications per point (six, as rmacsim), confidence of the intervals
    (0.95), a relative precision target with its max_replications (100),
    exact_only (no simulation), jobs (threads: every core this process may
    use), shard ((I, N) or "I/N": only the points whose index is I modulo
    N), and the physical layer's frame_length, request_slot_time and
    data_slot_time (seconds: 1 ms, 2.4 us and 37.6 us), quantiles (delay
    quantile levels, such as [0.5, 0.999] or "p50,p99.9": four columns each,
    delay_pL_mean, _low, _high and _exact; none by default).  The values
    never depend on jobs.

    The work runs on all cores with the GIL released.  Ctrl-C raises
    KeyboardInterrupt within a quarter of a second plus the replications
    already running.  progress=True draws a bar (tqdm's where installed);
    a callable is called as progress(points_done, points_total, cost_done,
    cost_total) from the calling thread.  The flags raised are summed up as
    RuntimeWarnings, as rmacsweep does on standard error.  Bad values raise
    ValueError with rmacsweep's message.

    DataFrame.attrs["provenance"] holds what rmacsweep's sidecar would say of
    the run (program "rmacsim.sweep", version, time, every run parameter),
    and as "command" the rmacsweep command line that gives the same rows.
    """
    if like is None and (users is None or request_slots is None or data_slots is None):
        raise TypeError("sweep() needs users, request_slots and data_slots, or like")
    words = _run_words(users, request_slots, data_slots, seed, transient, time, replications,
                       confidence, precision, max_replications, jobs,
                       dict(frame_length=frame_length, request_slot_time=request_slot_time,
                            data_slot_time=data_slot_time), quantiles)
    if like is not None:
        words += ["--like", os.fspath(like)]
    if exact_only:
        words.append("--exact-only")
    if shard is not None:
        if isinstance(shard, tuple) and len(shard) == 2:
            shard = _words.number("shard", shard[0]) + "/" + _words.number("shard", shard[1])
        elif not isinstance(shard, str):
            raise TypeError(f"shard: expected (index, count) or 'I/N', not {type(shard).__name__}")
        _words.add(words, "--shard", shard)
    bar = _Progress() if progress is True else None
    watch = bar if bar is not None else (progress if callable(progress) else None)
    try:
        text, summary, provenance = _core.sweep(words, watch)
    finally:
        if bar is not None:
            bar.close()
    _warn_flags(summary)
    frame = _words.read_csv_text(text)
    frame.attrs["provenance"] = provenance
    return frame


@dataclasses.dataclass(frozen=True)
class Interval:
    """A simulated figure: the mean over the replications, the interval's
    bounds, and the exact value of the model."""
    mean: float
    low: float
    high: float
    exact: float

    def covers_exact(self) -> bool:
        """Whether the exact value lies within [low, high]."""
        return bool(self.low <= self.exact <= self.high)


@dataclasses.dataclass(frozen=True)
class Simulation:
    """One point simulated as rmacsweep simulates it.

    loss, utilization and delay (mean access delay, seconds) are Intervals;
    runs holds one row per replication (seed, loss, utilization, delay);
    row is the point's row of rmacsweep's CSV; flags the names of the flags
    raised."""
    users: int
    request_slots: int
    data_slots: int
    replications: int
    loss: Interval
    utilization: Interval
    delay: Interval
    flags: tuple
    runs: pd.DataFrame
    row: pd.Series
    quantiles: dict = dataclasses.field(default_factory=dict)


def _quantile_levels(quantiles: Any, count: int) -> list:
    """The levels of a quantiles argument, as the run has them (count of them)."""
    if quantiles is None:
        return []
    if isinstance(quantiles, str):
        levels = []
        for item in quantiles.split(","):
            item = item.strip()
            levels.append(float(decimal.Decimal(item[1:]) / 100) if item.startswith("p")
                          else float(item))
        return levels if len(levels) == count else [None] * count
    return [float(q) for q in quantiles]


def simulate(users: int, request_slots: int, data_slots: int, seed: int = -1,
             transient: float = 0.1, time: float = 1.0, replications: int = 6, *,
             confidence: Optional[float] = None, precision: Optional[float] = None,
             max_replications: Optional[int] = None, jobs: Optional[int] = None,
             frame_length: Optional[float] = None, request_slot_time: Optional[float] = None,
             data_slot_time: Optional[float] = None,
             quantiles: Optional[Sequence[float] | str] = None) -> Simulation:
    """The replications of one point, their intervals and each replication's values.

    The arguments are those of rmacsim (users, request slots, data slots,
    a negative seed, warm-up and end time in seconds) and of rmacsweep
    (replications, the confidence level of the intervals, a precision target
    and its max_replications, jobs, the timing: frame_length,
    request_slot_time, data_slot_time, and the delay quantiles).  runs
    holds each replication's own delay quantiles too ("delay_p50", ...),
    and quantiles the Intervals of the levels asked for, by level.
    With six replications the loss and utilization intervals are exactly
    rmacsim's.  Bad values raise ValueError with rmacsweep's message.
    """
    for name, value in (("users", users), ("request_slots", request_slots),
                        ("data_slots", data_slots)):
        if not _words._is_whole(value):
            raise TypeError(f"{name}: expected a whole number, not {type(value).__name__}")
    words = _run_words(users, request_slots, data_slots, seed, transient, time, replications,
                       confidence, precision, max_replications, jobs,
                       dict(frame_length=frame_length, request_slot_time=request_slot_time,
                            data_slot_time=data_slot_time), quantiles)
    text, summary, runs = _core.simulate(words)
    _warn_flags(summary)
    row = _words.read_csv_text(text).iloc[0]

    names = [c[:-len("_exact")] for c in row.index if c.startswith("delay_p") and c.endswith("_exact")]
    levels = _quantile_levels(quantiles, len(names))

    def interval(name: str, exact_name: str) -> Interval:
        return Interval(float(row[name + "_mean"]), float(row[name + "_low"]),
                        float(row[name + "_high"]), float(row[exact_name]))

    return Simulation(int(row["users"]), int(row["request_slots"]), int(row["data_slots"]),
                      int(row["replications"]), interval("loss", "loss_exact"),
                      interval("utilization", "utilization_exact"),
                      interval("delay", "delay_exact"),
                      tuple(f for f in str(row["flags"]).split(";") if f),
                      pd.DataFrame(runs), row,
                      {float(level): interval(name, name + "_exact")
                       for level, name in zip(levels, names)})


def read_results(path: str | os.PathLike) -> pd.DataFrame:
    """A CSV that rmacsweep or rmacplan wrote, as a DataFrame with the doubles
    as written: whole-number columns as int64, flags as text, the rest as
    float64 (NaN for "nan" and for the empty simulated columns of an
    exact-only row).  A part file without its header line (--no-header)
    gets the header of its run (with its quantile columns) from its
    provenance, else rmacsweep's plain header.

    DataFrame.attrs["path"] names the file and attrs["provenance"] holds its
    sidecar FILE.provenance as a dict in the sidecar's order (program,
    version, made, command, file, bytes, fnv1a64, then the run parameters
    named as their options), or None when the file has none.  A sidecar that
    is damaged or no longer describes the file raises ValueError."""
    provenance = _core.read_provenance(os.fspath(path))
    with open(path, encoding="utf-8") as f:
        text = f.read()
    first = text.split("\n", 1)[0]
    if first and first[0].isdigit():
        # A part without its header: its run's, from the provenance, else the plain one.
        header = _core.results_header(os.fspath(path)) if provenance is not None else None
        text = (header or _core.csv_header) + "\n" + text
    # rmacplan --table: the answer, an empty line, the candidates: the candidates are the table.
    blocks = [b for b in text.split("\n\n") if b.strip()]
    frame = _words.read_csv_text(blocks[-1] if blocks else text)
    frame.attrs["path"] = os.fspath(path)
    frame.attrs["provenance"] = provenance
    return frame
