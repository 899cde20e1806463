#!/usr/bin/env python3
"""quorvell beside scipy.stats.qmc.PoissonDisk at the same number of points:
the time to make the set and the lowest rho over its prefixes (n >= 16, as
`quorvell-kit report` gives it), in one run.

PoissonDisk is driven by a radius and may return fewer points than asked:
its radius is set from the count by n r^d = C (C measured here on a set of
about 3000 points with PoissonDisk's fill_space), 3% below, so that random(n)
reaches n; should it fall short, the radius shrinks by 3% and the run is
made again. Only the final run is timed.

    PYTHONPATH=build/python python3 bench/python/versus_scipy.py [--counts 1000 10000 100000] [--dims 2 3]
"""

import argparse
import time

import quorvell
from scipy.stats import qmc


def density_constant(dim, seed):
    """C in n r^d = C for PoissonDisk's fill_space."""
    radius = (0.6 / 3000) ** (1 / dim)
    count = len(qmc.PoissonDisk(dim, radius=radius, seed=seed).fill_space())
    return count * radius**dim


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--counts", type=int, nargs="+", default=[10**3, 10**4, 10**5])
    parser.add_argument("--dims", type=int, nargs="+", default=[2, 3])
    parser.add_argument("--seed", type=int, default=1)
    arguments = parser.parse_args()

    print("| dim | points | scipy radius | scipy time | quorvell time | time ratio | scipy lowest rho | "
          "quorvell lowest rho |")
    print("|---|---|---|---|---|---|---|---|")
    for dim in arguments.dims:
        constant = density_constant(dim, arguments.seed)
        for count in arguments.counts:
            radius = 0.97 * (constant / count) ** (1 / dim)
            while True:
                engine = qmc.PoissonDisk(dim, radius=radius, seed=arguments.seed)
                started = time.perf_counter()
                theirs = engine.random(count)
                scipy_time = time.perf_counter() - started
                if len(theirs) == count:
                    break
                radius *= 0.97
            # quorvell takes milliseconds: the median of five runs.
            times = []
            for _ in range(5):
                started = time.perf_counter()
                ours = quorvell.generate(count, dim, arguments.seed)
                times.append(time.perf_counter() - started)
            ours_time = sorted(times)[2]
            their_rho = quorvell.prefix_quality(theirs)["lowest_rho"]
            our_rho = quorvell.prefix_quality(ours)["lowest_rho"]
            print(f"| {dim} | {count} | {radius:.5g} | {scipy_time:.3f} s | {ours_time * 1e3:.2f} ms | "
                  f"{scipy_time / ours_time:.0f} | {their_rho:.3f} | {our_rho:.3f} |", flush=True)


if __name__ == "__main__":
    main()
