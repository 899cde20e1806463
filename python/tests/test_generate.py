"""generate(): the same sets as the C++ library and the command line, the
prefix property, the array it returns or fills, and the seed."""

import threading

import numpy as np
import pytest

import quorvell
from conftest import LATTICE_MAX, command_line_text, lattice_indices, library_points

# Seeds: small ones, a large one, one with bit 31 set, the largest.
SEEDS = [0, 7, 2794744, 123456789, 2**31 + 7, 2**32 - 1]
# Long enough to pass through several minimum distances and progress calls.
COUNTS = {1: 32768, 2: 70000, 3: 70000}


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("dim", [1, 2, 3])
def test_equals_the_cpp_library_bit_for_bit(dim, seed):
    points = quorvell.generate(COUNTS[dim], dim, seed)
    expected = library_points(dim, COUNTS[dim], seed)
    assert points.shape == expected.shape
    assert points.tobytes() == expected.tobytes()


# The dimensions where each shape exists.
SHAPE_DIMENSIONS = {"cube": (1, 2, 3), "box": (2, 3), "disc": (2,), "ball": (3,), "sphere": (3,),
                    "hemisphere": (3,), "cosine-hemisphere": (3,), "periodic": (1, 2, 3)}
SHAPE_CASES = [(shape, dim) for shape, dims in SHAPE_DIMENSIONS.items() for dim in dims]


def test_each_shape_exists_in_its_dimensions_only():
    for shape, dims in SHAPE_DIMENSIONS.items():
        for dim in set((1, 2, 3)) - set(dims):
            with pytest.raises(ValueError, match=f"^the {shape} shape exists in dimension"):
                quorvell.max_count(dim, shape=shape)


@pytest.mark.parametrize("seed", [3, 2**31 + 40])
@pytest.mark.parametrize("shape, dim", SHAPE_CASES)
def test_each_shape_equals_the_cpp_library_bit_for_bit(shape, dim, seed):
    count = 20000
    extent = (2.5, 0.75, 1.25)[:dim] if shape == "box" else None
    points = quorvell.generate(count, dim, seed, shape=shape, extent=extent)
    expected = library_points(dim, count, seed, shape=shape, extent=extent or ())
    assert points.tobytes() == expected.tobytes()
    assert quorvell.max_count(dim, shape=shape, extent=extent) >= count


@pytest.mark.parametrize("seed", [3, 2**31 + 40])
@pytest.mark.parametrize("dim", [1, 2, 3])
def test_the_maximal_progression_equals_the_cpp_library_bit_for_bit(dim, seed):
    count = 20000 if dim > 1 else 5000
    points = quorvell.generate(count, dim, seed, progression="maximal")
    assert points.tobytes() == library_points(dim, count, seed, progression="maximal").tobytes()
    assert not np.array_equal(points, quorvell.generate(count, dim, seed))
    np.testing.assert_array_equal(quorvell.generate(count, dim, seed, progression="classic"),
                                  quorvell.generate(count, dim, seed))


@pytest.mark.parametrize("shape, dim", SHAPE_CASES)
def test_the_maximal_progression_takes_every_shape(shape, dim):
    count = 2000
    extent = (2.5, 0.75, 1.25)[:dim] if shape == "box" else None
    points = quorvell.generate(count, dim, 12, shape=shape, extent=extent, progression="maximal")
    expected = library_points(dim, count, 12, shape=shape, extent=extent or (), progression="maximal")
    assert points.tobytes() == expected.tobytes()
    assert not np.array_equal(points, quorvell.generate(count, dim, 12, shape=shape, extent=extent))
    if shape == "disc":
        assert np.all(np.sum(points.astype(np.float64) ** 2, axis=1) < 1.0)
    if shape == "cosine-hemisphere":
        np.testing.assert_array_equal(points[:, :2],
                                      quorvell.generate(count, 2, 12, shape="disc", progression="maximal"))


def test_shapes_that_are_another_shapes_set():
    # A box of edge 1 is the cube; the cosine-weighted hemisphere lifts the disc.
    np.testing.assert_array_equal(quorvell.generate(5000, 3, 6, shape="box", extent=(1, 1, 1)),
                                  quorvell.generate(5000, 3, 6))
    np.testing.assert_array_equal(quorvell.generate(5000, 2, 6, shape="box"), quorvell.generate(5000, 2, 6))
    np.testing.assert_array_equal(quorvell.generate(5000, 3, 6, shape="cosine-hemisphere")[:, :2],
                                  quorvell.generate(5000, 2, 6, shape="disc"))


def test_max_count_of_the_round_shapes():
    assert [quorvell.max_count(2, shape="disc"), quorvell.max_count(3, shape="ball"),
            quorvell.max_count(3, shape="sphere"), quorvell.max_count(3, shape="hemisphere"),
            quorvell.max_count(3, shape="cosine-hemisphere")] == [740505807, 1124316138, 2**29, 2**28, 740505807]


@pytest.mark.parametrize("seed", [1, 99, 2794744, 3000000000])
@pytest.mark.parametrize("dim", [1, 2, 3])
def test_equals_the_command_line_under_a_fixed_clock(dim, seed):
    count = 3000
    points = quorvell.generate(count, dim, seed).reshape(count, dim)
    printed = np.array([line.split(" ") for line in command_line_text(dim, count, seed).splitlines()],
                       dtype=np.float64)
    assert printed.shape == (count, dim)
    # Six significant digits name the lattice value; the points are exactly
    # those values, rounded to float32.
    np.testing.assert_array_equal(lattice_indices(printed), lattice_indices(points))
    np.testing.assert_array_equal(points, (lattice_indices(points) / LATTICE_MAX).astype(np.float32))


@pytest.mark.parametrize("dim", [1, 2, 3])
def test_every_prefix_is_the_set_of_its_own_count(dim):
    full = quorvell.generate(COUNTS[dim], dim, seed=31)
    for count in [0, 1, 2, 3, 17, 1000, 65536, 65537, COUNTS[dim] - 1]:
        if count <= COUNTS[dim]:
            np.testing.assert_array_equal(quorvell.generate(count, dim, seed=31), full[:count])


@pytest.mark.parametrize("dim, shape", [(1, (5,)), (2, (5, 2)), (3, (5, 3))])
def test_returns_a_new_c_contiguous_float32_array(dim, shape):
    points = quorvell.generate(5, dim, seed=1)
    assert points.dtype == np.float32
    assert points.shape == shape
    assert points.flags.c_contiguous and points.flags.owndata and points.flags.writeable
    assert ((points >= 0) & (points <= 1)).all()


@pytest.mark.parametrize("dim", [1, 2, 3])
def test_zero_points_is_an_empty_array(dim):
    assert quorvell.generate(0, dim, seed=1).shape == ((0,) if dim == 1 else (0, dim))


@pytest.mark.parametrize("dim", [1, 2, 3])
def test_out_is_filled_in_place_and_returned(dim):
    # A C-contiguous view into the middle of a larger buffer: the points
    # land in it, nothing around it changes.
    count = 3000
    buffer = np.full((count + 10) * dim, -1.0, dtype=np.float32)
    out = buffer[5 * dim:(count + 5) * dim]
    if dim > 1:
        out = out.reshape(count, dim)
    result = quorvell.generate(count, dim, seed=4, out=out)
    assert result is out
    np.testing.assert_array_equal(out, quorvell.generate(count, dim, seed=4))
    assert (buffer[:5 * dim] == -1).all() and (buffer[(count + 5) * dim:] == -1).all()


def test_arguments_by_keyword_and_as_numpy_integers():
    expected = quorvell.generate(100, 3, 5)
    np.testing.assert_array_equal(quorvell.generate(count=np.int64(100), dim=np.uint8(3), seed=np.uint32(5)),
                                  expected)


def test_seeds_that_differ_in_bit_31_give_the_same_set():
    np.testing.assert_array_equal(quorvell.generate(500, seed=12345), quorvell.generate(500, seed=12345 + 2**31))
    assert not np.array_equal(quorvell.generate(500, seed=12345), quorvell.generate(500, seed=12346))


def test_without_a_seed_the_drawn_one_is_readable_afterwards():
    points = quorvell.generate(2000)
    seed = quorvell.last_seed()
    assert 0 <= seed < 2**31
    np.testing.assert_array_equal(quorvell.generate(2000, seed=seed), points)
    # Another call draws another seed (a clash has odds of 2^-31).
    quorvell.generate(10)
    assert quorvell.last_seed() != seed
    assert 0 <= quorvell.random_seed() < 2**31


def test_last_seed_belongs_to_the_calling_thread():
    quorvell.generate(10, seed=111)
    seen = []

    def other():
        seen.append(quorvell.last_seed())
        quorvell.generate(10, seed=222)
        seen.append(quorvell.last_seed())

    thread = threading.Thread(target=other)
    thread.start()
    thread.join()
    assert seen == [None, 222]
    assert quorvell.last_seed() == 111


def test_max_count_of_each_dimension():
    assert [quorvell.max_count(dim) for dim in (1, 2, 3)] == [32768, 942899200, 2147483647]
    assert quorvell.generate(32768, 1, seed=3).size == 32768


def test_progress_is_told_of_each_stretch_of_points():
    done = []
    quorvell.generate(200000, 2, seed=8, progress=done.append)
    assert done == [65536, 131072, 196608]
