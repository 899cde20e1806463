"""Every error of generate() and max_count(): Python's own exception, with a
message that names the problem."""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import quorvell

F32 = np.float32

CASES = [
    # The count, the dimension, the seed: values out of range.
    (lambda: quorvell.generate(-1), ValueError, r"^count must be at least 0, not -1$"),
    (lambda: quorvell.generate(32769, 1), ValueError,
     r"^count 32769 is more than the 32768 points that the cube shape holds in dimension 1$"),
    (lambda: quorvell.generate(942899201, 2), ValueError,
     r"^count 942899201 is more than the 942899200 points that the cube shape holds in dimension 2$"),
    (lambda: quorvell.generate(2**31, 3), ValueError,
     r"^count 2147483648 is more than the 2147483647 points that the cube shape holds in dimension 3$"),
    (lambda: quorvell.generate(10**30), ValueError, r"^count 9223372036854775807 is more than"),
    (lambda: quorvell.generate(10, 0), ValueError, r"^dim must be 1, 2 or 3, not 0$"),
    (lambda: quorvell.generate(10, 4), ValueError, r"^dim must be 1, 2 or 3, not 4$"),
    (lambda: quorvell.generate(10, seed=-1), ValueError, r"^seed must lie in \[0, 2\*\*32\), not -1$"),
    (lambda: quorvell.generate(10, seed=2**32), ValueError, r"^seed must lie in \[0, 2\*\*32\), not 4294967296$"),
    (lambda: quorvell.max_count(4), ValueError, r"^dim must be 1, 2 or 3, not 4$"),
    # Shapes: unknown, in a dimension they lack, with extents they cannot use.
    (lambda: quorvell.generate(10, shape="square"), ValueError,
     r"^unknown shape 'square'; the shapes are cube, box, disc, ball, sphere, hemisphere, cosine-hemisphere, "
     r"periodic$"),
    (lambda: quorvell.generate(10, 3, shape="disc"), ValueError,
     r"^the disc shape exists in dimension 2 only, not 3$"),
    (lambda: quorvell.max_count(1, shape="box"), ValueError,
     r"^the box shape exists in dimensions 2 and 3 only, not 1$"),
    (lambda: quorvell.generate(10, shape="disc", extent=(2, 1)), ValueError,
     r"^extent is for the box shape only, not disc$"),
    (lambda: quorvell.generate(10, 3, shape="box", extent=(2, 1)), ValueError,
     r"^extent must be a sequence of 3 edge lengths, one per dimension, not \(2, 1\)$"),
    (lambda: quorvell.generate(10, shape="box", extent=2), ValueError,
     r"^extent must be a sequence of 2 edge lengths, one per dimension, not 2$"),
    (lambda: quorvell.generate(10, shape="box", extent=(0, 1)), ValueError,
     r"^extent must hold finite edge lengths in \[2\*\*-32, 2\*\*32\], not \(0, 1\)$"),
    (lambda: quorvell.generate(10, shape="box", extent=[1, float("nan")]), ValueError,
     r"^extent must hold finite edge lengths in \[2\*\*-32, 2\*\*32\], not \[1, nan\]$"),
    (lambda: quorvell.generate(10, shape="box", extent=(1, 1e39)), ValueError, r"^extent must hold finite"),
    (lambda: quorvell.generate(10**9, shape="disc"), ValueError,
     r"^count 1000000000 is more than the 740505807 points that the disc shape holds in dimension 2$"),
    # Progressions: unknown, or not taking the shape.
    (lambda: quorvell.generate(10, progression="fast"), ValueError,
     r"^unknown progression 'fast'; the progressions are classic, maximal$"),
    (lambda: quorvell.generate(10, 3, shape="disc", progression="maximal"), ValueError,
     r"^the disc shape exists in dimension 2 only, not 3$"),
    # Arguments of the wrong type.
    (lambda: quorvell.generate(10, progression=None), TypeError, r"^progression must be a str, not NoneType$"),
    (lambda: quorvell.generate(10, shape=2), TypeError, r"^shape must be a str, not int$"),
    (lambda: quorvell.generate(10, shape="box", extent=("a", 1)), TypeError, r"must be real number, not str"),
    (lambda: quorvell.generate(2.0), TypeError, r"^count must be an integer, not float$"),
    (lambda: quorvell.generate(10, "2"), TypeError, r"^dim must be an integer, not str$"),
    (lambda: quorvell.generate(10, seed=1.5), TypeError, r"^seed must be an integer, not float$"),
    (lambda: quorvell.generate(10, progress=3), TypeError, r"^progress must be callable or None$"),
    # Arrays that cannot take the points.
    (lambda: quorvell.generate(3, out=[0.0] * 6), ValueError, r"^out must be a numpy.ndarray, not list$"),
    (lambda: quorvell.generate(3, out=np.zeros((3, 2))), ValueError, r"^out must have dtype float32, not float64$"),
    (lambda: quorvell.generate(3, out=np.zeros((3, 3), F32)), ValueError,
     r"^out must have shape \(3, 2\) for 3 points of dimension 2, not \(3, 3\)$"),
    (lambda: quorvell.generate(3, 1, out=np.zeros((3, 1), F32)), ValueError,
     r"^out must have shape \(3,\) for 3 points of dimension 1, not \(3, 1\)$"),
    (lambda: quorvell.generate(4, out=np.zeros((2, 4), F32).T), ValueError, r"^out must be C-contiguous$"),
    (lambda: quorvell.generate(3, out=np.zeros((6, 2), F32)[::2]), ValueError, r"^out must be C-contiguous$"),
    (lambda: quorvell.generate(3, out=np.frombuffer(bytes(25), F32, 6, 1).reshape(3, 2)), ValueError,
     r"^out must be aligned for float32$"),
    (lambda: quorvell.generate(3, out=np.frombuffer(bytes(24), F32).reshape(3, 2)), ValueError,
     r"^out must be writeable$"),
]


@pytest.mark.parametrize("call, error, message", CASES)
def test_error_names_the_problem(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_a_rejected_out_is_left_untouched():
    out = np.full((3, 3), 5.0, F32)
    with pytest.raises(ValueError):
        quorvell.generate(3, out=out, seed=1)
    assert (out == 5).all()


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer reserves more address space than the cap")
def test_an_index_that_cannot_be_allocated_is_a_memory_error():
    # A process whose address space is capped just above what it holds: the
    # array given as `out` is there, the run's index does not fit.
    script = textwrap.dedent("""
        import resource
        import numpy as np
        import quorvell

        out = np.ones((4_000_000, 2), np.float32)
        quorvell.generate(10, seed=1)
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
        resource.setrlimit(resource.RLIMIT_AS, (size + (16 << 20), resource.RLIM_INFINITY))
        try:
            quorvell.generate(4_000_000, 2, seed=1, out=out)
        except MemoryError as error:
            print("MemoryError:", error)
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "MemoryError: not enough memory for the index of 4000000 points of dimension 2\n"
