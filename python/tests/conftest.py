"""What every suite of the module shares: the programs of the same build, run
in a scratch directory, and a bitwise comparison of their CSV with a frame."""

import math
import os
import struct
import subprocess

import numpy as np
import pytest


def program(name):
    """The path of a program of the build, from the environment ctest sets."""
    path = os.environ.get(name.upper())
    if not path:
        pytest.skip(f"{name.upper()} names no program: run through ctest")
    return path


def run(name, *words, check=True):
    """Runs a program of the build; its completed process (text streams)."""
    done = subprocess.run([program(name), *map(str, words)], capture_output=True, text=True,
                          env={**os.environ, "LC_ALL": "C"})
    if check:
        assert done.returncode == 0, done.stderr
    return done


def message_of(name, *words):
    """The one-line message a program prints for bad words, without its name."""
    done = run(name, *words, check=False)
    assert done.returncode != 0
    first = done.stderr.splitlines()[0]
    assert first.startswith(name + ": ")
    return first[len(name) + 2:]


def bits(x):
    """A double's bit pattern; every NaN the same, since the CSV writes them alike."""
    return "nan" if math.isnan(x) else struct.pack("<d", x).hex()


def assert_same_as_csv(frame, text):
    """Every field of the CSV `text` (header first) equals the frame's value, bit for
    bit: the programs write doubles with 17 digits, which Python reads back exactly."""
    lines = text.rstrip("\n").split("\n")
    header = lines[0].split(",")
    assert list(frame.columns) == header
    assert len(frame) == len(lines) - 1
    for r, line in enumerate(lines[1:]):
        for column, field in zip(header, line.split(",")):
            value = frame[column].iloc[r]
            if column == "flags":
                assert value == field, (r, column)
            elif column in ("users", "request_slots", "data_slots", "seed", "replications",
                            "meets"):
                assert int(value) == int(field), (r, column)
            elif field == "":
                assert math.isnan(value), (r, column)
            else:
                assert bits(value) == bits(float(field)), (r, column, value, field)


@pytest.fixture
def scratch(tmp_path):
    return tmp_path
