"""rmacsim.read_results: the programs' CSV files with their doubles as written."""

import numpy as np

import rmacsim
from conftest import assert_same_as_csv, run


def test_a_sweep_reads_back_exactly(scratch):
    out = scratch / "grid.csv"
    run("rmacsweep", "--users", "5,50", "--request-slots", "10", "--data-slots", "1,4",
        "--time", "0.3", "--output", out)
    frame = rmacsim.read_results(out)
    assert_same_as_csv(frame, out.read_text())
    assert frame.attrs["path"] == str(out)


def test_exact_only_rows_have_nan_where_nothing_was_simulated(scratch):
    out = scratch / "exact.csv"
    run("rmacsweep", "--users", "5,50", "--request-slots", "1,10", "--data-slots", "3",
        "--exact-only", "--output", out)
    frame = rmacsim.read_results(out)
    assert_same_as_csv(frame, out.read_text())
    assert frame["loss_mean"].isna().all() and (frame["replications"] == 0).all()
    # Several users on one request slot: no request ever succeeds.
    assert frame["loss_exact"].isna().tolist() == [True, False, True, False]


def test_a_part_without_header_gets_rmacsweeps(scratch):
    out = scratch / "part.csv"
    run("rmacsweep", "--users", "5,50", "--request-slots", "10", "--data-slots", "4", "--time",
        "0.3", "--shard", "1/2", "--no-header", "--output", out)
    frame = rmacsim.read_results(out)
    assert len(frame) == 1 and frame["users"].iloc[0] == 50
    assert list(frame.columns) == rmacsim._core.csv_header.split(",")


def test_rmacplans_table_gives_the_candidates(scratch):
    out = scratch / "plan.csv"
    run("rmacplan", "data-slots", "--users", "40", "--request-slots", "120", "--max-loss",
        "0.4", "--table", "--output", out)
    frame = rmacsim.read_results(out)
    assert "meets" in frame.columns and len(frame) > 1
    answer = run("rmacplan", "data-slots", "--users", "40", "--request-slots", "120",
                 "--max-loss", "0.4", "--csv")
    frame = rmacsim.read_results(_write(scratch / "answer.csv", answer.stdout))
    assert len(frame) == 1 and frame["data_slots"].dtype == np.int64


def _write(path, text):
    path.write_text(text)
    return path
