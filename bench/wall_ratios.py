#!/usr/bin/env python3
"""Wall time of rmac_bench builds against one another, on one core.

    bench/wall_ratios.py [--core C] [--rounds R] [--share X] [--family F]
                         BASE OTHER [OTHER...]

Each binary is an rmac_bench.  For every replication configuration, and
every round, the binaries run one after another pinned to core C
(taskset), each three replications over the share X of the configuration's
simulated time, and give the median time a draw of their three.  The table
has, per configuration, BASE's median time a draw over the rounds and, for
each OTHER, the median over the rounds of its time over BASE's in the same
round, with the rounds' range.  Running the builds in turn, round after
round, lets both see the same load: on a shared machine only such ratios
mean anything, and the load (printed before and after) says how busy the
other cores were.

--family F picks the benchmark family: replication (default; the engine
this processor runs) or replication_baseline_build.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys


def fail(message):
    print(f"wall_ratios.py: {message}", file=sys.stderr)
    sys.exit(1)


def configurations(bench, family):
    listed = subprocess.run([bench, "--benchmark_list_tests=true",
                             f"--benchmark_filter=^{family}/"],
                            capture_output=True, text=True)
    if listed.returncode != 0:
        fail(f"'{bench}' could not list its benchmarks: {listed.stderr.strip()}")
    names = []
    for line in listed.stdout.splitlines():
        parts = line.split("/")
        if len(parts) > 2 and parts[1] not in names:
            names.append(parts[1])
    if not names:
        fail(f"'{bench}' has no {family} benchmarks")
    return names


def median_ns_per_draw(bench, core, family, config, share):
    """The median time a draw of three replications, in ns."""
    run = subprocess.run(["taskset", "-c", str(core), bench, f"--share={share}",
                          f"--benchmark_filter=^{family}/{config}/",
                          "--benchmark_repetitions=3", "--benchmark_format=json"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        fail(f"'{bench}' failed on {config}: {run.stderr.strip()[-400:]}")
    for entry in json.loads(run.stdout)["benchmarks"]:
        if entry.get("aggregate_name") == "median" and "ns_per_draw" in entry:
            return entry["ns_per_draw"]
    fail(f"'{bench}' printed no median time a draw for {config}")


def load():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())


def main():
    parser = argparse.ArgumentParser(
        description="Wall time of rmac_bench builds against one another, on one core.")
    parser.add_argument("--core", type=int, default=0, help="the core to pin to (default 0)")
    parser.add_argument("--rounds", type=int, default=5, help="rounds (default 5)")
    parser.add_argument("--share", type=float, default=0.2,
                        help="share of each configuration's simulated time (default 0.2)")
    parser.add_argument("--family", default="replication",
                        choices=["replication", "replication_baseline_build"])
    parser.add_argument("base")
    parser.add_argument("others", nargs="+")
    args = parser.parse_args()
    if args.rounds < 1:
        fail("--rounds must be at least 1")
    if not 0 < args.share <= 1:
        fail("--share must lie in (0, 1]")
    if shutil.which("taskset") is None:
        fail("taskset (util-linux) is not installed")
    benches = [args.base] + args.others
    for bench in benches:
        if not (os.path.isfile(bench) and os.access(bench, os.X_OK)):
            fail(f"'{bench}' is not an executable")

    print(f"load before: {load()} (1, 5, 15 min; {os.cpu_count()} cores); core {args.core}, "
          f"{args.rounds} rounds, share {args.share}")
    header = f"{'configuration':<20} {'(1) ns':>8}"
    for b in range(len(args.others)):
        header += f" {f'({b + 2}) / (1)':>22}"
    print(header)
    for config in configurations(args.base, args.family):
        times = [[] for _ in benches]
        for _ in range(args.rounds):
            for i, bench in enumerate(benches):
                times[i].append(median_ns_per_draw(bench, args.core, args.family, config,
                                                   args.share))
        line = f"{config:<20} {statistics.median(times[0]):>8.3f}"
        for other in times[1:]:
            ratios = [o / b for o, b in zip(other, times[0])]
            line += f" {statistics.median(ratios):>8.3f} ({min(ratios):.2f} to {max(ratios):.2f})"
        print(line, flush=True)
    print(f"load after: {load()}")


if __name__ == "__main__":
    main()
