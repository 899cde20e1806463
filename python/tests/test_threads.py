"""Threads generating at once: the interpreter's lock is released, so they
run in parallel, and each gets its own set."""

import os
import threading
import time

import numpy as np
import pytest

import quorvell


def run_in_threads(jobs):
    results = [None] * len(jobs)

    def work(i):
        results[i] = quorvell.generate(*jobs[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(jobs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def test_threads_at_once_give_the_sets_of_one_thread():
    jobs = [(20000 + 1000 * i, 1 + i % 3, 100 + i) for i in range(8)]
    for result, job in zip(run_in_threads(jobs), jobs):
        np.testing.assert_array_equal(result, quorvell.generate(*job))


def test_python_runs_while_a_thread_generates():
    # Were the lock held through a run, the main thread could not run a line
    # of Python until the run returned: its longest pause would be the run.
    inside = threading.Event()
    span = []

    def work():
        inside.set()
        started = time.perf_counter()
        quorvell.generate(2_000_000, 2, seed=3)
        span.append(time.perf_counter() - started)

    thread = threading.Thread(target=work)
    thread.start()
    inside.wait()
    longest_pause = 0.0
    last = time.perf_counter()
    while thread.is_alive():
        now = time.perf_counter()
        longest_pause = max(longest_pause, now - last)
        last = now
    thread.join()
    assert longest_pause < span[0] / 2, (longest_pause, span[0])


def machine_is_busy():
    processors = len(os.sched_getaffinity(0))
    return processors < 2 or os.getloadavg()[0] > processors - 1.5


@pytest.mark.skipif(machine_is_busy(), reason="needs two processors that are not busy")
def test_two_threads_finish_two_sets_sooner_than_one_thread():
    # Two sets of 10^6 points in 2-D. A lock held through the run would make
    # two threads take at least one thread's time; on a shared machine one
    # attempt can be unlucky, so the best of five counts.
    jobs = [(1_000_000, 2, 1), (1_000_000, 2, 2)]
    ratios = []
    for _ in range(5):
        started = time.perf_counter()
        for job in jobs:
            quorvell.generate(*job)
        one_thread = time.perf_counter() - started
        started = time.perf_counter()
        run_in_threads(jobs)
        two_threads = time.perf_counter() - started
        ratios.append(two_threads / one_thread)
        if ratios[-1] < 0.75:
            break
    print(f"two threads take {min(ratios):.2f} of one thread's time")
    assert min(ratios) < 0.9, ratios
