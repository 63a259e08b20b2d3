"""Ctrl-C during a long sweep: KeyboardInterrupt soon after, and the module still
works.  The sweep runs in a child process that gets SIGINT as from a terminal."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

CHILD = textwrap.dedent("""
    import sys, time, rmacsim
    started = []
    def progress(done, total, cost_done, cost_total):
        if not started:
            started.append(1)
            print("running", flush=True)
    if sys.argv[1] == "silent":
        # No Python runs while the sweep does: only the binding looks at the signal.
        progress = None
        print("running", flush=True)
    try:
        rmacsim.sweep(users="100:3000:100", request_slots="50:500:50", data_slots=10, time=5,
                      precision=0.0001, max_replications=1000, jobs=4, progress=progress)
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    grid = rmacsim.sweep(users=[5, 10], request_slots=4, data_slots=2, time=0.2)
    print("again", len(grid), flush=True)
""")


@pytest.mark.parametrize("watched", ["progress", "silent"])
def test_sigint_raises_keyboard_interrupt_promptly(watched):
    child = subprocess.Popen([sys.executable, "-c", CHILD, watched], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=os.environ)
    try:
        assert child.stdout.readline() == "running\n"
        time.sleep(1.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        # A replication here takes milliseconds; the sweep would take hours.
        out, err = child.communicate(timeout=30)
        assert out.startswith("interrupted\n"), err
        assert time.monotonic() - sent < 10
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert out == "interrupted\nagain 2\n", err
    assert child.returncode == 0, err
