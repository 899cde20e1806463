// prefix_quality() and find_seed(): NumPy arrays into the point lists of
// quorvell-kit's measures (the target quorvell_kit_measure), their results
// into NumPy arrays and Python values.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.h"
#include "kit/prefix_quality.h"
#include "kit/maximal_shape_seed.h"
#include "kit/seed_search.h"
#include "kit/shape_measure.h"
#include "kit/shape_seed.h"

namespace py = pybind11;

namespace quorvell::python {
namespace {

// The points of an array of shape (n,) (dimension 1) or (n, d) with d 1, 2
// or 3, of any real dtype, as a point list of doubles.
kit::PointList PointListArgument(py::handle points)
{
    // The cast converts integers and other real dtypes to double and lays the data out
    // contiguously in row-major order, which the flat copy further down relies on. ensure() gives
    // an empty handle instead of throwing, with the Python error cleared, so this function raises
    // its own.
    const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(points);
    if (!array) {
        throw py::value_error("points must be an array of numbers, not " +
                              std::string(py::str(py::type::handle_of(points).attr("__name__"))));
    }
    kit::PointList list;
    // Shapes (n,) and (n, 1) end as the same list: dimension 1 and n coordinates.
    if (array.ndim() == 1) {
        list.dimension = 1;
    } else if (array.ndim() == 2 && array.shape(1) >= 1 && array.shape(1) <= 3) {
        list.dimension = static_cast<int>(array.shape(1));
    } else {
        std::string shape;
        // Spells out the rejected shape for the message: an array of shape (5, 4) yields "5, 4",
        // and a scalar, having no axes, yields nothing between the parentheses.
        for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
            shape += (axis > 0 ? ", " : "") + std::to_string(array.shape(axis));
        }
        throw py::value_error("points must have shape (n,) or (n, d) with d 1, 2 or 3, not (" + shape +
                              (array.ndim() == 1 ? ",)" : ")"));
    }
    // Copies the values, so the list stays valid without the Python array. Point i takes the
    // `dimension` values from i * dimension on: in 2-D, point 3 is at 6 and 7. An array with no
    // points passes as an empty list.
    list.coordinates.assign(array.data(), array.data() + array.size());
    // Checked after the conversion, so a value that became infinite on its way to double is
    // refused as well.
    for (const double value : list.coordinates) {
        if (!std::isfinite(value)) {
            throw py::value_error("points must be finite, not " + std::to_string(value));
        }
    }
    return list;
}

// A structured dtype of named float64 fields after an int64 field `n`,
// packed as the records below lay them out.
py::dtype RecordType(const std::vector<const char*>& doubleFields)
{
    // Builds NumPy's names, formats, offsets and item size by hand, with 8 bytes for each field.
    // For {"distance"} the offsets are 0 and 8 and the item size is 8 * (1 + 1) = 16.
    py::list names;
    py::list formats;
    py::list offsets;
    names.append("n");
    formats.append(py::dtype::of<int64_t>());
    offsets.append(0);
    for (std::size_t i = 0; i < doubleFields.size(); ++i) {
        names.append(doubleFields[i]);
        formats.append(py::dtype::of<double>());
        offsets.append(8 * (i + 1));
    }
    return py::dtype(names, formats, offsets, static_cast<py::ssize_t>(8 * (doubleFields.size() + 1)));
}

// One item of the 'rows' array, written straight into NumPy's memory. The order of the members
// must match the names given to RecordType in PrefixQualityOf, or values would appear under the
// wrong field.
struct RowRecord {
    int64_t n;
    double smallestDistance;
    double rho;
    double meanNearestDistance;
};

// One item of the 'steps' array, bound to its field names in the same way as RowRecord.
struct StepRecord {
    int64_t n;
    double distance;
};

// The shape named by `shape` and `extent` for the points' dimension; every
// point must lie in it (the error of six significant digits allowed).
Shape PointsShape(const kit::PointList& list, py::handle shape, py::handle extent)
{
    // Only the shape of these options is used; they are the form in which ShapeArguments hands
    // back what it parsed.
    GenerateOptions options;
    ShapeArguments(shape, extent, list.dimension, options);
    // Cube points skip the containment test, so coordinates outside the unit interval, square or
    // cube get through here. For the other shapes the error names the index and reason that
    // FindPointOutside reports.
    if (options.shape.kind != ShapeKind::Cube) {
        if (const std::optional<kit::PointOutside> outside = kit::FindPointOutside(options.shape, list); outside) {
            throw py::value_error("points[" + std::to_string(outside->index) + "]: " + outside->reason);
        }
    }
    return options.shape;
}

// Runs in three stages: Python arguments become C++ values, the measure runs on those without the
// interpreter lock, and the results are copied into new NumPy arrays. The first and last stages
// touch Python objects and must hold the lock.
py::dict PrefixQualityOf(py::handle points, py::handle shapeName, py::handle extent)
{
    // The measure may reorder the list's memory: it is this call's own copy
    // (the cosine-weighted hemisphere's is its points' (x, y)).
    kit::PointList list = PointListArgument(points);
    const Shape shape = PointsShape(list, shapeName, extent);
    kit::PrefixQuality quality;
    {
        // Lets other Python threads run during the measure. Nothing in this block may touch a
        // Python object or raise a Python error; `quality` is declared outside so that it outlives
        // the block.
        py::gil_scoped_release unlocked;
        if (shape.kind == ShapeKind::Cube) {
            quality = kit::MeasurePrefixQuality(list);
        } else {
            // The measure gets this converted list in place of `list`, together with the space
            // that tells it how to judge distances in the shape.
            kit::PointList measured = kit::MeasuredPoints(shape, list);
            quality = kit::MeasurePrefixQuality(measured, kit::ShapeMeasureSpace(shape, list.dimension));
        }
    }
    // Running out of memory comes back as a flag, and the Python error is set only here, where the
    // lock is held again. error_already_set then carries the pending MemoryError through pybind11
    // to the caller.
    if (quality.outOfMemory) {
        PyErr_SetString(PyExc_MemoryError,
                        ("not enough memory to measure " + std::to_string(kit::PointCount(list)) + " points").c_str());
        throw py::error_already_set();
    }
    // These sizes must equal the item sizes RecordType computes, 8 * (3 + 1) = 32 and 8 * (1 + 1)
    // = 16. A member added to a record without its field name would otherwise shift each item
    // after the first.
    static_assert(sizeof(RowRecord) == 32 && sizeof(StepRecord) == 16);
    py::array rows(RecordType({"smallest_distance", "rho", "mean_nearest_distance"}),
                   std::vector<py::ssize_t>{static_cast<py::ssize_t>(quality.rows.size())});
    // The new array is contiguous, so stepping a record pointer visits its items in order; the
    // loop writes exactly as many as the array was sized for.
    auto* row = static_cast<RowRecord*>(rows.mutable_data());
    for (const kit::PrefixRow& measured : quality.rows) {
        *row++ = {static_cast<int64_t>(measured.n), measured.smallestDistance, measured.rho,
                  measured.meanNearestDistance};
    }
    py::array steps(RecordType({"distance"}),
                    std::vector<py::ssize_t>{static_cast<py::ssize_t>(quality.steps.size())});
    auto* step = static_cast<StepRecord*>(steps.mutable_data());
    for (const kit::DistanceStep& measured : quality.steps) {
        *step++ = {static_cast<int64_t>(measured.n), measured.distance};
    }
    py::dict result;
    result["rows"] = rows;
    result["steps"] = steps;
    // Both lowest values depend on the same flag, so they are either both numbers or both None.
    result["lowest_rho"] = quality.hasLowestRho ? py::object(py::float_(quality.lowestRho)) : py::none();
    result["lowest_rho_at"] =
        quality.hasLowestRho ? py::object(py::int_(static_cast<int64_t>(quality.lowestRhoAt))) : py::none();
    return result;
}

// The seed of a list of a shape other than the cube, of either progression:
// each classic run counted once, by its smallest seed.
std::optional<uint32_t> ShapeSeedOf(const kit::PointList& list, const Shape& shape)
{
    // Filled inside the unlocked block and read after it, because the errors below need the
    // interpreter lock.
    kit::ShapeSeedSearch search;
    {
        py::gil_scoped_release unlocked;
        search = kit::FindShapeSeeds(list, shape);
        // No classic run: the seeds of the Maximal runs.
        if (!search.outOfMemory && search.runs.empty()) {
            // Tried only after a classic search that finished and found nothing, so a classic
            // match hides any Maximal ones. Its result replaces the fields of `search`, and the
            // checks below then serve both searches.
            const kit::MaximalShapeSeedSearch maximal = kit::FindMaximalShapeSeeds(list, shape);
            search.runs = maximal.seeds;
            search.outOfMemory = maximal.outOfMemory;
        }
    }
    if (search.outOfMemory) {
        PyErr_SetString(PyExc_MemoryError, "not enough memory to check the seeds of these points");
        throw py::error_already_set();
    }
    // Several matching seeds are an error, not a choice of the first. The message lists at most
    // eight: with 10 runs it shows eight and then ", ...", with exactly eight it shows them all.
    if (search.runs.size() > 1) {
        std::string seeds;
        for (std::size_t i = 0; i < search.runs.size() && i < 8; ++i) {
            seeds += (i == 0 ? "" : ", ") + std::to_string(search.runs[i]);
        }
        throw py::value_error(std::to_string(search.runs.size()) + " seeds produce these " +
                              std::to_string(kit::PointCount(list)) +
                              " points; more of the set would tell them apart: " + seeds +
                              (search.runs.size() > 8 ? ", ..." : ""));
    }
    if (search.runs.empty()) {
        return std::nullopt;
    }
    return search.runs.front();
}

// Converts and checks the points, then takes the cube's own search or hands over to ShapeSeedOf.
// Both paths end alike: MemoryError, ValueError for several seeds, an empty optional for none, or
// the single seed.
std::optional<uint32_t> SeedOf(py::handle points, py::handle shapeName, py::handle extent)
{
    const kit::PointList list = PointListArgument(points);
    const Shape shape = PointsShape(list, shapeName, extent);
    if (shape.kind != ShapeKind::Cube) {
        return ShapeSeedOf(list, shape);
    }
    const kit::TableRange unit[] = {kit::TableRange::Unit};
    kit::SeedSearch search;
    {
        py::gil_scoped_release unlocked;
        search = kit::FindSeeds(list, unit);
    }
    // Checked before the count, since a search that ran out of memory left at least one seed
    // unchecked and its count cannot be relied on.
    if (search.outOfMemory) {
        PyErr_SetString(PyExc_MemoryError, ("not enough memory to check the run of seed " +
                                            std::to_string(search.uncheckedSeed) + " against the points")
                                               .c_str());
        throw py::error_already_set();
    }
    // `count` is the total while `first` may hold fewer matches, so the ellipsis appears only when
    // some seeds are left out of the list.
    if (search.count > 1) {
        std::string seeds;
        for (const kit::SeedMatch& match : search.first) {
            seeds += (seeds.empty() ? "" : ", ") + std::to_string(match.seed);
        }
        throw py::value_error(std::to_string(search.count) + " seeds produce these " +
                              std::to_string(kit::PointCount(list)) +
                              " points; more of the set would tell them apart: " + seeds +
                              (search.count > search.first.size() ? ", ..." : ""));
    }
    if (search.count == 0) {
        return std::nullopt;
    }
    // The count is exactly 1 here, so the first match is the answer.
    return search.first.front().seed;
}

}  // namespace

// Called from the module's initialisation. The docstrings open with a signature line of their own
// because the module turns off the ones pybind11 would generate; a changed parameter or default
// must be changed in both places.
void BindMeasures(py::module_& module)
{
    module.def("prefix_quality", &PrefixQualityOf, py::arg("points"), py::kw_only(), py::arg("shape") = "cube",
               py::arg("extent") = py::none(),
               R"(prefix_quality(points, *, shape='cube', extent=None)

How evenly every prefix of a point list is spread: the measures of
`quorvell-kit report`.

rho(n) is the smallest distance among the first n points over the largest
that n points can have, roughly, in the unit interval, square or cube
(1 / (n - 1) in 1-D, the hexagonal packing's sqrt(2 / (sqrt(3) n)) in 2-D,
(sqrt(2) / n)^(1/3) in 3-D): near 1 for an evenly spread prefix, near 0 for
clumps. A set of another shape is judged in that shape's own distance and
measure, as generate() makes it: the disc's area pi, the sphere's surface
4 pi with chord distances, the cosine-weighted hemisphere by its points'
(x, y) in the disc below them, the periodic shape across its joins.

Parameters
----------
points : array_like
    The points in order: shape (n,) in 1-D, or (n, d) with d 1, 2 or 3; any
    real dtype; finite.
shape : str, optional
    The shape the points fill, a name as generate() takes it; 'cube' (the
    default) measures any points in the unit interval, square or cube.
extent : sequence of float, optional
    The box's edge lengths, one per dimension (shape 'box' only).

Returns
-------
dict
    'rows': a structured array with fields n (int64; 2, 4, 8, ... below the
    count, then the count), smallest_distance, rho and mean_nearest_distance
    (the mean distance from each point to its nearest other), float64;
    'steps': a structured array of every drop of the smallest distance,
    fields n (from that n on) and distance;
    'lowest_rho' and 'lowest_rho_at': the lowest rho over n >= 16 and the
    first n where it occurs, or None for fewer than 16 points.

Raises
------
ValueError
    points not of shape (n,) or (n, d) with d 1, 2 or 3, or not finite; an
    unknown shape, or one not of the points' dimension; a point outside the
    shape (the message names it).
MemoryError
    The measure's memory (16 bytes a point) cannot be allocated.
)");

    // pybind11/stl.h converts the returned optional: a seed becomes a Python int, an empty
    // optional None.
    module.def("find_seed", &SeedOf, py::arg("points"), py::kw_only(), py::arg("shape") = "cube",
               py::arg("extent") = py::none(),
               R"(find_seed(points, *, shape='cube', extent=None)

The seed whose set begins with the points, as `quorvell-kit seed` finds it.

The points are those of generate() in the shape given, of either progression,
or their first ones, or their values printed with six significant digits and
read back. In the
cube each coordinate is taken as its nearest value k / 32767; in the other
shapes the first point gives back the draws that made it, and each seed it
leaves is checked by generating the points again. Seeds that differ only by
draws the shape made again (outside the disc, say) make the same set: it is
counted once, by its smallest seed.

Parameters
----------
points : array_like
    The points in order: shape (n,) in 1-D, or (n, d) with d 1, 2 or 3.
shape : str, optional
    The shape of the set, as generate() takes it ('cube' by default).
extent : sequence of float, optional
    The box's edge lengths, one per dimension (shape 'box' only).

Returns
-------
int or None
    The seed below 2**31 that produces the points, or None when no seed
    does.

Raises
------
ValueError
    points not of shape (n,) or (n, d) with d 1, 2 or 3, or not finite; an
    unknown shape, or one not of the points' dimension; a point outside the
    shape; or the points too few to tell one seed from others (the message
    lists them).
MemoryError
    A run to check against the points cannot be allocated.
)");
}

}  // namespace quorvell::python
