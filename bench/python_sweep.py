#!/usr/bin/python3
"""A sweep from Python against rmacsweep on the same grid: wall and CPU time of
each, interleaved round by round so that both see the same load, and the
medians with their ratio.  The rows are compared too, bit for bit.

    PYTHONPATH=build/python bench/python_sweep.py build/rmacsweep [ROUNDS] [JOBS]

rmacsweep's time includes its process and its output file; rmacsim.sweep's is
the call alone, DataFrame included.
"""

import math
import os
import resource
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import warnings

import rmacsim

GRID = dict(users="10:600:10", request_slots="40,80,160", data_slots="10", time=10)


def cpu(who):
    usage = resource.getrusage(who)
    return usage.ru_utime + usage.ru_stime


def same_rows(frame, text):
    """Whether the frame holds exactly the CSV's values."""
    lines = text.splitlines()
    for r, line in enumerate(lines[1:]):
        for column, field in zip(lines[0].split(","), line.split(",")):
            value = frame[column].iloc[r]
            if column == "flags":
                same = value == field
            elif field in ("", "nan"):
                same = math.isnan(value)
            else:
                same = struct.pack("<d", float(value)) == struct.pack("<d", float(field))
            if not same:
                return False
    return len(lines) - 1 == len(frame)


def main():
    program = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else os.cpu_count()
    out = os.path.join(tempfile.mkdtemp(), "sweep.csv")
    words = [program, "--users", GRID["users"], "--request-slots", GRID["request_slots"],
             "--data-slots", GRID["data_slots"], "--time", str(GRID["time"]), "--jobs", str(jobs),
             "--output", out]
    warnings.simplefilter("ignore", RuntimeWarning)
    times = {"rmacsweep": [], "python": []}
    for round_ in range(rounds):
        c, t = cpu(resource.RUSAGE_CHILDREN), time.monotonic()
        subprocess.run(words, check=True, stderr=subprocess.DEVNULL)
        times["rmacsweep"].append((time.monotonic() - t, cpu(resource.RUSAGE_CHILDREN) - c))
        c, t = cpu(resource.RUSAGE_SELF), time.monotonic()
        frame = rmacsim.sweep(**GRID, jobs=jobs)
        times["python"].append((time.monotonic() - t, cpu(resource.RUSAGE_SELF) - c))
        with open(out) as f:
            assert same_rows(frame, f.read()), "rmacsim.sweep and rmacsweep differ"
        print(f"round {round_}: load {os.getloadavg()[0]:.1f}, " + ", ".join(
            f"{k} {v[-1][0]:.3f} s wall {v[-1][1]:.3f} s CPU" for k, v in times.items()), flush=True)
    wall = {k: statistics.median(w for w, _ in v) for k, v in times.items()}
    used = {k: statistics.median(c for _, c in v) for k, v in times.items()}
    for k in times:
        print(f"{k}: median {wall[k]:.3f} s wall, {used[k]:.3f} s CPU")
    print(f"python / rmacsweep: {wall['python'] / wall['rmacsweep']:.3f} wall, "
          f"{used['python'] / used['rmacsweep']:.3f} CPU")


if __name__ == "__main__":
    main()
