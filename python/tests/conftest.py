"""Shared helpers of the Python module's tests: the programs that ctest names
in the environment (the command line, its fixed clock, the C++ reference)."""

import os
import subprocess

import numpy as np
import pytest

LATTICE_MAX = 32767


def _program(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} is not set (run the tests through ctest)")
    return path


def library_points(dim, count, seed, shape="cube", extent=(), progression="classic"):
    """The C++ library's set, through a small program built on the public header."""
    # A program has its own sanitizer runtime, if any: not the one that the
    # interpreter may have been given.
    environment = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    raw = subprocess.run(
        [_program("QUORVELL_PYTHON_REFERENCE"), str(dim), str(count), str(seed)]
        + [progression, shape] + [repr(float(length)) for length in extent],
        check=True, capture_output=True, env=environment,
    ).stdout
    points = np.frombuffer(raw, dtype=np.float32)
    return points if dim == 1 else points.reshape(count, dim)


def command_line_text(dim, count, seed):
    """What `quorvell <dim> <count> space-separated` prints when its clock reads `seed` ms."""
    environment = dict(os.environ)
    environment["LD_PRELOAD"] = _program("QUORVELL_FIXED_CLOCK")
    environment["QUORVELL_FIXED_BOOTTIME_MS"] = str(seed)
    return subprocess.run(
        [_program("QUORVELL_EXECUTABLE"), str(dim), str(count), "space-separated"],
        check=True, capture_output=True, text=True, env=environment,
    ).stdout


def lattice_indices(values):
    """Each coordinate's k in k / 32767: the coordinates are exactly these values."""
    return np.rint(np.asarray(values, dtype=np.float64) * LATTICE_MAX).astype(np.int64)
