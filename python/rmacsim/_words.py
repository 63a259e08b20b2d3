"""Arguments of Python calls turned into the words of the programs, and the
programs' CSV turned into DataFrames.

The compiled part reads options with the programs' own parsers, so a call
accepts what the command line accepts and fails with the same message.  Here
only the Python types are settled: a number becomes the decimal text that
reads back as the same number, a list of counts becomes a comma-separated
list, and a value of the wrong type is a TypeError before any word is made.
"""

from __future__ import annotations

import io
import numbers
from typing import Any, Iterable, List, Optional

import numpy as np
import pandas as pd

# Columns of the programs' CSV that hold whole numbers; "flags" holds text;
# every other column is a double.
INTEGER_COLUMNS = frozenset({"users", "request_slots", "data_slots", "seed", "replications"})
TEXT_COLUMNS = frozenset({"flags"})


def _is_whole(value: Any) -> bool:
    return isinstance(value, (numbers.Integral, np.integer)) and not isinstance(value, (bool, np.bool_))


def number(name: str, value: Any) -> str:
    """A real or whole number as decimal text that reads back as the same value."""
    if _is_whole(value):
        return str(int(value))
    if isinstance(value, (numbers.Real, np.floating)) and not isinstance(value, (bool, np.bool_)):
        return repr(float(value))
    raise TypeError(f"{name}: expected a number, not {type(value).__name__}")


def value_list(name: str, value: Any) -> str:
    """A count, an iterable of counts or a list in the programs' syntax ("10:200:10,500")."""
    if isinstance(value, str):
        return value
    if _is_whole(value):
        return str(int(value))
    if isinstance(value, Iterable):
        items = list(np.asarray(value).ravel()) if isinstance(value, np.ndarray) else list(value)
        if not items:
            raise ValueError(f"{name}: expected at least one value")
        for item in items:
            if not _is_whole(item):
                raise TypeError(f"{name}: expected whole numbers, not {type(item).__name__}")
        return ",".join(str(int(item)) for item in items)
    raise TypeError(f"{name}: expected a whole number, a list of them or a list text, not "
                    f"{type(value).__name__}")


def add(words: List[str], option: str, text: Optional[str]) -> None:
    """Appends `option` and its value unless the value is None."""
    if text is not None:
        words += [option, text]


def timing_words(frame_length: Any, request_slot_time: Any, data_slot_time: Any) -> List[str]:
    """The options of a physical layer's timing, for those given (seconds)."""
    words: List[str] = []
    for option, name, value in (("--frame-length", "frame_length", frame_length),
                                ("--request-slot-time", "request_slot_time", request_slot_time),
                                ("--data-slot-time", "data_slot_time", data_slot_time)):
        if value is not None:
            add(words, option, number(name, value))
    return words


def whole_array(name: str, value: Any) -> np.ndarray:
    """An array of whole numbers as int64: integer dtypes, or reals that are whole."""
    array = np.asarray(value)
    if array.dtype == np.bool_ or array.dtype.kind not in "iuf":
        raise TypeError(f"{name}: expected whole numbers, not {array.dtype}")
    if array.dtype.kind == "f":
        if not np.all(np.isfinite(array)) or not np.all(array == np.floor(array)):
            raise ValueError(f"{name}: expected whole numbers")
        if array.size and (array.max() > 2**62 or array.min() < -2**62):
            raise ValueError(f"{name}: out of range")
    elif array.dtype.kind == "u" and array.size and array.max() > 2**62:
        raise ValueError(f"{name}: out of range")
    return array.astype(np.int64)


def real_array(name: str, value: Any) -> np.ndarray:
    """An array of reals as float64: integer or real dtypes."""
    array = np.asarray(value)
    if array.dtype == np.bool_ or array.dtype.kind not in "iuf":
        raise TypeError(f"{name}: expected numbers, not {array.dtype}")
    return array.astype(np.float64)


def read_csv_text(text: str) -> pd.DataFrame:
    """The programs' CSV (header first) with exactly their doubles: whole-number
    columns as int64, flags as text ("" for none), the rest as float64 with an
    empty field or "nan" as NaN."""
    header = text.split("\n", 1)[0].split(",")
    dtypes = {c: (np.int64 if c in INTEGER_COLUMNS else str if c in TEXT_COLUMNS else np.float64)
              for c in header}
    na = {c: ([] if c in TEXT_COLUMNS or c in INTEGER_COLUMNS else ["", "nan"]) for c in header}
    return pd.read_csv(io.StringIO(text), dtype=dtypes, keep_default_na=False, na_values=na,
                       float_precision="round_trip")
