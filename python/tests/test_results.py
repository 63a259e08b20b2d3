"""rmacsim.read_results: the programs' CSV files with their doubles as written."""

import numpy as np

import rmacsim
from conftest import assert_same_as_csv, message_of, run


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


def sidecar_entries(path):
    """The entries of a sidecar as written, in order."""
    lines = path.read_text().splitlines()
    assert lines[0] == "rmacsim provenance 1"
    return [tuple(line.split("=", 1)) for line in lines[1:]]


def test_the_sidecar_is_in_attrs(scratch):
    out = scratch / "grid.csv"
    run("rmacsweep", "--users", "5,50", "--request-slots", "10", "--data-slots", "4", "--time",
        "0.3", "--seed", "-5", "--output", out)
    provenance = rmacsim.read_results(out).attrs["provenance"]
    written = sidecar_entries(scratch / "grid.csv.provenance")
    assert [(k, str(v)) for k, v in provenance.items()] == written
    assert provenance["bytes"] == out.stat().st_size and provenance["seed"] == "-5"


def test_a_file_without_sidecar_has_none(scratch):
    out = scratch / "grid.csv"
    out.write_text(run("rmacsweep", "--users", "5", "--request-slots", "10", "--data-slots", "4",
                       "--time", "0.3").stdout)
    assert rmacsim.read_results(out).attrs["provenance"] is None


def test_a_sidecar_of_other_content_is_refused(scratch):
    out = scratch / "grid.csv"
    run("rmacsweep", "--users", "5,50", "--request-slots", "10", "--data-slots", "4", "--time",
        "0.3", "--output", out)
    out.write_text(out.read_text().replace(",6,", ",7,"))
    try:
        rmacsim.read_results(out)
    except ValueError as e:
        assert "grid.csv.provenance" in str(e)
    else:
        raise AssertionError("a stale sidecar was taken")


def test_a_sweeps_provenance_gives_rmacsweeps_command(scratch):
    frame = rmacsim.sweep(users=[5, 30], request_slots="4:8:4", data_slots=2, seed=-3, time=0.25,
                          confidence=0.9)
    provenance = frame.attrs["provenance"]
    assert provenance["program"] == "rmacsim.sweep" and provenance["version"] == rmacsim.__version__
    assert provenance["request-slots"] == "4,8" and provenance["confidence"] == "0.9"
    words = provenance["command"].split()
    assert words[0] == "rmacsweep"
    out = scratch / "again.csv"
    run("rmacsweep", *words[1:], "--output", out)
    assert_same_as_csv(frame, out.read_text())


def test_like_runs_a_campaign_again(scratch):
    out = scratch / "campaign.csv"
    run("rmacsweep", "--users", "5,25", "--request-slots", "6", "--data-slots", "2,3", "--time",
        "0.3", "--seed", "-11", "--replications", "4", "--frame-length", "0.002", "--output", out)
    assert_same_as_csv(rmacsim.sweep(like=out), out.read_text())
    assert_same_as_csv(rmacsim.sweep(like=str(out) + ".provenance"), out.read_text())
    other = rmacsim.sweep(like=out, seed=-12)
    assert (other["seed"] == -12).all() and (other["replications"] == 4).all()
    assert other.attrs["provenance"]["frame-length"] == "0.002"


def test_like_refuses_what_rmacsweep_refuses(scratch):
    out = scratch / "plain.csv"
    out.write_text(run("rmacsweep", "--users", "5", "--request-slots", "6", "--data-slots", "2",
                       "--time", "0.3").stdout)
    try:
        rmacsim.sweep(like=out)
    except ValueError as e:
        assert str(e) == message_of("rmacsweep", "--like", out)
    else:
        raise AssertionError("a file without provenance was taken")
    try:
        rmacsim.sweep()
    except TypeError:
        pass
    else:
        raise AssertionError("a sweep without a grid was taken")


def test_a_part_with_quantiles_gets_its_runs_header(scratch):
    out = scratch / "part.csv"
    run("rmacsweep", "--users", "5,50", "--request-slots", "10", "--data-slots", "4", "--time",
        "0.3", "--quantiles", "p90", "--shard", "0/2", "--no-header", "--output", out)
    frame = rmacsim.read_results(out)
    assert list(frame.columns[-4:]) == ["delay_p90_mean", "delay_p90_low", "delay_p90_high",
                                        "delay_p90_exact"]
    whole = rmacsim.sweep(users=[5, 50], request_slots=10, data_slots=4, time=0.3,
                          quantiles=[0.9])
    assert frame.equals(whole.iloc[:1])
