"""Stopping a run: Ctrl-C raises KeyboardInterrupt within a stretch of
points, as does an exception from the progress function, and what was done
is a valid prefix."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import quorvell


def test_ctrl_c_interrupts_a_long_run():
    # 3-D, 3*10^6 points: seconds of work, stopped a fraction of a second in.
    # The clock is the system's monotonic one, the same in both processes.
    script = textwrap.dedent("""
        import time
        import numpy as np
        import quorvell

        out = np.zeros((3_000_000, 3), np.float32)
        print("ready", flush=True)
        try:
            quorvell.generate(3_000_000, 3, seed=5, out=out)
            print("finished")
        except KeyboardInterrupt:
            caught = time.monotonic()
            done = int(np.count_nonzero(out.any(axis=1)))
            assert 0 < done < 3_000_000
            assert np.array_equal(out[:done], quorvell.generate(done, 3, seed=5))
            print(f"interrupted at {caught}")
    """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    assert child.stdout.readline() == "ready\n"
    time.sleep(0.3)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    stdout, stderr = child.communicate(timeout=120)
    assert child.returncode == 0, stderr
    assert stdout.startswith("interrupted at "), stdout
    # A stretch of 65536 points takes some 50 ms; allow for a loaded machine.
    assert float(stdout.split()[2]) - sent < 1.0


def test_an_interrupt_in_process_stops_the_run():
    import _thread
    import threading

    timer = threading.Timer(0.1, _thread.interrupt_main)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            quorvell.generate(3_000_000, 3, seed=2)
    finally:
        timer.cancel()


class Enough(Exception):
    pass


# (1-D holds at most 32768 points, done in milliseconds before any check.)
@pytest.mark.parametrize("dim, shape", [(2, "cube"), (3, "cube"), (3, "ball"), (2, "periodic")])
def test_an_exception_from_progress_stops_the_run_at_a_valid_prefix(dim, shape):
    seen = []

    def progress(done):
        seen.append(done)
        if done >= 2 * 65536:
            raise Enough(done)

    out = np.full((300000, dim), -1.0, np.float32)
    with pytest.raises(Enough):
        quorvell.generate(300000, dim, seed=9, shape=shape, out=out, progress=progress)
    assert seen == [65536, 2 * 65536]
    np.testing.assert_array_equal(out[:2 * 65536], quorvell.generate(2 * 65536, dim, seed=9, shape=shape))
