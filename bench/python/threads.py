#!/usr/bin/env python3
"""Threads generating at once: the time of one thread making N sets one after
the other against N threads making one each, in turn.

    PYTHONPATH=build/python python3 bench/python/threads.py [--count N] [--dim D] [--threads T] [--rounds R]
"""

import argparse
import statistics
import threading
import time

import quorvell


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=10**6)
    parser.add_argument("--dim", type=int, default=2)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--rounds", type=int, default=7)
    arguments = parser.parse_args()
    seeds = range(1, arguments.threads + 1)

    def one_thread():
        started = time.perf_counter()
        for seed in seeds:
            quorvell.generate(arguments.count, arguments.dim, seed)
        return time.perf_counter() - started

    def many_threads():
        threads = [threading.Thread(target=quorvell.generate, args=(arguments.count, arguments.dim, seed))
                   for seed in seeds]
        started = time.perf_counter()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return time.perf_counter() - started

    one_thread()
    ratios = []
    for _ in range(arguments.rounds):
        one = one_thread()
        many = many_threads()
        ratios.append(many / one)
        print(f"  one thread {one * 1e3:.0f} ms, {arguments.threads} threads {many * 1e3:.0f} ms")
    print(f"{arguments.threads} sets of {arguments.count} points in {arguments.dim}-D: {arguments.threads} threads "
          f"take {statistics.median(ratios):.2f} of one thread's time (median of {arguments.rounds}; "
          f"min {min(ratios):.2f}, max {max(ratios):.2f})")


if __name__ == "__main__":
    main()
