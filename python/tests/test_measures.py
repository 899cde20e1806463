"""The measures on arrays: the prefix quality against a direct computation and
the kit's report, and the seed of a list."""

import os
import subprocess

import numpy as np
import pytest

import quorvell


def brute_force_smallest(points):
    """The smallest pairwise distance among points of shape (n, d), by every pair."""
    differences = points[:, None, :] - points[None, :, :]
    distances = np.sqrt((differences**2).sum(axis=2))
    np.fill_diagonal(distances, np.inf)
    return distances.min(), distances.min(axis=1).mean()


def max_spread(dim, n):
    return {1: 1 / (n - 1), 2: np.sqrt(2 / (np.sqrt(3) * n)), 3: np.cbrt(np.sqrt(2) / n)}[dim]


@pytest.mark.parametrize("dim", [1, 2, 3])
def test_rows_equal_a_direct_computation(dim):
    points = quorvell.generate(600, dim, seed=12).reshape(600, dim).astype(np.float64)
    quality = quorvell.prefix_quality(points)
    rows = quality["rows"]
    assert rows.dtype.names == ("n", "smallest_distance", "rho", "mean_nearest_distance")
    assert list(rows["n"]) == [2, 4, 8, 16, 32, 64, 128, 256, 512, 600]
    for row in rows:
        smallest, mean_nearest = brute_force_smallest(points[:row["n"]])
        assert row["smallest_distance"] == pytest.approx(smallest, rel=1e-12)
        assert row["mean_nearest_distance"] == pytest.approx(mean_nearest, rel=1e-12)
        assert row["rho"] == pytest.approx(smallest / max_spread(dim, row["n"]), rel=1e-12)
    # The steps: where the smallest distance of the prefix drops.
    smallest = [brute_force_smallest(points[:n])[0] for n in range(2, 601)]
    drops = [n for n in range(3, 601) if smallest[n - 2] < smallest[n - 3]]
    assert list(quality["steps"]["n"]) == [2] + drops
    rhos = [smallest[n - 2] / max_spread(dim, n) for n in range(16, 601)]
    assert quality["lowest_rho"] == pytest.approx(min(rhos), rel=1e-12)
    assert quality["lowest_rho_at"] == 16 + int(np.argmin(rhos))


def test_the_lowest_rho_is_the_reports():
    # quorvell-kit report of the same points prints the same lowest rho.
    kit = os.environ.get("QUORVELL_KIT_EXECUTABLE")
    if not kit:
        pytest.skip("quorvell-kit is not built")
    points = quorvell.generate(1024, 2, seed=7)
    # The program has its own sanitizer runtime, if any: not the interpreter's.
    environment = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    report = subprocess.run([kit, "report", "-"], input="\n".join(f"{x!r} {y!r}" for x, y in points.tolist()),
                            capture_output=True, text=True, check=True, env=environment).stdout
    line = next(line for line in report.splitlines() if line.startswith("# lowest rho"))
    quality = quorvell.prefix_quality(points)
    assert line == f"# lowest rho over n >= 16: {quality['lowest_rho']:.6g} at n = {quality['lowest_rho_at']}"


def test_few_points():
    assert quorvell.prefix_quality(np.zeros((0, 2)))["rows"].size == 0
    quality = quorvell.prefix_quality([[0.25, 0.5], [0.75, 0.5]])
    assert quality["rows"].tolist() == [(2, 0.5, 0.5 / np.sqrt(2 / (np.sqrt(3) * 2)), 0.5)]
    assert quality["lowest_rho"] is None and quality["lowest_rho_at"] is None


@pytest.mark.parametrize("dim, seed", [(1, 5), (2, 2794744), (3, 123456789), (2, 2**31 - 1)])
def test_find_seed_of_a_generated_set(dim, seed):
    assert quorvell.find_seed(quorvell.generate(300, dim, seed)) == seed
    # Printed with six significant digits and read back.
    printed = np.array([float(f"{value:.6g}") for value in quorvell.generate(300, dim, seed).ravel()])
    assert quorvell.find_seed(printed.reshape(-1, dim) if dim > 1 else printed) == seed


def test_find_seed_of_no_set_and_of_too_short_a_list():
    points = quorvell.generate(100, 2, seed=9)
    points[50] = points[49]
    assert quorvell.find_seed(points) is None
    assert quorvell.find_seed(np.array([[0.3, 0.7]])) is None
    with pytest.raises(ValueError, match=r"^\d+ seeds produce these 1 points; more of the set would tell them apart: "):
        quorvell.find_seed(quorvell.generate(1, 1, seed=4))


@pytest.mark.parametrize("function", [quorvell.prefix_quality, quorvell.find_seed])
@pytest.mark.parametrize("points, message", [
    (np.zeros((3, 4)), r"^points must have shape \(n,\) or \(n, d\) with d 1, 2 or 3, not \(3, 4\)$"),
    (np.zeros((2, 2, 2)), r"^points must have shape \(n,\) or \(n, d\) with d 1, 2 or 3, not \(2, 2, 2\)$"),
    (np.array([[0.5, np.nan]]), r"^points must be finite, not nan$"),
    (np.array(["a", "b"]), r"^points must be an array of numbers"),
])
def test_measures_name_a_bad_array(function, points, message):
    with pytest.raises(ValueError, match=message):
        function(points)


def shape_distances(points, shape):
    """Every pairwise distance of a shaped set in the shape's own distance."""
    if shape == "cosine-hemisphere":
        points = points[:, :2]
    differences = np.abs(points[:, None, :] - points[None, :, :])
    if shape == "periodic":
        differences = np.minimum(differences, 1 - differences)
    distances = np.sqrt((differences**2).sum(axis=2))
    np.fill_diagonal(distances, np.inf)
    return distances


# (shape, dim, extent, measure, dimension of the measure): the measures the
# shapes are judged by, written out here from their geometry.
SHAPE_MEASURES = [
    ("disc", 2, None, np.pi, 2),
    ("box", 2, [2.0, 0.5], 1.0, 2),
    ("box", 3, [4.0, 1.0, 1.0], 4.0, 3),
    ("ball", 3, None, 4 * np.pi / 3, 3),
    ("sphere", 3, None, 4 * np.pi, 2),
    ("hemisphere", 3, None, 2 * np.pi, 2),
    ("cosine-hemisphere", 3, None, np.pi, 2),
    ("periodic", 2, None, 1.0, 2),
    ("periodic", 3, None, 1.0, 3),
]


@pytest.mark.parametrize("shape, dim, extent, measure, measure_dim", SHAPE_MEASURES)
def test_a_shaped_set_is_judged_in_its_own_distance_and_measure(shape, dim, extent, measure, measure_dim):
    points = quorvell.generate(400, dim, seed=31, shape=shape, extent=extent).astype(np.float64)
    quality = quorvell.prefix_quality(points, shape=shape, extent=extent)
    distances = shape_distances(points, shape)
    for row in quality["rows"]:
        n = row["n"]
        smallest = distances[:n, :n].min()
        if measure_dim == 2:
            spread = np.sqrt(2 * measure / (np.sqrt(3) * n))
        else:
            spread = np.cbrt(np.sqrt(2) * measure / n)
        assert row["smallest_distance"] == pytest.approx(smallest, rel=1e-12)
        assert row["rho"] == pytest.approx(smallest / spread, rel=1e-12)


@pytest.mark.parametrize("shape, dim, extent", [(s, d, e) for s, d, e, _, _ in SHAPE_MEASURES])
def test_find_seed_of_a_shaped_set(shape, dim, extent):
    seed = 2794744
    points = quorvell.generate(200, dim, seed, shape=shape, extent=extent)
    assert quorvell.find_seed(points, shape=shape, extent=extent) == seed
    printed = np.array([float(f"{value:.6g}") for value in points.ravel()]).reshape(points.shape)
    assert quorvell.find_seed(printed, shape=shape, extent=extent) == seed
    maximal = quorvell.generate(200, dim, seed, shape=shape, extent=extent, progression="maximal")
    assert quorvell.find_seed(maximal, shape=shape, extent=extent) == seed
    # The same points are no set of the cube's.
    if shape != "periodic" and shape != "box":
        assert quorvell.find_seed(np.clip(points, 0, 1)) is None


@pytest.mark.parametrize("call", [quorvell.prefix_quality, quorvell.find_seed])
def test_points_outside_their_shape_are_refused(call):
    with pytest.raises(ValueError, match=r"points\[1\]: .*outside"):
        call(np.array([[0.0, 0.0], [0.9, 0.9]]), shape="disc")
    with pytest.raises(ValueError, match="shape exists in dimension"):
        call(np.zeros((3, 3)), shape="disc")
    with pytest.raises(ValueError, match="unknown shape"):
        call(np.zeros((3, 2)), shape="square")
