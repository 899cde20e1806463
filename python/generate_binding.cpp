// generate(), max_count(), random_seed() and last_seed(): the arguments are
// checked and converted, the interpreter's lock is released around the
// library's Generate, and a Status becomes Python's own exception.
#include <sys/random.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/pybind11.h>

#include <quorvell/quorvell.h>

#include "bindings.h"

namespace py = pybind11;

namespace quorvell::python {
namespace {

// The seed of the calling thread's latest generate(), for last_seed().
thread_local std::optional<uint32_t> latestSeed;

// An integer argument: a Python int, a NumPy integer or anything else with
// __index__ (a float is a TypeError, as for range()). Values beyond 64 bits
// are clamped, which every check below still rejects.
int64_t IntegerArgument(py::handle value, const char* name)
{
    // PyNumber_Index returns a new reference, which the steal takes over. Null means that the
    // value gave no index, and the TypeError then names its type.
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) {
        throw py::type_error(std::string(name) + " must be an integer, not " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    }
    int overflow = 0;
    // An int that does not fit raises nothing here but sets overflow to 1 or -1, so 2**70 becomes
    // INT64_MAX and -2**70 becomes INT64_MIN.
    const long long result = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0) {
        return overflow > 0 ? INT64_MAX : INT64_MIN;
    }
    return result;
}

// Later code relies on this range: GenerateInto takes whatever is neither 1 nor 2 as three
// dimensions, and ShapeArguments stores one extent per dimension.
int DimensionArgument(py::handle value)
{
    const int64_t dimension = IntegerArgument(value, "dim");
    if (dimension < 1 || dimension > 3) {
        throw py::value_error("dim must be 1, 2 or 3, not " + std::to_string(dimension));
    }
    return static_cast<int>(dimension);
}

// Every name that ShapeName gives, in the order of ShapeKind, for messages.
std::string ShapeNames()
{
    std::string names;
    // The loop has no bound of its own: it ends at the first value whose name does not parse back
    // to the same kind. The kinds must therefore be numbered from 0 without gaps, and a new one is
    // listed once both library functions know it.
    for (int value = 0;; ++value) {
        const auto kind = static_cast<ShapeKind>(value);
        const char* name = ShapeName(kind);
        if (ParseShapeName(name) != kind) {
            return names;
        }
        names += (value > 0 ? ", " : "") + std::string(name);
    }
}

// The dimensions where the options' shape exists, as text: "2", "2 and 3".
std::string DimensionsOf(const GenerateOptions& options)
{
    std::string dimensions;
    for (int dimension = 1; dimension <= 3; ++dimension) {
        // A count of 0 marks a dimension that the options do not fit, so the answer comes from the
        // library and no table of shapes is kept here.
        if (MaxCount(dimension, options) > 0) {
            dimensions += (dimensions.empty() ? "" : ", ") + std::to_string(dimension);
        }
    }
    // Only the last separator is replaced: "1, 2, 3" becomes "1, 2 and 3", while a lone "2" has no
    // separator and is returned unchanged.
    const std::size_t last = dimensions.rfind(", ");
    return last == std::string::npos ? dimensions : dimensions.replace(last, 2, " and ");
}

// Every name that ProgressionName gives, in the order of Progression.
std::string ProgressionNames()
{
    std::string names;
    // Ends as the loop in ShapeNames does, so the values of Progression must also run from 0
    // without gaps.
    for (int value = 0;; ++value) {
        const auto progression = static_cast<Progression>(value);
        const char* name = ProgressionName(progression);
        if (ParseProgressionName(name) != progression) {
            return names;
        }
        names += (value > 0 ? ", " : "") + std::string(name);
    }
}

// Checks the name alone. Whether the progression takes the chosen shape is settled in
// GeneratePoints, once both are in the options.
void ProgressionArgument(py::handle progression, GenerateOptions& options)
{
    if (!py::isinstance<py::str>(progression)) {
        throw py::type_error("progression must be a str, not " +
                             std::string(py::str(py::type::handle_of(progression).attr("__name__"))));
    }
    const std::optional<Progression> parsed = ParseProgressionName(progression.cast<std::string>());
    if (!parsed) {
        // The repr keeps the quotes, so an empty name or a stray space can be seen in the message.
        throw py::value_error("unknown progression " + std::string(py::repr(progression)) +
                              "; the progressions are " + ProgressionNames());
    }
    options.progression = *parsed;
}

uint32_t SeedArgument(py::handle value)
{
    const int64_t seed = IntegerArgument(value, "seed");
    // The comparison is made in 64 bits, before the cast: 4294967295 passes and 4294967296 is
    // refused, where a cast first would have wrapped it to 0.
    if (seed < 0 || seed > int64_t{UINT32_MAX}) {
        // The caller's own object is printed, not `seed`, which for 2**70 holds the clamped
        // INT64_MAX.
        throw py::value_error("seed must lie in [0, 2**32), not " + std::string(py::str(value)));
    }
    return static_cast<uint32_t>(seed);
}

// A seed from the system's entropy, below 2^31: bit 31 never changes a set,
// so each set has one such seed (the one that `quorvell-kit seed` finds).
uint32_t DrawRandomSeed()
{
    uint32_t seed = 0;
    // Comparing with the full size catches a short read as well as the -1 of a failure, so a
    // partly filled seed is not used.
    if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
        // No entropy source (a kernel before 3.17): the clock's nanoseconds.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        seed = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec) * 2654435761u;
    }
    // The mask applies to the seed of either source: 0x80000005 becomes 5.
    return seed & 0x7FFFFFFFu;
}

// Writes a shape as Python prints a tuple, "(5,)" for one axis and "(5, 2)" for two, so the
// message matches what `out.shape` shows.
std::string ShapeText(std::span<const py::ssize_t> shape)
{
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(shape[i]);
    }
    return text + (shape.size() == 1 ? ",)" : ")");
}

// The array that receives the points: `out` checked, or a new one. A set of
// dimension 1 is a 1-D array, others are (count, dim).
py::array_t<float> OutputArray(int64_t count, int dimension, py::handle out)
{
    // Five points give {5} in dimension 1 and {5, 3} in dimension 3. The same shape serves to
    // create a new array and to check a given one.
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(count)};
    if (dimension > 1) {
        shape.push_back(dimension);
    }
    if (out.is_none()) {
        // The elements of a new array are uninitialised until the run fills them; GeneratePoints
        // returns the array only when the status is Ok.
        return py::array_t<float>(shape);
    }
    if (!py::isinstance<py::array>(out)) {
        throw py::value_error("out must be a numpy.ndarray, not " +
                              std::string(py::str(py::type::handle_of(out).attr("__name__"))));
    }
    const auto array = py::reinterpret_borrow<py::array>(out);
    // The dtype objects are compared by identity, so a float32 of the other byte order is refused
    // too, whose bytes the run would write the wrong way round.
    if (!array.dtype().is(py::dtype::of<float>())) {
        throw py::value_error("out must have dtype float32, not " + std::string(py::str(array.dtype())));
    }
    const std::span<const py::ssize_t> outShape(array.shape(), static_cast<std::size_t>(array.ndim()));
    // With both ends given, the comparison covers the number of axes as well: for five points of
    // dimension 1, an array of shape (5, 1) does not match (5,).
    if (!std::equal(outShape.begin(), outShape.end(), shape.begin(), shape.end())) {
        throw py::value_error("out must have shape " + ShapeText(shape) + " for " + std::to_string(count) +
                              " points of dimension " + std::to_string(dimension) + ", not " + ShapeText(outShape));
    }
    // The run writes through a plain float pointer and knows nothing of strides. In a view such as
    // a[::2] or a transposed array the points would land in the wrong elements.
    const int flags = py::detail::array_proxy(array.ptr())->flags;
    if ((flags & py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_) == 0) {
        throw py::value_error("out must be C-contiguous");
    }
    // Contiguous does not imply aligned: a float32 view that starts at an odd byte of a buffer has
    // no gaps, but must not be accessed through a float pointer.
    if ((flags & py::detail::npy_api::NPY_ARRAY_ALIGNED_) == 0) {
        throw py::value_error("out must be aligned for float32");
    }
    if (!array.writeable()) {
        throw py::value_error("out must be writeable");
    }
    // This is the same Python object under one more reference, neither converted nor copied, so
    // the points land in the caller's array and generate() returns that very array.
    return py::reinterpret_borrow<py::array_t<float>>(out);
}

// Views a flat run of floats as `count` points, so `data` must have room for `count` times the
// floats of one point. The contiguous (count, dim) layout that OutputArray ensures provides this.
template <typename Point>
Status GenerateInto(uint32_t seed, float* data, std::size_t count, const GenerateOptions& options)
{
    static_assert(sizeof(Point) == sizeof(float) * (sizeof(Point) / sizeof(float)));
    return Generate(seed, std::span<Point>(reinterpret_cast<Point*>(data), count), options);
}

// Turns the dimension known at run time into the element type that selects the library's overload.
// The dimension must already be checked; null data is passed only with a count of 0, which makes
// an empty span.
Status GenerateInto(uint32_t seed, int dimension, float* data, std::size_t count, const GenerateOptions& options)
{
    switch (dimension) {
    case 1:
        return Generate(seed, std::span<float>(data, count), options);
    case 2:
        return GenerateInto<Point2>(seed, data, count, options);
    default:
        return GenerateInto<Point3>(seed, data, count, options);
    }
}

// Between two stretches of points the run takes the interpreter's lock,
// lets Python handle pending signals (Ctrl-C raises KeyboardInterrupt there)
// and calls the caller's progress function. A Python exception from either
// stops the run and stays set, to be raised once the run has returned.
bool CheckInWithPython(PyObject* progress, std::size_t done) noexcept
{
    // GeneratePoints has released the lock for the run, and Python may not be called without it.
    // There is no early return below, so each Ensure is matched by its Release.
    const PyGILState_STATE state = PyGILState_Ensure();
    // Signals come first, and progress is skipped when a handler raised, because Python code must
    // not be called with an exception pending.
    bool goOn = PyErr_CheckSignals() == 0;
    if (goOn && progress != Py_None) {
        // The format "n" passes one Py_ssize_t as a Python int. Only a null result, which means an
        // exception, stops the run: the returned object is dropped, so a progress function that
        // returns False does not end it.
        PyObject* result = PyObject_CallFunction(progress, "n", static_cast<Py_ssize_t>(done));
        goOn = result != nullptr;
        Py_XDECREF(result);
    }
    PyGILState_Release(state);
    return goOn;
}

// Runs in three stages: the arguments are checked with the interpreter's lock held, the points are
// generated without it, and the status is translated with it held again. The arguments arrive as
// bare handles, so pybind11 converts none of them and the error messages come from the checks
// here.
py::array_t<float> GeneratePoints(py::handle countArgument, py::handle dimensionArgument, py::handle seedArgument,
                                  py::handle shape, py::handle extent, py::handle progression, py::handle out,
                                  py::handle progress)
{
    const int64_t count = IntegerArgument(countArgument, "count");
    const int dimension = DimensionArgument(dimensionArgument);
    GenerateOptions options;
    // The dimension must be known by now, since the extents are counted against it. Shape and
    // progression must both be set before the trial run and MaxCount below, which read them from
    // the options.
    ShapeArguments(shape, extent, dimension, options);
    ProgressionArgument(progression, options);
    // A run of no points checks the options alone: the library says whether
    // the progression takes the shape.
    if (GenerateInto(0, dimension, nullptr, 0, options) == Status::ShapeMismatch) {
        throw py::value_error(std::string("the ") + ProgressionName(options.progression) +
                              " progression does not take the " + ShapeName(options.shape.kind) + " shape");
    }
    if (count < 0) {
        throw py::value_error("count must be at least 0, not " + std::to_string(count));
    }
    // The limit is checked before OutputArray, so a count that is too large fails without
    // allocating an array for it.
    const int64_t maxCount = MaxCount(dimension, options);
    if (count > maxCount) {
        throw py::value_error("count " + std::to_string(count) + " is more than the " + std::to_string(maxCount) +
                              " points that the " + ShapeName(options.shape.kind) + " shape holds in dimension " +
                              std::to_string(dimension));
    }
    if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
        throw py::type_error("progress must be callable or None");
    }
    // Only None draws a seed; 0 is a seed like any other.
    const uint32_t seed = seedArgument.is_none() ? DrawRandomSeed() : SeedArgument(seedArgument);
    py::array_t<float> points = OutputArray(count, dimension, out);
    // Stored after OutputArray, the last step that can refuse an argument, so a refused call
    // leaves last_seed() as it was.
    latestSeed = seed;

    // Set even when progress is None, because this callback is also what lets Ctrl-C stop a run.
    // It refers to the local handle, which outlives it since the options end with this call.
    options.progress = [&progress](std::size_t done) { return CheckInWithPython(progress.ptr(), done); };
    // The pointer is fetched while the lock is still held. `points` holds a reference to the
    // array, so the memory stays in place while the run writes to it.
    float* data = points.mutable_data();
    Status status = Status::Ok;
    {
        // The lock is taken again at the end of this block, before the switch, whose cases build
        // and raise Python exceptions.
        py::gil_scoped_release unlocked;
        status = GenerateInto(seed, dimension, data, static_cast<std::size_t>(count), options);
    }
    switch (status) {
    case Status::Ok:
        return points;
    case Status::Stopped:
        // The exception that stopped the run: KeyboardInterrupt, or the
        // progress function's own.
        throw py::error_already_set();
    case Status::OutOfMemory:
        // error_already_set carries off the pending Python error, so the MemoryError has to be set
        // before it is thrown.
        PyErr_SetString(PyExc_MemoryError, ("not enough memory for the index of " + std::to_string(count) +
                                            " points of dimension " + std::to_string(dimension))
                                               .c_str());
        throw py::error_already_set();
    // A status without a case of its own becomes a ValueError with the library's text.
    default:
        throw py::value_error(std::string("quorvell: ") + StatusText(status));
    }
}

}  // namespace

// `shape` (a name) and `extent` (the box's edge lengths, one per dimension)
// into the options, checked against the dimension.
void ShapeArguments(py::handle shape, py::handle extent, int dimension, GenerateOptions& options)
{
    if (!py::isinstance<py::str>(shape)) {
        throw py::type_error("shape must be a str, not " +
                             std::string(py::str(py::type::handle_of(shape).attr("__name__"))));
    }
    const std::string name = shape.cast<std::string>();
    const std::optional<ShapeKind> kind = ParseShapeName(name);
    if (!kind) {
        throw py::value_error("unknown shape " + std::string(py::repr(shape)) + "; the shapes are " + ShapeNames());
    }
    // Without an extent the lengths in the options keep their defaults, so the caller should pass
    // options that are still fresh.
    options.shape.kind = *kind;
    if (!extent.is_none()) {
        if (*kind != ShapeKind::Box) {
            throw py::value_error("extent is for the box shape only, not " + name);
        }
        // The borrow itself checks nothing. In the condition below the isinstance test stands
        // first, so the length is asked only of a real sequence.
        const py::sequence lengths = py::reinterpret_borrow<py::sequence>(extent);
        // A str is refused by name because it is a sequence too: "123" would pass the length test
        // in dimension 3.
        if (!py::isinstance<py::sequence>(extent) || py::isinstance<py::str>(extent) ||
            py::len(lengths) != static_cast<std::size_t>(dimension)) {
            throw py::value_error("extent must be a sequence of " + std::to_string(dimension) +
                                  " edge lengths, one per dimension, not " + std::string(py::repr(extent)));
        }
        for (int axis = 0; axis < dimension; ++axis) {
            // PyFloat_AsDouble returns -1.0 on failure, but -1 can also be the caller's number, so
            // only a pending error tells them apart. A real -1 passes here and is left to the
            // MaxCount check below.
            const double length = PyFloat_AsDouble(lengths[static_cast<std::size_t>(axis)].ptr());
            if (length == -1.0 && PyErr_Occurred() != nullptr) {
                throw py::error_already_set();
            }
            options.shape.extent[axis] = static_cast<float>(length);
        }
    }
    if (MaxCount(dimension, options) == 0) {
        // A count of 0 does not say which argument is at fault, so the question is put again with
        // the shape's default extents. If that gives room, the extents are to blame, otherwise the
        // dimension.
        if (MaxCount(dimension, GenerateOptions{.shape = {.kind = *kind}}) > 0) {
            throw py::value_error("extent must hold finite edge lengths in [2**-32, 2**32], not " +
                                  std::string(py::repr(extent)));
        }
        const std::string dimensions = DimensionsOf(options);
        // The length of the text picks the plural: "2" is one character long, "2 and 3" is longer.
        throw py::value_error("the " + name + " shape exists in " +
                              (dimensions.size() > 1 ? "dimensions " : "dimension ") + dimensions + " only, not " +
                              std::to_string(dimension));
    }
}

void BindGenerate(py::module_& module)
{
    // pybind11 pairs these arguments with the parameters of GeneratePoints by position, so both
    // lists must keep the same order. kw_only stands for no parameter; it makes those after it
    // keyword-only.
    module.def("generate", &GeneratePoints, py::arg("count"), py::arg("dim") = 2, py::arg("seed") = py::none(),
               py::kw_only(), py::arg("shape") = "cube", py::arg("extent") = py::none(),
               py::arg("progression") = "classic", py::arg("out") = py::none(), py::arg("progress") = py::none(),
               R"(generate(count, dim=2, seed=None, *, shape='cube', extent=None, progression='classic', out=None, progress=None)

Generate a progressive Poisson-disc point set.

Points are placed one after another, each farther than a minimum distance
from all before it; the distance only shrinks, so every prefix of the set
(the first 16 points, the first 256) is itself evenly spread. The same seed
gives the same set, bit for bit, as the C++ library and the command line
`quorvell <dim> <count> ...` run at that millisecond tick count.

Parameters
----------
count : int
    How many points, from 0 to max_count(dim, shape).
dim : int, default 2
    The dimension: 1, 2 or 3.
seed : int, optional
    The seed, in [0, 2**32); seeds that differ only in bit 31 give the same
    set. Without one a random seed below 2**31 is drawn; last_seed() tells
    it afterwards.
shape : str, default 'cube'
    The region and its distance:
    'cube' (1-D, 2-D, 3-D): the unit interval, square or cube, [0, 1] on
    each axis, Euclidean distance;
    'box' (2-D, 3-D): [0, extent[i]] on axis i, Euclidean; extents of 1 give
    the cube's set;
    'disc' (2-D), 'ball' (3-D): inside the unit disc or ball, Euclidean;
    'sphere' (3-D): unit vectors, distance along the chord;
    'hemisphere' (3-D): unit vectors with z > 0, chord;
    'cosine-hemisphere' (3-D): the disc's set lifted to z = sqrt(1 - x^2 -
    y^2), so that its density is proportional to z;
    'periodic' (1-D, 2-D, 3-D): [0, 1) on each axis, the distance wrapping
    around at the edges (for tiling).
extent : sequence of float, optional
    The box's edge lengths, one per dimension, each finite and within
    [2**-32, 2**32]; 1 on each axis by default. For the box shape only.
progression : str, default 'classic'
    How the minimum distance shrinks along the set:
    'classic': each search for a point draws up to 1000 candidates, and one
    that finds none free shrinks the distance by 0.75 (the command line's
    sets);
    'maximal': each minimum distance is filled until no room is left, then
    shrinks gently; its prefixes are far more evenly spread (every shape).
out : numpy.ndarray, optional
    An array to fill instead of a new one: float32, C-contiguous, writeable,
    of shape (count, dim), or (count,) for dim 1.
progress : callable, optional
    Called as progress(done) with the number of points done after every
    65536 points (not at the end). An exception it raises stops the run and
    propagates.

Returns
-------
numpy.ndarray
    The points in order, float32, C-contiguous, of shape (count, dim), or
    (count,) for dim 1: `out` itself when given. In the cube every
    coordinate lies in [0, 1] and is one of the 32768 values k / 32767
    rounded to float32.

Raises
------
ValueError
    count below 0 or above max_count(dim, shape); dim not 1, 2 or 3; seed
    outside [0, 2**32); an unknown shape, or one without that dimension;
    extent not for a box, of the wrong length or out of range; an unknown
    progression; `out` not an array of the right dtype, shape and layout.
TypeError
    count, dim or seed not an integer; shape or progression not a str;
    progress not callable.
MemoryError
    The spatial index (or the new array) cannot be allocated.
KeyboardInterrupt
    Ctrl-C during the run. The run stops within 65536 points; with `out`,
    the points done so far are a valid prefix of the set.

Notes
-----
The interpreter's lock is released while the points are generated, so
threads that generate at once run in parallel.
)");

    module.def(
        "max_count",
        [](py::handle dimensionArgument, py::handle shape, py::handle extent) {
            // The checks are those of generate(), so both refuse the same shapes and extents. No
            // progression is asked for, and the options keep their default one.
            const int dimension = DimensionArgument(dimensionArgument);
            GenerateOptions options;
            ShapeArguments(shape, extent, dimension, options);
            return MaxCount(dimension, options);
        },
        py::arg("dim"), py::kw_only(), py::arg("shape") = "cube", py::arg("extent") = py::none(),
        R"(max_count(dim, *, shape='cube', extent=None)

The largest count that generate() accepts in a dimension and shape.

Each coordinate is drawn from 32768 values and one run can draw only so many
distinct candidates.

Parameters
----------
dim : int
    The dimension: 1, 2 or 3.
shape : str, default 'cube'
    A shape's name, as for generate().
extent : sequence of float, optional
    The box's edge lengths, as for generate().

Returns
-------
int
    For the cube, box and periodic shapes 32768 in 1-D, 942899200 in 2-D,
    2147483647 in 3-D; fewer for the round shapes.

Raises
------
ValueError
    dim not 1, 2 or 3; an unknown shape, or one without that dimension;
    extent not for a box, of the wrong length or out of range.
TypeError
    dim not an integer; shape not a str.
)");

    // Leaves latestSeed alone, so last_seed() still tells the seed of the thread's latest
    // generate().
    module.def(
        "random_seed", [] { return DrawRandomSeed(); },
        R"(random_seed()

A random seed from the system's entropy, as generate() draws one.

Draw the seed first to keep it with the set:
``seed = quorvell.random_seed(); points = quorvell.generate(1000, seed=seed)``.

Returns
-------
int
    A seed in [0, 2**31).
)");

    // The lambda reads the calling thread's own latestSeed, and the conversion from pybind11/stl.h
    // turns an empty optional into None.
    module.def(
        "last_seed", [] { return latestSeed; },
        R"(last_seed()

The seed of the latest generate() call made by this thread.

With it, a set generated without a seed can be made again or extended:
``quorvell.generate(4096, seed=quorvell.last_seed())`` begins with the
points of the earlier call. Each thread has its own.

Returns
-------
int or None
    The seed (the one given, or the random one drawn), or None before the
    thread's first call. It is set once the arguments are checked, so a run
    that was interrupted has one too.
)");
}

}  // namespace quorvell::python
