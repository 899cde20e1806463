#include "kit/maximal_shape_seed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <span>
#include <type_traits>

#include "kit/generated_set.h"
#include "sampling/lattice.h"
#include "sampling/maximal_schedule.h"
#include "sampling/random_source.h"
#include "sampling/shape.h"
#include "sampling/shape_lattice.h"

namespace quorvell::kit {
namespace {

// The most throws outside the shape before the first point that are looked
// for: the ball's, the likeliest to miss, land outside it less than half of
// the time, so that 200 in a row have a probability below 1e-60.
constexpr int MOST_MISSES = 200;

// The coordinates of a sample, whatever its type.
template <typename Sample>
int SampleValues(const Sample& sample, double (&values)[3])
{
    if constexpr (std::is_same_v<Sample, float>) {
        values[0] = sample;
        return 1;
    } else if constexpr (std::is_same_v<Sample, Point2>) {
        values[0] = sample.x;
        values[1] = sample.y;
        return 2;
    } else {
        values[0] = sample.x;
        values[1] = sample.y;
        values[2] = sample.z;
        return 3;
    }
}

// The lattice index nearest to a coordinate along an axis, as the shape's
// lattice forms its coordinates (shape_lattice.h); the sphere's are the odd
// values of a face, found by the caller.
double ScaledCoordinate(const Shape& shape, int axis, double value)
{
    switch (shape.kind) {
    case ShapeKind::Box:
        return value / static_cast<double>(shape.extent[axis]) * LATTICE_MAX;
    case ShapeKind::Periodic:
        return value * LATTICE_SIZE;
    case ShapeKind::Disc:
    case ShapeKind::Ball:
    case ShapeKind::CosineHemisphere:
    case ShapeKind::Sphere:
    case ShapeKind::Hemisphere:
        return (value * LATTICE_MAX + LATTICE_MAX) / 2.0;
    default:
        return value * LATTICE_MAX;
    }
}

// The lattice points inside the shape whose samples lie within the tolerance
// of the list's first point: around the nearest index along each axis, and on
// the sphere on each face that the point's largest coordinates may project
// from.
template <typename Lattice>
std::vector<LatticePoint<Lattice::AXES>> FirstLatticePoints(const Lattice& lattice, const Shape& shape,
                                                            std::span<const double> first)
{
    constexpr int Axes = Lattice::AXES;
    // Per lattice axis, the values tried; the sphere's face axis by face.
    std::vector<std::vector<std::array<int32_t, Axes>>> guesses;
    std::vector<std::array<double, Axes>> centres;
    if constexpr (std::is_same_v<Lattice, SphereLattice<false>> || std::is_same_v<Lattice, SphereLattice<true>>) {
        double largest = 0.0;
        for (const double value : first) {
            largest = std::max(largest, std::fabs(static_cast<double>(value)));
        }
        if (!(largest > 0.5)) {
            return {};
        }
        for (int along = 0; along < 3; ++along) {
            const double value = first[static_cast<std::size_t>(along)];
            if (std::fabs(value) < largest - 1e-4) {
                continue;
            }
            std::array<double, Axes> centre{};
            for (int faceAxis = 0; faceAxis < 2; ++faceAxis) {
                const double projected = first[static_cast<std::size_t>((along + 1 + faceAxis) % 3)] / std::fabs(value);
                centre[static_cast<std::size_t>(faceAxis)] = ScaledCoordinate(shape, faceAxis, projected);
            }
            centre[2] = 2 * along + (value < 0.0 ? 1 : 0);
            centres.push_back(centre);
        }
    } else {
        std::array<double, Axes> centre{};
        for (int axis = 0; axis < Axes; ++axis) {
            centre[static_cast<std::size_t>(axis)] = ScaledCoordinate(shape, axis, first[static_cast<std::size_t>(axis)]);
        }
        centres.push_back(centre);
    }
    std::vector<LatticePoint<Axes>> points;
    for (const std::array<double, Axes>& centre : centres) {
        int32_t low[Axes];
        int32_t high[Axes];
        for (int axis = 0; axis < Axes; ++axis) {
            const double value = centre[static_cast<std::size_t>(axis)];
            if (!(value > -2.0 && value < lattice.Size(axis) + 2.0)) {
                return points;
            }
            const auto nearest = static_cast<int32_t>(std::lround(value));
            const bool exact = lattice.StepsPerUnit(axis) == 0.0;  // the sphere's face
            low[axis] = std::max(0, exact ? nearest : nearest - 1);
            high[axis] = std::min(lattice.Size(axis) - 1, exact ? nearest : nearest + 1);
        }
        LatticePoint<Axes> point{};
        for (int axis = 0; axis < Axes; ++axis) {
            point.index[axis] = low[axis];
        }
        while (true) {
            double values[3];
            const int count = SampleValues(lattice.At(point), values);
            bool same = count == static_cast<int>(first.size()) && lattice.Contains(point);
            for (int i = 0; i < count && same; ++i) {
                same = NearPrinted(values[i], first[static_cast<std::size_t>(i)]);
            }
            if (same) {
                points.push_back(point);
            }
            int axis = 0;
            for (; axis < Axes; ++axis) {
                if (++point.index[axis] <= high[axis]) {
                    break;
                }
                point.index[axis] = low[axis];
            }
            if (axis == Axes) {
                break;
            }
        }
    }
    return points;
}

// What the first throws of a run know of the samples: there are none.
template <int Dim>
struct NoSamples {
    static bool Conflicts(const LatticePoint<Dim>&) { return false; }
    static bool Covers(const LatticeBox<Dim>&) { return false; }
    static bool CoversByPair(const LatticeBox<Dim>&) { return false; }
};

template <int Dim>
bool InBox(const LatticePoint<Dim>& point, const LatticeBox<Dim>& box)
{
    for (int axis = 0; axis < Dim; ++axis) {
        if (point.index[axis] < box.low[axis] || point.index[axis] > box.high[axis]) {
            return false;
        }
    }
    return true;
}

template <int Dim>
bool SamePoint(const LatticePoint<Dim>& a, const LatticePoint<Dim>& b)
{
    for (int axis = 0; axis < Dim; ++axis) {
        if (a.index[axis] != b.index[axis]) {
            return false;
        }
    }
    return true;
}

// The draws of a throw into the box: those of the pick among `boxes` boxes
// (PickIndex), then two for each axis longer than one point (DrawInBox).
template <int Dim>
int ThrowDraws(std::size_t boxes, const LatticeBox<Dim>& box)
{
    int draws = boxes > (std::size_t{1} << 15) ? 4 : 2;
    for (int axis = 0; axis < Dim; ++axis) {
        draws += box.high[axis] != box.low[axis] ? 2 : 0;
    }
    return draws;
}

// One throw of the first round from `state`: the point and the draws taken.
template <int Dim>
struct Throw {
    LatticePoint<Dim> point;
    int draws;
};

template <int Dim>
Throw<Dim> FirstRoundThrow(uint32_t state, std::span<const LatticeBox<Dim>> boxes)
{
    RandomSource source{state};
    const LatticeBox<Dim>& box = boxes[PickIndex(source, boxes.size())];
    return {DrawInBox(source, box), ThrowDraws(boxes.size(), box)};
}

// The candidate seeds of the lattice's Maximal runs that begin with `point`
// (before the checks by generation).
template <typename Lattice>
void SeedsOfFirstPoint(const Lattice& lattice, std::span<const LatticeBox<Lattice::AXES>> boxes,
                       const LatticePoint<Lattice::AXES>& point, std::set<uint32_t>& seeds)
{
    constexpr int Dim = Lattice::AXES;
    std::size_t pick = 0;
    while (pick < boxes.size() && !InBox(point, boxes[pick])) {
        ++pick;
    }
    if (pick == boxes.size()) {
        return;
    }
    const LatticeBox<Dim>& box = boxes[pick];
    int first = 0;
    while (first < Dim && box.high[first] == box.low[first]) {
        ++first;
    }
    if (first == Dim) {
        return;  // a box of one point: no draw of the throw tells where it lies
    }
    // The draws of the pick, then two for each axis longer than one point
    // before `first`'s (none): the offset along `first` is (v w) >> 30 for
    // the 30 bits v of its two draws, of which the first is bits 16 to 30 of
    // the state after pickDraws + 1 steps.
    const int pickDraws = ThrowDraws(boxes.size(), LatticeBox<Dim>{});  // a box of one point: the pick alone
    const uint64_t width = uint64_t{box.high[first]} - box.low[first] + 1;
    const auto offset = static_cast<uint64_t>(point.index[first] - box.low[first]);
    const uint64_t lowest = ((offset << 30) + width - 1) / width;
    const uint64_t highest = (((offset + 1) << 30) + width - 1) / width - 1;
    // The states from which the throw makes the point; then, one throw
    // further back each time, those from which a throw outside the shape
    // leads to one of them.
    std::vector<uint32_t> frontier;
    for (uint64_t high = lowest >> 15; high <= (highest >> 15); ++high) {
        for (uint32_t bits = 0; bits < (1u << 16); ++bits) {
            const uint32_t state = StepBack(static_cast<uint32_t>(high) << 16 | bits, pickDraws + 1);
            if (SamePoint(FirstRoundThrow(state, boxes).point, point)) {
                frontier.push_back(state);
            }
        }
    }
    // The draws a throw may take: those of the pick and two for each axis
    // longer than one point of the box picked.
    std::set<int> throwDraws;
    for (const LatticeBox<Dim>& each : boxes) {
        throwDraws.insert(ThrowDraws(boxes.size(), each));
    }
    for (int misses = 0; misses <= MOST_MISSES && !frontier.empty(); ++misses) {
        std::vector<uint32_t> earlier;
        for (const uint32_t state : frontier) {
            seeds.insert(state & 0x7FFFFFFFu);
            for (const int draws : throwDraws) {
                const uint32_t before = StepBack(state, draws);
                const Throw<Dim> missed = FirstRoundThrow(before, boxes);
                if (missed.draws == draws && !lattice.Contains(missed.point)) {
                    earlier.push_back(before);
                }
            }
        }
        frontier = std::move(earlier);
    }
}

// Whether the Maximal run of `seed` begins with the first `count` points.
bool RunBeginsWith(uint32_t seed, const PointList& list, std::size_t count, const GenerateOptions& options,
                   bool& outOfMemory)
{
    const RunMatch match = RunBeginsList(seed, list, count, options);
    outOfMemory = outOfMemory || match == RunMatch::OutOfMemory;
    return match == RunMatch::Begins;
}

template <int Dim>
MaximalShapeSeedSearch FindInDimension(const PointList& list, const Shape& shape,
                                       const std::function<void(double)>& progress)
{
    MaximalShapeSeedSearch search;
    std::set<uint32_t> seeds;
    const bool listed = WithShapeLattice<Dim>(shape, [&](const auto& lattice) {
        using Lattice = std::remove_cvref_t<decltype(lattice)>;
        constexpr int Axes = Lattice::AXES;
        GrowingList<LatticeBox<Axes>> boxes;
        if (!ListFirstBoxes(lattice, NoSamples<Axes>{}, lattice.StartDistance(), boxes)) {
            return false;
        }
        const std::span<const LatticeBox<Axes>> listedBoxes(boxes.items.get(), boxes.size);
        const std::span<const double> first(list.coordinates.data(), static_cast<std::size_t>(list.dimension));
        for (const LatticePoint<Axes>& point : FirstLatticePoints(lattice, shape, first)) {
            SeedsOfFirstPoint(lattice, listedBoxes, point, seeds);
        }
        return true;
    });
    if (!listed) {
        search.outOfMemory = true;
        return search;
    }

    GenerateOptions options;
    options.shape = shape;
    options.progression = Progression::Maximal;
    const std::size_t count = PointCount(list);
    constexpr std::size_t SHORT = 2;
    constexpr std::size_t PREFIX = 16;
    for (const uint32_t seed : seeds) {
        GenerateOptions whole = options;
        if (progress) {
            whole.progress = [&](std::size_t done) {
                progress(static_cast<double>(done) / static_cast<double>(count));
                return true;
            };
        }
        const bool begins = RunBeginsWith(seed, list, std::min(count, SHORT), options, search.outOfMemory) &&
                            (count <= SHORT ||
                             RunBeginsWith(seed, list, std::min(count, PREFIX), options, search.outOfMemory)) &&
                            (count <= PREFIX || RunBeginsWith(seed, list, count, whole, search.outOfMemory));
        if (search.outOfMemory) {
            return search;
        }
        if (begins) {
            search.seeds.push_back(seed);
        }
    }
    return search;
}

}  // namespace

MaximalShapeSeedSearch FindMaximalShapeSeeds(const PointList& list, const Shape& shape,
                                             const std::function<void(double)>& progress)
{
    const std::size_t count = PointCount(list);
    GenerateOptions options;
    options.shape = shape;
    options.progression = Progression::Maximal;
    if (count == 0 || !ShapeFits(shape, list.dimension) ||
        static_cast<int64_t>(count) > MaxCount(list.dimension, options)) {
        return {};
    }
    switch (list.dimension) {
    case 1:
        return FindInDimension<1>(list, shape, progress);
    case 2:
        return FindInDimension<2>(list, shape, progress);
    default:
        return FindInDimension<3>(list, shape, progress);
    }
}

}  // namespace quorvell::kit
