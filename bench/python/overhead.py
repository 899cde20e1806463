#!/usr/bin/env python3
"""The Python module's overhead: quorvell.generate(count, dim) against the C++
library called from C++ for the same set (a vector made and filled), in turn,
so that the machine's drift falls on both. Both wall time and the calling
thread's processor time (which a busy machine disturbs less) are given.

    PYTHONPATH=build/python python3 bench/python/overhead.py [--count N] [--dim D] [--rounds R]
"""

import argparse
import ctypes
import statistics
import time
from pathlib import Path

import quorvell

BUILD = Path(quorvell.__file__).resolve().parents[2]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=10**6)
    parser.add_argument("--dim", type=int, default=2)
    parser.add_argument("--rounds", type=int, default=21)
    arguments = parser.parse_args()

    library = ctypes.CDLL(str(BUILD / "bench" / "libquorvell_library_call.so"))
    library.quorvell_library_call.restype = ctypes.c_double
    library.quorvell_library_call.argtypes = [ctypes.c_int, ctypes.c_uint32, ctypes.c_size_t]

    def timed(call):
        started, started_cpu = time.perf_counter(), time.thread_time()
        call()
        return time.perf_counter() - started, time.thread_time() - started_cpu

    def cpp(seed):
        return timed(lambda: library.quorvell_library_call(arguments.dim, seed, arguments.count))

    def python(seed):
        return timed(lambda: quorvell.generate(arguments.count, arguments.dim, seed))

    cpp(1), python(1)  # warm-up
    rounds = []
    for round_ in range(arguments.rounds):
        seed = 1000 + round_
        # Each round in both orders, alternating which goes first.
        if round_ % 2 == 0:
            cpp_time, python_time = cpp(seed), python(seed)
        else:
            python_time, cpp_time = python(seed), cpp(seed)
        rounds.append((cpp_time, python_time))
    print(f"generate({arguments.count}, dim={arguments.dim}), {arguments.rounds} rounds, one after the other:")
    for which, name in ((0, "wall time"), (1, "processor time")):
        cpp_times = [c[which] for c, _ in rounds]
        python_times = [p[which] for _, p in rounds]
        ratios = [p / c for c, p in zip(cpp_times, python_times)]
        print(f"  {name}: C++ library median {statistics.median(cpp_times) * 1e3:.1f} ms, Python median "
              f"{statistics.median(python_times) * 1e3:.1f} ms; Python / C++ per round: median "
              f"{statistics.median(ratios):.3f} (min {min(ratios):.3f}, max {max(ratios):.3f})")

if __name__ == "__main__":
    main()
