"""The teletraffic toolbox over numpy arrays: Erlang B and Engset blocking
and the inverse problems of Erlang B, with the teletraffic program's checks.

Each function works like a numpy ufunc: its arguments are numbers or arrays,
broadcast against each other; the result has the broadcast shape (a numpy
scalar when every argument is a scalar).  Counts (servers c, sources S) must
be whole numbers (integer dtypes, or reals with whole values).  A value out
of the domain raises ValueError naming the argument as teletraffic does,
"c (servers): negative: -1"; the toolbox's own checks, which end the process,
are never reached.
"""

from __future__ import annotations

from typing import Any

import numpy as np

from . import _core
from . import _words

__all__ = ["erlang_b", "engset", "erlang_b_traffic", "erlang_b_servers"]


def _apply(function: Any, *arguments: np.ndarray) -> Any:
    arrays = np.broadcast_arrays(*arguments)
    shape = arrays[0].shape
    flat = [np.ascontiguousarray(a).ravel() for a in arrays]
    result = np.asarray(function(*flat)).reshape(shape)
    return result[()] if shape == () else result


def erlang_b(A: Any, c: Any) -> Any:
    """Erlang B blocking of c servers offered A Erlangs (A >= 0 finite, 0 <= c <= 10^7):
    1 for c = 0, 0 for A = 0 and c >= 1."""
    return _apply(_core.erlang_b, _words.real_array("A", A), _words.whole_array("c", c))


def engset(a: Any, S: Any, c: Any) -> Any:
    """Engset blocking (call congestion) of c servers and S sources, each
    offering a Erlangs while idle: 0 when c >= S >= 1, 1 for c = 0."""
    return _apply(_core.engset, _words.real_array("a", a), _words.whole_array("S", S),
                  _words.whole_array("c", c))


def erlang_b_traffic(c: Any, B: Any) -> Any:
    """The offered traffic whose Erlang B blocking on c >= 1 servers is B (0 <= B < 1)."""
    return _apply(_core.erlang_b_traffic, _words.whole_array("c", c), _words.real_array("B", B))


def erlang_b_servers(A: Any, B: Any) -> Any:
    """The fewest servers that hold A Erlangs (0 <= A <= 10^7) to a blocking of at
    most B (0 < B <= 1), as int64."""
    result = _apply(_core.erlang_b_servers, _words.real_array("A", A), _words.real_array("B", B))
    return np.asarray(result).astype(np.int64)[()] if np.ndim(result) == 0 else result.astype(np.int64)
