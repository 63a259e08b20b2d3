"""rmacsim.sweep against rmacsweep: the same columns and doubles, whatever the
threads, the same options and the same messages."""

import warnings

import numpy as np
import pandas as pd
import pytest

import rmacsim
from conftest import assert_same_as_csv, message_of, run


def sweep_csv(scratch, *words):
    out = scratch / "sweep.csv"
    run("rmacsweep", *words, "--output", out)
    return out.read_text()


@pytest.mark.parametrize("python, words", [
    (dict(users=[5, 10, 30], request_slots=(4, 20), data_slots="2,8", time=0.3),
     ["--users", "5,10,30", "--request-slots", "4,20", "--data-slots", "2,8", "--time", "0.3"]),
    (dict(users=range(10, 41, 10), request_slots=10, data_slots=3, seed=-77, transient=0.05,
          time=0.25, replications=4),
     ["--users", "10:40:10", "--request-slots", "10", "--data-slots", "3", "--seed", "-77",
      "--transient", "0.05", "--time", "0.25", "--replications", "4"]),
    (dict(users=np.array([20, 60]), request_slots=20, data_slots=5, time=0.2, precision=0.05,
          max_replications=40),
     ["--users", "20,60", "--request-slots", "20", "--data-slots", "5", "--time", "0.2",
      "--precision", "0.05", "--max-replications", "40"]),
    (dict(users="1:300:37", request_slots=[1, 7, 300], data_slots=[1, 9], exact_only=True),
     ["--users", "1:300:37", "--request-slots", "1,7,300", "--data-slots", "1,9", "--exact-only"]),
    (dict(users=[10, 30], request_slots=12, data_slots=4, time=0.2, replications=5,
          confidence=0.99),
     ["--users", "10,30", "--request-slots", "12", "--data-slots", "4", "--time", "0.2",
      "--replications", "5", "--confidence", "0.99"]),
    (dict(users="5:50:5", request_slots=[4, 9], data_slots=2, time=0.2, shard=(2, 3)),
     ["--users", "5:50:5", "--request-slots", "4,9", "--data-slots", "2", "--time", "0.2",
      "--shard", "2/3"]),
    (dict(users="5:50:5", request_slots=[4, 9], data_slots=2, time=0.2, shard="0/4"),
     ["--users", "5:50:5", "--request-slots", "4,9", "--data-slots", "2", "--time", "0.2",
      "--shard", "0/4"]),
    (dict(users=[10, 40], request_slots=[5, 30], data_slots=3, time=0.4, frame_length=0.002,
          request_slot_time=5e-6, data_slot_time=1e-4),
     ["--users", "10,40", "--request-slots", "5,30", "--data-slots", "3", "--time", "0.4",
      "--frame-length", "0.002", "--request-slot-time", "5e-06", "--data-slot-time", "0.0001"]),
    (dict(users=[10, 40], request_slots=[5, 30], data_slots=3, exact_only=True, frame_length=0.01),
     ["--users", "10,40", "--request-slots", "5,30", "--data-slots", "3", "--exact-only",
      "--frame-length", "0.01"]),
    (dict(users=[10, 40], request_slots=[5, 30], data_slots=3, time=0.4, quantiles=[0.5, 0.999]),
     ["--users", "10,40", "--request-slots", "5,30", "--data-slots", "3", "--time", "0.4",
      "--quantiles", "0.5,0.999"]),
    (dict(users=[10, 40], request_slots=5, data_slots=3, time=0.4, quantiles="p90,p99",
          precision=0.05, max_replications=20),
     ["--users", "10,40", "--request-slots", "5", "--data-slots", "3", "--time", "0.4",
      "--quantiles", "p90,p99", "--precision", "0.05", "--max-replications", "20"]),
], ids=["lists", "options", "precision", "exact-only", "confidence", "shard", "shard-text",
        "timing", "timing-exact", "quantiles", "quantiles-text"])
def test_same_doubles_as_rmacsweep(scratch, python, words):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        frame = rmacsim.sweep(**python)
    assert_same_as_csv(frame, sweep_csv(scratch, *words))


def test_dtypes_are_the_columns_kinds():
    frame = rmacsim.sweep(users=[10, 20], request_slots=20, data_slots=5, time=0.2)
    for column in ("users", "request_slots", "data_slots", "seed", "replications"):
        assert frame[column].dtype == np.int64
    assert frame["flags"].tolist() == ["", ""]
    assert all(frame[c].dtype == np.float64 for c in frame.columns if "_" in c and c not in
               ("request_slots", "data_slots"))


def test_threads_give_the_same_values():
    grid = dict(users=[5, 40, 90], request_slots=[10, 30], data_slots=[2, 6], time=0.3,
                precision=0.05, max_replications=30)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        one = rmacsim.sweep(**grid, jobs=1)
        many = rmacsim.sweep(**grid, jobs=7)
        default = rmacsim.sweep(**grid)
    pd.testing.assert_frame_equal(one, many, check_exact=True)
    pd.testing.assert_frame_equal(one, default, check_exact=True)


@pytest.mark.parametrize("python, words", [
    (dict(users=0, request_slots=2, data_slots=2), ["--users", "0", "--request-slots", "2", "--data-slots", "2"]),
    (dict(users="5,5", request_slots=2, data_slots=2), ["--users", "5,5", "--request-slots", "2", "--data-slots", "2"]),
    (dict(users=5, request_slots=2, data_slots=2, seed=3), ["--users", "5", "--request-slots", "2", "--data-slots", "2", "--seed", "3"]),
    (dict(users=5, request_slots=2, data_slots=2, time=0.05), ["--users", "5", "--request-slots", "2", "--data-slots", "2", "--time", "0.05"]),
    (dict(users=5, request_slots=2, data_slots=2, replications=1), ["--users", "5", "--request-slots", "2", "--data-slots", "2", "--replications", "1"]),
    (dict(users=5, request_slots=2, data_slots=2, confidence=0.3), ["--users", "5", "--request-slots", "2", "--data-slots", "2", "--confidence", "0.3"]),
    (dict(users=5, request_slots=2, data_slots=2, shard=(3, 3)), ["--users", "5", "--request-slots", "2", "--data-slots", "2", "--shard", "3/3"]),
    (dict(users=5, request_slots=2, data_slots=2, frame_length=-1e-3), ["--users", "5", "--request-slots", "2", "--data-slots", "2", "--frame-length", "-0.001"]),
    (dict(users=5, request_slots=2, data_slots=2, data_slot_time=float("inf")), ["--users", "5", "--request-slots", "2", "--data-slots", "2", "--data-slot-time", "inf"]),
    (dict(users=5, request_slots=2, data_slots=2, quantiles=[1.5]), ["--users", "5", "--request-slots", "2", "--data-slots", "2", "--quantiles", "1.5"]),
    (dict(users=5, request_slots=2, data_slots=2, jobs=0), ["--users", "5", "--request-slots", "2", "--data-slots", "2", "--jobs", "0"]),
    (dict(users=5, request_slots=2, data_slots=2, transient=float("nan")), ["--users", "5", "--request-slots", "2", "--data-slots", "2", "--transient", "nan"]),
])
def test_bad_values_raise_rmacsweeps_message(python, words):
    with pytest.raises(ValueError) as raised:
        rmacsim.sweep(**python)
    assert str(raised.value) == message_of("rmacsweep", *words)


@pytest.mark.parametrize("python", [
    dict(users=1.5, request_slots=2, data_slots=2),
    dict(users=[1, 2.0], request_slots=2, data_slots=2),
    dict(users=True, request_slots=2, data_slots=2),
    dict(users=5, request_slots=2, data_slots=2, time="1"),
    dict(users=5, request_slots=2, data_slots=None),
    dict(users=5, request_slots=2, data_slots=2, shard=[0, 2]),
])
def test_wrong_types_raise_type_error(python):
    with pytest.raises(TypeError):
        rmacsim.sweep(**python)


def test_progress_reports_every_point(capsys):
    seen = []
    rmacsim.sweep(users=[10, 20, 30], request_slots=10, data_slots=3, time=0.2,
                  progress=lambda done, total, cost_done, cost_total: seen.append((done, total)))
    assert seen and seen[-1] == (3, 3)
    assert all(total == 3 and 0 <= done <= 3 for done, total in seen)
    rmacsim.sweep(users=[10, 20], request_slots=10, data_slots=3, time=0.2, progress=True)
    assert "2/2" in capsys.readouterr().err


def test_an_exception_of_progress_stops_the_sweep():
    def fail(*state):
        raise RuntimeError("enough")
    with pytest.raises(RuntimeError, match="enough"):
        rmacsim.sweep(users=[10, 20], request_slots=10, data_slots=3, time=0.2, progress=fail)


def test_flags_become_warnings():
    with pytest.warns(RuntimeWarning, match="frame: 1 of 1 points"):
        rmacsim.sweep(users=5, request_slots=400, data_slots=2, time=0.2)
