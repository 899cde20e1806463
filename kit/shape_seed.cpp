#include "kit/shape_seed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "kit/generated_set.h"
#include "sampling/random_source.h"

namespace quorvell::kit {
namespace {

constexpr int32_t LATTICE_MAX = 32767;
constexpr int64_t ODD_RADIUS_SQUARED = int64_t{LATTICE_MAX} * LATTICE_MAX;
// The most groups drawn again before a first point that are looked for: the
// ball, the likeliest to draw again, keeps a group with probability 0.52, so
// that 200 groups in a row outside it have a probability of 1e-63.
constexpr int MOST_REDRAWS = 200;

using Draws = std::array<int32_t, 3>;

// How many draws make one candidate of the shape.
int GroupSize(const Shape& shape, int dimension)
{
    switch (shape.kind) {
    case ShapeKind::Disc:
    case ShapeKind::CosineHemisphere:
        return 2;
    case ShapeKind::Ball:
    case ShapeKind::Sphere:
    case ShapeKind::Hemisphere:
        return 3;
    default:
        return dimension;
    }
}

// The coordinate that a draw k gives along an axis, as the library forms it.
float CoordinateOfDraw(const Shape& shape, int axis, int32_t draw)
{
    switch (shape.kind) {
    case ShapeKind::Box:
        return static_cast<float>(static_cast<double>(draw) * static_cast<double>(shape.extent[axis]) /
                                  static_cast<double>(LATTICE_MAX));
    case ShapeKind::Disc:
    case ShapeKind::Ball:
    case ShapeKind::CosineHemisphere:
        return static_cast<float>(static_cast<double>(2 * draw - LATTICE_MAX) / static_cast<double>(LATTICE_MAX));
    case ShapeKind::Periodic:
        return static_cast<float>(static_cast<double>(draw) / 32768.0);
    default:
        return static_cast<float>(static_cast<double>(draw) / static_cast<double>(LATTICE_MAX));
    }
}

// The draws (at most three, around the nearest) whose coordinate lies within
// the tolerance of `value`.
std::vector<int32_t> DrawsNear(const Shape& shape, int axis, double value)
{
    double scaled = value * LATTICE_MAX;
    if (shape.kind == ShapeKind::Box) {
        scaled = value / shape.extent[axis] * LATTICE_MAX;
    } else if (shape.kind == ShapeKind::Periodic) {
        scaled = value * 32768.0;
    } else if (shape.kind != ShapeKind::Cube) {
        scaled = (value * LATTICE_MAX + LATTICE_MAX) / 2.0;
    }
    std::vector<int32_t> draws;
    if (!(scaled > -2.0 && scaled < LATTICE_MAX + 2.0)) {
        return draws;
    }
    const int32_t nearest = static_cast<int32_t>(std::lround(scaled));
    for (int32_t draw = nearest - 1; draw <= nearest + 1; ++draw) {
        if (draw >= 0 && draw <= LATTICE_MAX && NearPrinted(CoordinateOfDraw(shape, axis, draw), value)) {
            draws.push_back(draw);
        }
    }
    return draws;
}

int32_t DrawOfOdd(int32_t odd)
{
    return (odd + LATTICE_MAX) / 2;
}

// The sphere's and hemisphere's groups whose direction is the point: odd
// lattice points o in the shell 1/4 <= |o| / 32767 <= 1 on the ray through
// it, found along the axis where the point is longest.
std::vector<Draws> SphereGroups(const Shape& shape, const double* point)
{
    int along = 0;
    for (int axis = 1; axis < 3; ++axis) {
        if (std::fabs(point[axis]) > std::fabs(point[along])) {
            along = axis;
        }
    }
    std::vector<Draws> groups;
    if (!(std::fabs(point[along]) > 0.5)) {
        return groups;  // not a unit vector
    }
    const int32_t sign = point[along] > 0.0 ? 1 : -1;
    for (int32_t odd = 1; odd <= LATTICE_MAX; odd += 2) {
        const double length = odd / std::fabs(point[along]);
        int32_t o[3];
        bool onLattice = true;
        for (int axis = 0; axis < 3 && onLattice; ++axis) {
            if (axis == along) {
                o[axis] = sign * odd;
                continue;
            }
            const double predicted = length * point[axis];
            // The nearest odd integer.
            o[axis] = 2 * static_cast<int32_t>(std::floor(predicted / 2.0)) + 1;
            // Six digits of each coordinate move the prediction by at most
            // 32767 * 1.5e-6 = 0.05.
            onLattice = std::fabs(predicted - o[axis]) <= 0.15 && std::abs(o[axis]) <= LATTICE_MAX;
        }
        if (!onLattice) {
            continue;
        }
        const int64_t squared = int64_t{o[0]} * o[0] + int64_t{o[1]} * o[1] + int64_t{o[2]} * o[2];
        if (squared > ODD_RADIUS_SQUARED || 16 * squared < ODD_RADIUS_SQUARED) {
            continue;
        }
        const double root = std::sqrt(static_cast<double>(squared));
        bool same = true;
        for (int axis = 0; axis < 3; ++axis) {
            same = same && NearPrinted(static_cast<float>(o[axis] / root), point[axis]);
        }
        if (!same) {
            continue;
        }
        groups.push_back({DrawOfOdd(o[0]), DrawOfOdd(o[1]), DrawOfOdd(o[2])});
        if (shape.kind == ShapeKind::Hemisphere) {
            // The draw of z may have been below the equator, made positive.
            groups.push_back({DrawOfOdd(o[0]), DrawOfOdd(o[1]), DrawOfOdd(-o[2])});
        }
    }
    return groups;
}

// Every group of draws that makes the first point.
std::vector<Draws> FirstGroups(const Shape& shape, const double* point, int dimension)
{
    if (shape.kind == ShapeKind::Sphere || shape.kind == ShapeKind::Hemisphere) {
        return SphereGroups(shape, point);
    }
    const int size = GroupSize(shape, dimension);
    std::vector<Draws> groups = {Draws{}};
    for (int axis = 0; axis < size; ++axis) {
        std::vector<Draws> longer;
        for (const int32_t draw : DrawsNear(shape, axis, point[axis])) {
            for (Draws group : groups) {
                group[static_cast<std::size_t>(axis)] = draw;
                longer.push_back(group);
            }
        }
        groups = std::move(longer);
    }
    return groups;
}

struct Checker {
    const PointList& list;
    GenerateOptions options;
    bool outOfMemory = false;

    // Whether the run of `seed` begins with the first `count` points.
    bool BeginsWith(uint32_t seed, std::size_t count, const std::function<void(double)>& progress = {})
    {
        GenerateOptions generate = options;
        if (progress) {
            generate.progress = [&](std::size_t done) {
                progress(static_cast<double>(done) / static_cast<double>(count));
                return true;
            };
        }
        const RunMatch match = RunBeginsList(seed, list, count, generate);
        outOfMemory = outOfMemory || match == RunMatch::OutOfMemory;
        return match == RunMatch::Begins;
    }
};

}  // namespace

ShapeSeedSearch FindShapeSeeds(const PointList& list, const Shape& shape, const std::function<void(double)>& progress)
{
    ShapeSeedSearch search;
    const std::size_t count = PointCount(list);
    Checker checker{list, {}};
    checker.options.shape = shape;
    if (count == 0 || static_cast<int64_t>(count) > MaxCount(list.dimension, checker.options)) {
        return search;
    }
    const int size = GroupSize(shape, list.dimension);

    // The states before the first point's group: the first draw is bits 16 to
    // 30 of the state after one step, so that state is the draw and 16 bits
    // more; the group's other draws must follow.
    std::vector<uint32_t> starts;
    for (const Draws& group : FirstGroups(shape, list.coordinates.data(), list.dimension)) {
        for (uint32_t low = 0; low < (1u << 16); ++low) {
            const uint32_t state = (static_cast<uint32_t>(group[0]) << 16) | low;
            RandomSource source{state};
            bool follows = true;
            for (int i = 1; i < size && follows; ++i) {
                follows = source.Next() == group[static_cast<std::size_t>(i)];
            }
            if (follows) {
                starts.push_back(StepBack(state, 1));
            }
        }
    }

    // Each start as a seed, checked on ever longer prefixes.
    constexpr std::size_t SHORT = 2;
    constexpr std::size_t PREFIX = 16;
    for (const uint32_t start : starts) {
        if (!checker.BeginsWith(start, std::min(count, SHORT)) ||
            (count > SHORT && !checker.BeginsWith(start, std::min(count, PREFIX))) ||
            (count > PREFIX && !checker.BeginsWith(start, count, progress))) {
            if (checker.outOfMemory) {
                search.outOfMemory = true;
                return search;
            }
            continue;
        }
        // The seeds of the same run: the start, and each state a group before
        // it while the groups in between were drawn again.
        uint32_t smallest = start & 0x7FFFFFFFu;
        for (int redraws = 1; redraws <= MOST_REDRAWS; ++redraws) {
            const uint32_t earlier = StepBack(start, redraws * size);
            if (!checker.BeginsWith(earlier, 1)) {
                break;
            }
            smallest = std::min(smallest, earlier & 0x7FFFFFFFu);
        }
        if (checker.outOfMemory) {
            search.outOfMemory = true;
            return search;
        }
        search.runs.push_back(smallest);
    }
    std::sort(search.runs.begin(), search.runs.end());
    search.runs.erase(std::unique(search.runs.begin(), search.runs.end()), search.runs.end());
    return search;
}

}  // namespace quorvell::kit
