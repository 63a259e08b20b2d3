"""rmacsim.teletraffic: the toolbox's numbers (as the teletraffic program prints
them) over broadcast arrays, with the program's checks."""

import numpy as np
import pytest

import rmacsim
from rmacsim import teletraffic
from conftest import message_of, run


CASES = [
    (teletraffic.erlang_b, "erlang-b", [(10, 15), (0, 3), (5.5, 0), (120.25, 100)]),
    (teletraffic.engset, "engset", [(0.1, 20, 5), (0.5, 10, 10), (2.0, 30, 0), (0.01, 300, 4)]),
    (teletraffic.erlang_b_traffic, "erlang-b-traffic", [(30, 0.01), (1, 0.5), (100, 0.0), (7, 0.2)]),
    (teletraffic.erlang_b_servers, "erlang-b-servers", [(20, 0.01), (0, 0.5), (150.5, 1.0), (3, 1e-6)]),
]


@pytest.mark.parametrize("function, command, arguments", CASES, ids=[c[1] for c in CASES])
def test_same_numbers_as_teletraffic(function, command, arguments):
    columns = [np.array(a) for a in zip(*arguments)]
    values = function(*columns)
    assert values.shape == (len(arguments),)
    for args, value in zip(arguments, values):
        printed = run("teletraffic", command, *args).stdout.strip()
        assert (f"{value:d}" if command == "erlang-b-servers" else f"{value:.10g}") == printed
        assert function(*args) == value
    assert values.dtype == (np.int64 if command == "erlang-b-servers" else np.float64)


def test_broadcasting_and_scalars():
    A = np.array([[1.0], [5.0], [10.0]])
    c = np.arange(1, 5)
    table = teletraffic.erlang_b(A, c)
    assert table.shape == (3, 4)
    assert table[2, 3] == teletraffic.erlang_b(10.0, 4)
    assert np.all(np.diff(table, axis=1) < 0)
    scalar = teletraffic.erlang_b(10, 15)
    assert isinstance(scalar, np.float64) and np.ndim(scalar) == 0
    assert isinstance(teletraffic.erlang_b_servers(20, 0.01), np.int64)
    assert teletraffic.engset(0.1, [[20], [30]], [1, 2, 3]).shape == (2, 3)
    assert teletraffic.erlang_b([], []).shape == (0,)
    assert teletraffic.erlang_b(10, 15.0) == scalar
    with pytest.raises(ValueError):
        teletraffic.erlang_b([1, 2, 3], [1, 2])


@pytest.mark.parametrize("call, words", [
    (lambda: teletraffic.erlang_b(-1, 3), ["erlang-b", "-1", "3"]),
    (lambda: teletraffic.erlang_b([1, 2], [3, -3]), ["erlang-b", "1", "-3"]),
    (lambda: teletraffic.engset(0.1, -2, 3), ["engset", "0.1", "-2", "3"]),
    (lambda: teletraffic.erlang_b_traffic(0, 0.1), ["erlang-b-traffic", "0", "0.1"]),
    (lambda: teletraffic.erlang_b_traffic(3, 1), ["erlang-b-traffic", "3", "1"]),
    (lambda: teletraffic.erlang_b_servers(5, 0), ["erlang-b-servers", "5", "0"]),
    (lambda: teletraffic.erlang_b(float("inf"), 3), ["erlang-b", "inf", "3"]),
], ids=["negative-A", "in-an-array", "sources", "no-servers", "blocking-1", "target-0", "infinite"])
def test_domain_errors_name_the_argument_as_teletraffic(call, words):
    with pytest.raises(ValueError) as raised:
        call()
    theirs = message_of("teletraffic", *words)
    # The program quotes the word it was given; the module shows the number.
    assert str(raised.value).split(": ")[:2] == theirs.split(": ")[:2]


def test_dtype_rules():
    with pytest.raises(ValueError, match="whole numbers"):
        teletraffic.erlang_b(10, 2.5)
    with pytest.raises(TypeError):
        teletraffic.erlang_b(10, True)
    with pytest.raises(TypeError):
        teletraffic.erlang_b("10", 3)
    with pytest.raises(ValueError):
        teletraffic.erlang_b(float("nan"), 3)
    assert teletraffic.erlang_b(np.float32(10), np.int8(15)) == teletraffic.erlang_b(10, 15)
