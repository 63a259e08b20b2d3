"""rmacsim.plan against rmacplan: the same answers and candidates, the same messages."""

import numpy as np
import pytest

import rmacsim
from conftest import assert_same_as_csv, bits, message_of, run


def rmacplan_table(*words):
    """rmacplan's --table: the answer's CSV and the candidates' CSV."""
    answer, candidates = run("rmacplan", *words, "--table").stdout.split("\n\n")
    return answer + "\n", candidates


def assert_layout_is(layout, answer_csv):
    header, row = answer_csv.strip().split("\n")
    fields = dict(zip(header.split(","), row.split(",")))
    assert (layout.users, layout.request_slots, layout.data_slots) == tuple(
        int(fields[c]) for c in ("users", "request_slots", "data_slots"))
    for name in ("loss", "utilization", "throughput", "delay_mean"):
        assert bits(getattr(layout, name)) == bits(float(fields[name])), name
    quantiles = [fields[c] for c in ("delay_p50", "delay_p90", "delay_p99", "delay_p999")]
    assert list(layout.delay_quantiles) == [0.5, 0.9, 0.99, 0.999]
    assert list(map(bits, layout.delay_quantiles.values())) == [bits(float(q)) for q in quantiles]


@pytest.mark.parametrize("call, words", [
    (lambda: rmacsim.plan.best(200, request_slots="60:110:1", max_loss=0.05, table=True),
     ["best", "--users", "200", "--request-slots", "60:110:1", "--max-loss", "0.05"]),
    (lambda: rmacsim.plan.best(120, request_slots=range(20, 80, 7), data_slots="5:20:3",
                               objective="delay", max_delay_quantile={0.99: 0.05}, table=True),
     ["best", "--users", "120", "--request-slots", "20:79:7", "--data-slots", "5:20:3",
      "--objective", "delay", "--max-delay-quantile", "0.99:0.05"]),
    (lambda: rmacsim.plan.capacity(120, 18, max_loss=0.01, max_delay=0.005, table=True),
     ["capacity", "--request-slots", "120", "--data-slots", "18", "--max-loss", "0.01",
      "--max-delay", "0.005"]),
    (lambda: rmacsim.plan.data_slots(40, 120, max_loss=0.4, table=True),
     ["data-slots", "--users", "40", "--request-slots", "120", "--max-loss", "0.4"]),
    (lambda: rmacsim.plan.point(200, 120, 18, max_loss=0.01, max_delay=0.01,
                                max_delay_quantile=[(0.9, 0.02), (0.5, 0.001)], table=True),
     ["point", "--users", "200", "--request-slots", "120", "--data-slots", "18", "--max-loss",
      "0.01", "--max-delay", "0.01", "--max-delay-quantile", "0.9:0.02", "--max-delay-quantile",
      "0.5:0.001"]),
], ids=["best", "best-lists", "capacity", "data-slots", "point"])
def test_same_answers_as_rmacplan(call, words):
    layout = call()
    answer, candidates = rmacplan_table(*words)
    assert_layout_is(layout, answer)
    table = layout.table.copy()
    assert table["meets"].dtype == bool
    assert_same_as_csv(table.assign(meets=table["meets"].astype(int)), candidates)
    assert layout.method
    assert rmacsim.plan.point(200, 120, 18).table is None
    assert layout.provenance["program"] == "rmacsim.plan"
    assert layout.provenance["question"] == words[0]
    asked = layout.provenance["command"].split()
    assert asked[0] == "rmacplan"
    assert rmacplan_table(*asked[1:]) == (answer, candidates)


def test_which_constraints_hold():
    layout = rmacsim.plan.point(200, 120, 18, max_loss=0.6, max_delay=1e-3,
                                max_delay_quantile={0.5: 1.0, 0.999: 1e-3})
    assert layout.constraints == {"loss": True, "delay": False, "quantile 0.5:1": True,
                                  "quantile 0.999:0.001": False}
    assert not layout.meets
    assert rmacsim.plan.point(200, 120, 18).constraints == {}
    assert rmacsim.plan.point(200, 120, 18).meets


@pytest.mark.parametrize("call, words", [
    (lambda: rmacsim.plan.capacity(2, 1), ["capacity", "--request-slots", "2", "--data-slots", "1"]),
    (lambda: rmacsim.plan.best(0), ["best", "--users", "0"]),
    (lambda: rmacsim.plan.best(10, objective="speed"), ["best", "--users", "10", "--objective", "speed"]),
    (lambda: rmacsim.plan.point(10, 5, 5, max_loss=2), ["point", "--users", "10", "--request-slots", "5",
                                                         "--data-slots", "5", "--max-loss", "2"]),
    (lambda: rmacsim.plan.data_slots(10, [5, 6]), ["data-slots", "--users", "10", "--request-slots", "5,6"]),
    (lambda: rmacsim.plan.best(300, max_loss=0.0, request_slots=1),
     ["best", "--users", "300", "--max-loss", "0", "--request-slots", "1"]),
], ids=["no-answer", "users", "objective", "loss", "list", "none-meets"])
def test_failures_raise_rmacplans_message(call, words):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message_of("rmacplan", *words)


def test_wrong_types_raise_type_error():
    with pytest.raises(TypeError):
        rmacsim.plan.best(10.5)
    with pytest.raises(TypeError):
        rmacsim.plan.best(10, objective=1)
    with pytest.raises(TypeError):
        rmacsim.plan.point(10, 5, 5, max_loss="0.1")


@pytest.mark.parametrize("call, words", [
    (lambda: rmacsim.plan.best(200, request_slots="40:120:10", frame_length=0.002,
                               request_slot_time=5e-6, data_slot_time=1e-4, max_loss=0.05,
                               table=True),
     ["best", "--users", "200", "--request-slots", "40:120:10", "--frame-length", "0.002",
      "--request-slot-time", "5e-06", "--data-slot-time", "0.0001", "--max-loss", "0.05"]),
    (lambda: rmacsim.plan.capacity(60, 10, frame_length=0.004, max_delay=0.05, table=True),
     ["capacity", "--request-slots", "60", "--data-slots", "10", "--frame-length", "0.004",
      "--max-delay", "0.05"]),
], ids=["best", "capacity"])
def test_timing_as_rmacplan(call, words):
    layout = call()
    answer, candidates = rmacplan_table(*words)
    assert_layout_is(layout, answer)
    assert_same_as_csv(layout.table.assign(meets=layout.table["meets"].astype(int)), candidates)
    assert layout.provenance["frame-length"] == words[words.index("--frame-length") + 1]


def test_timing_errors_raise_rmacplans_message():
    with pytest.raises(ValueError) as raised:
        rmacsim.plan.point(10, 5, 5, frame_length=0)
    assert str(raised.value) == message_of("rmacplan", "point", "--users", "10", "--request-slots",
                                           "5", "--data-slots", "5", "--frame-length", "0")
