"""rmacsim.exact: the C++ exact model's doubles (as rmacsweep --exact-only writes
them) and rmacplan's figures, over numpy-broadcast arguments."""

import numpy as np
import pandas as pd
import pytest

import rmacsim
from conftest import bits, message_of, run


def test_same_doubles_as_the_exact_model(scratch):
    out = scratch / "exact.csv"
    run("rmacsweep", "--users", "1,2,9,60,250", "--request-slots", "1,2,17,80", "--data-slots",
        "1,3,12", "--exact-only", "--output", out)
    grid = rmacsim.read_results(out)
    frame = rmacsim.exact(grid["users"], grid["request_slots"], grid["data_slots"])
    for mine, theirs in (("loss", "loss_exact"), ("utilization", "utilization_exact"),
                         ("delay_mean", "delay_exact")):
        assert list(map(bits, frame[mine])) == list(map(bits, grid[theirs])), mine


@pytest.mark.parametrize("users, m, k", [(200, 87, 21), (3, 4, 3), (1, 1, 1), (60, 1, 2), (500, 120, 18)])
def test_same_figures_as_rmacplan(users, m, k):
    text = run("rmacplan", "point", "--users", users, "--request-slots", m, "--data-slots", k,
               "--csv").stdout.splitlines()
    row = dict(zip(text[0].split(","), text[1].split(",")))
    frame = rmacsim.exact(users, m, k)
    assert len(frame) == 1
    for column, field in row.items():
        assert bits(float(frame[column].iloc[0])) == bits(float(field)), column


def test_broadcasting_follows_numpy():
    users = np.array([[10], [20], [30]])
    m = np.array([5, 8, 13, 21])
    frame = rmacsim.exact(users, m, 4)
    assert len(frame) == 12
    expected_users, expected_m = np.broadcast_arrays(users, m)
    assert frame["users"].tolist() == expected_users.ravel().tolist()
    assert frame["request_slots"].tolist() == expected_m.ravel().tolist()
    assert (frame["data_slots"] == 4).all()
    one = rmacsim.exact(20, 13, 4)
    row = frame[(frame.users == 20) & (frame.request_slots == 13)]
    pd.testing.assert_frame_equal(row.reset_index(drop=True), one)
    with pytest.raises(ValueError):
        rmacsim.exact([1, 2], [1, 2, 3], 1)
    assert len(rmacsim.exact(np.zeros((0,), dtype=int) + 1, 2, [])) == 0


def test_dtypes():
    frame = rmacsim.exact(np.array([10, 20], dtype=np.int16), np.uint8(7), np.array([2.0, 3.0]))
    assert [frame[c].dtype for c in ("users", "request_slots", "data_slots")] == [np.int64] * 3
    assert all(frame[c].dtype == np.float64 for c in frame.columns[3:])
    assert frame["data_slots"].tolist() == [2, 3]
    with pytest.raises(ValueError, match="whole numbers"):
        rmacsim.exact(10, 7, 2.5)
    with pytest.raises(TypeError):
        rmacsim.exact(True, 7, 2)
    with pytest.raises(TypeError):
        rmacsim.exact("10", 7, 2)


def test_chosen_quantiles_and_their_columns():
    frame = rmacsim.exact(200, 87, 21, quantiles=[0.25, 0.5, 0.995])
    assert list(frame.columns[-3:]) == ["delay_p25", "delay_p50", "delay_p995"]
    assert frame["delay_p50"].iloc[0] == rmacsim.exact(200, 87, 21)["delay_p50"].iloc[0]
    assert frame["delay_p25"].iloc[0] <= frame["delay_p50"].iloc[0] <= frame["delay_p995"].iloc[0]
    assert list(rmacsim.exact(5, 5, 5, quantiles=[]).columns)[-1] == "delay_mean"
    for level in (0, 1, float("nan")):
        with pytest.raises(ValueError, match="quantiles"):
            rmacsim.exact(5, 5, 5, quantiles=[level])


@pytest.mark.parametrize("users, m, k, name", [(0, 5, 5, "users"), (5, 0, 5, "request_slots"),
                                                (5, 5, -1, "data_slots"), (1000001, 5, 5, "users")])
def test_out_of_range_raises(users, m, k, name):
    with pytest.raises(ValueError, match=f"^{name}: expected a whole number from 1 to"):
        rmacsim.exact(users, m, k)


def test_undefined_figures_are_nan():
    row = rmacsim.exact(60, 1, 2).iloc[0]
    assert np.isnan(row["loss"]) and np.isnan(row["delay_mean"]) and row["utilization"] == 0


def test_timing_is_rmacplans():
    timing = dict(frame_length=0.002, request_slot_time=5e-6, data_slot_time=1e-4)
    frame = rmacsim.exact([50, 200], 60, [5, 12], **timing)
    for r in range(2):
        users, k = int(frame["users"].iloc[r]), int(frame["data_slots"].iloc[r])
        text = run("rmacplan", "point", "--users", users, "--request-slots", 60, "--data-slots", k,
                   "--frame-length", "0.002", "--request-slot-time", "5e-06", "--data-slot-time",
                   "0.0001", "--csv").stdout.splitlines()
        for column, field in zip(text[0].split(","), text[1].split(",")):
            assert bits(float(frame[column].iloc[r])) == bits(float(field)), column
    default = rmacsim.exact([50, 200], 60, [5, 12])
    assert (frame["loss"] == default["loss"]).all()
    assert (frame["delay_mean"] > default["delay_mean"]).all()


def test_bad_timing_raises_rmacplans_message():
    with pytest.raises(ValueError) as raised:
        rmacsim.exact(10, 5, 5, data_slot_time=-1.0)
    assert str(raised.value) == message_of("rmacplan", "point", "--users", "1", "--request-slots",
                                           "1", "--data-slots", "1", "--data-slot-time", "-1.0")
