"""rmacsim.simulate: one point's replications, as rmacsim and rmacsweep run them."""

import numpy as np
import pytest

import rmacsim
from conftest import assert_same_as_csv, bits, message_of, run


def test_six_replications_are_rmacsims():
    s = rmacsim.simulate(16, 8, 4, -42, 0.1, 0.8)
    printed = run("rmacsim", 16, 8, 4, -42, 0.1, 0.8).stdout
    assert printed == (f"loss prob: {s.loss.mean:g}  {s.loss.low:g}  {s.loss.high:g}  \n"
                       f"utilization: {s.utilization.mean:g}  {s.utilization.low:g}  "
                       f"{s.utilization.high:g}  \n")
    assert s.replications == 6 and s.flags == ()


@pytest.mark.parametrize("replications, precision, confidence",
                         [(6, None, None), (3, None, None), (4, 0.02, None), (6, None, 0.9)])
def test_row_and_runs_agree_with_rmacsweep(scratch, replications, precision, confidence):
    words = ["--users", "30", "--request-slots", "12", "--data-slots", "5", "--seed", "-9",
             "--time", "0.3", "--replications", str(replications)]
    if confidence is not None:
        words += ["--confidence", str(confidence)]
    if precision is not None:
        words += ["--precision", str(precision), "--max-replications", "50"]
    out = scratch / "point.csv"
    run("rmacsweep", *words, "--output", out)
    s = rmacsim.simulate(30, 12, 5, -9, 0.1, 0.3, replications, precision=precision,
                         max_replications=50 if precision else None, confidence=confidence)
    assert_same_as_csv(s.row.to_frame().T, out.read_text())
    runs = s.runs
    assert len(runs) == s.replications
    assert runs["seed"].tolist() == [-9 - 1000 * r for r in range(s.replications)]
    # The interval's mean is the runs' sum over their count, in replication order.
    for name, interval in (("loss", s.loss), ("utilization", s.utilization), ("delay", s.delay)):
        total = 0.0
        for x in runs[name]:
            total += x
        assert bits(total / len(runs)) == bits(interval.mean), name
        assert interval.low <= interval.mean <= interval.high


def test_timing_is_rmacsweeps(scratch):
    out = scratch / "point.csv"
    run("rmacsweep", "--users", "30", "--request-slots", "12", "--data-slots", "5", "--time", "0.6",
        "--frame-length", "0.002", "--data-slot-time", "5e-05", "--output", out)
    s = rmacsim.simulate(30, 12, 5, time=0.6, frame_length=0.002, data_slot_time=5e-5)
    assert_same_as_csv(s.row.to_frame().T, out.read_text())
    default = rmacsim.simulate(30, 12, 5, time=0.6)
    assert s.loss.exact == default.loss.exact and s.delay.exact > default.delay.exact


def test_quantiles_per_replication(scratch):
    out = scratch / "point.csv"
    run("rmacsweep", "--users", "30", "--request-slots", "12", "--data-slots", "5", "--time", "0.4",
        "--quantiles", "p50,p99.9", "--output", out)
    s = rmacsim.simulate(30, 12, 5, time=0.4, quantiles="p50,p99.9")
    assert_same_as_csv(s.row.to_frame().T, out.read_text())
    assert list(s.quantiles) == [0.5, 0.999]
    assert list(s.runs.columns) == ["seed", "loss", "utilization", "delay", "delay_p50",
                                    "delay_p999"]
    for level, name in ((0.5, "delay_p50"), (0.999, "delay_p999")):
        total = 0.0
        for x in s.runs[name]:
            total += x
        assert bits(total / len(s.runs)) == bits(s.quantiles[level].mean)
        assert s.quantiles[level].exact == s.row[name + "_exact"]
    same = rmacsim.simulate(30, 12, 5, time=0.4, quantiles=[0.5, 0.999])
    assert same.runs.equals(s.runs) and rmacsim.simulate(30, 12, 5, time=0.4).quantiles == {}


def test_each_replication_is_its_own_run():
    six = rmacsim.simulate(30, 12, 5, -9, 0.1, 0.3).runs
    later = rmacsim.simulate(30, 12, 5, -1009, 0.1, 0.3, 2).runs
    assert six["loss"].iloc[1:3].tolist() == later["loss"].tolist()


@pytest.mark.parametrize("arguments, words", [
    ((16, 8, 4, 3), ["--users", "16", "--request-slots", "8", "--data-slots", "4", "--seed", "3"]),
    ((16, 8, 4, -1, 0.5, 0.4), ["--users", "16", "--request-slots", "8", "--data-slots", "4",
                                "--transient", "0.5", "--time", "0.4"]),
    ((16, 0, 4), ["--users", "16", "--request-slots", "0", "--data-slots", "4"]),
])
def test_bad_values_raise_rmacsweeps_message(arguments, words):
    with pytest.raises(ValueError) as raised:
        rmacsim.simulate(*arguments)
    assert str(raised.value) == message_of("rmacsweep", *words)


def test_one_point_only():
    with pytest.raises(TypeError):
        rmacsim.simulate([16, 17], 8, 4)
    with pytest.raises(TypeError):
        rmacsim.simulate("16,17", 8, 4)
