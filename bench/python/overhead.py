#!/usr/bin/env python3
"""The Python module's overhead: quorvell.generate(count, dim) against the C++
library called from C++ for the same set (a vector made and filled), in turn,
so that the machine's drift falls on both.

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

    def cpp(seed):
        started = time.perf_counter()
        result = library.quorvell_library_call(arguments.dim, seed, arguments.count)
        elapsed = time.perf_counter() - started
        assert result >= 0
        return elapsed

    def python(seed):
        started = time.perf_counter()
        quorvell.generate(arguments.count, arguments.dim, seed)
        return time.perf_counter() - started

    cpp(1), python(1)  # warm-up
    ratios, cpp_times, python_times = [], [], []
    for round_ in range(arguments.rounds):
        seed = 1000 + round_
        # Each round in both orders, alternating which goes first.
        first, second = (cpp, python) if round_ % 2 == 0 else (python, cpp)
        times = {first: first(seed), second: second(seed)}
        cpp_times.append(times[cpp])
        python_times.append(times[python])
        ratios.append(times[python] / times[cpp])
    print(f"generate({arguments.count}, dim={arguments.dim}), {arguments.rounds} rounds, one after the other:")
    print(f"  C++ library: median {statistics.median(cpp_times) * 1e3:.1f} ms "
          f"(min {min(cpp_times) * 1e3:.1f}, max {max(cpp_times) * 1e3:.1f})")
    print(f"  Python:      median {statistics.median(python_times) * 1e3:.1f} ms "
          f"(min {min(python_times) * 1e3:.1f}, max {max(python_times) * 1e3:.1f})")
    print(f"  Python / C++ per round: median {statistics.median(ratios):.3f} "
          f"(min {min(ratios):.3f}, max {max(ratios):.3f})")


if __name__ == "__main__":
    main()
