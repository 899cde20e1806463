"""Progressive Poisson-disc point sets as NumPy arrays, reproducible from a seed.

    >>> import quorvell
    >>> points = quorvell.generate(256, dim=2, seed=7)   # float32, shape (256, 2)
    >>> preview = points[:16]                            # every prefix is evenly spread

The sets are those of the C++ library and of the command line
`quorvell <dim> <count> ...`, bit for bit. See help(quorvell.generate).
"""

from ._quorvell import __version__, find_seed, generate, last_seed, max_count, prefix_quality, random_seed

__all__ = ["__version__", "find_seed", "generate", "last_seed", "max_count", "prefix_quality", "random_seed"]
