#pragma once

// The one home of each shape's rules, read by the samplers (the reference
// scan and the indexed ones), the library's checks and its count limits:
// - Draw(random): the next candidate; draws that fall outside the shape are
//   drawn again within the call, so that they never count as an attempt;
// - Measure(a, b): the quantity whose size decides a conflict, rounded to
//   float exactly where the conflict test says (a 1-D distance, or a sum of
//   squares); Bound(minDistance): the largest measure that still conflicts.
//   Conflicts(a, b, minDistance) is Measure <= Bound, and equals the shape's
//   distance (formed in double, rounded to float, with its square root)
//   being at most the minimum distance;
// - Position(sample, axis): where the index files a sample, in the shape's
//   units along each of INDEX_AXES axes, within [LOW, LOW + SPAN] (the index
//   needs, for a conflicting pair, |difference of positions| <= distance * (1
//   + 2^-20) along each axis, or across the join where PERIODIC);
// - START_DISTANCE or StartDistance(): the minimum distance a run starts at.
// Each rules type is a small value: a run copies it into its loop.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "quorvell/quorvell.h"
#include "sampling/conflict_test.h"
#include "sampling/conflict_threshold.h"
#include "sampling/lattice.h"
#include "sampling/random_source.h"
#include "sampling/sampler.h"

namespace quorvell {

// The cube starts at INITIAL_MIN_DISTANCE (sampler.h), half its edge: the
// shapes whose points lie in [-1, 1] start at half of their enclosing cube's
// edge of 2, the box at half of its longest edge, the periodic cube at the
// cube's.

// Box extents are kept to [2^-32, 2^32]: every squared difference of two
// distinct coordinates then stays a normal float, and every sum of squares
// stays finite.
inline constexpr float SMALLEST_EXTENT = 0x1p-32f;
inline constexpr float LARGEST_EXTENT = 0x1p32f;

// A draw as an odd number o = 2k - 32767 in [-32767, 32767]: the draws of the
// shapes centred on 0. Symmetric about 0, never 0 itself.
inline int32_t NextOdd(RandomSource& random)
{
    return 2 * random.Next() - LATTICE_MAX;
}

inline constexpr int64_t ODD_RADIUS_SQUARED = int64_t{LATTICE_MAX} * LATTICE_MAX;

// o / 32767 rounded once to float.
inline float OddCoordinate(int32_t odd)
{
    return static_cast<float>(static_cast<double>(odd) / COORDINATE_DIVISOR);
}

inline double Squared(double value)
{
    return value * value;
}

// The sum of squares of the Euclidean distance, in the order the cube's
// conflict test forms it: (dx*dx + dy*dy) + dz*dz.
inline double SquaredSum(const Point2& a, const Point2& b)
{
    return Squared(static_cast<double>(a.x) - static_cast<double>(b.x)) +
           Squared(static_cast<double>(a.y) - static_cast<double>(b.y));
}

inline double SquaredSum(const Point3& a, const Point3& b)
{
    return (Squared(static_cast<double>(a.x) - static_cast<double>(b.x)) +
            Squared(static_cast<double>(a.y) - static_cast<double>(b.y))) +
           Squared(static_cast<double>(a.z) - static_cast<double>(b.z));
}

template <typename Sample>
inline float Coordinate(const Sample& sample, int axis)
{
    if constexpr (sizeof(Sample) == sizeof(float)) {
        return sample;
    } else if constexpr (sizeof(Sample) == sizeof(Point2)) {
        return axis == 0 ? sample.x : sample.y;
    } else {
        return axis == 0 ? sample.x : axis == 1 ? sample.y : sample.z;
    }
}

// Shapes of more than one dimension decide on a sum of squares: the threshold
// saves the square root (see ConflictThreshold). One dimension decides on the
// distance itself.
template <int Dim>
struct EuclideanBound {
    static float Bound(float minDistance)
    {
        if constexpr (Dim == 1) {
            return minDistance;
        } else {
            return ConflictThreshold(minDistance);
        }
    }
};

template <int Dim>
using SampleOf = std::conditional_t<Dim == 1, float, std::conditional_t<Dim == 2, Point2, Point3>>;

// The unit interval, square or cube: today's sets.
template <int D>
struct CubeRules : EuclideanBound<D> {
    static constexpr int Dim = D;
    static constexpr bool LATTICE = true;  // served by the cube's lattice indexes
    static constexpr int INDEX_AXES = D;
    static constexpr bool PERIODIC = false;
    using Sample = SampleOf<D>;
    static constexpr float START_DISTANCE = INITIAL_MIN_DISTANCE;
    static constexpr float LOW = 0.0f;
    static constexpr float SPAN = 1.0f;

    float StartDistance() const { return START_DISTANCE; }
    float Span(int) const { return SPAN; }

    Sample Draw(RandomSource& random) const
    {
        Sample sample{};
        if constexpr (D == 1) {
            sample = random.NextCoordinate();
        } else {
            sample.x = random.NextCoordinate();
            sample.y = random.NextCoordinate();
            if constexpr (D == 3) {
                sample.z = random.NextCoordinate();
            }
        }
        return sample;
    }

    float Measure(const Sample& a, const Sample& b) const
    {
        if constexpr (D == 1) {
            return std::fabs(static_cast<float>(static_cast<double>(b) - static_cast<double>(a)));
        } else {
            return static_cast<float>(SquaredSum(a, b));
        }
    }

    float Position(const Sample& sample, int axis) const { return Coordinate(sample, axis); }
};

// A box of any aspect: the cube's draws scaled by the extents. The product of
// a draw (15 bits) and an extent (24 bits) is exact in double, so each
// coordinate is rounded twice only (the quotient to double, then to float),
// the same on every platform; an extent of 1 gives exactly the cube's
// coordinate.
template <int D>
struct BoxRules : EuclideanBound<D> {
    static constexpr int Dim = D;
    static constexpr bool LATTICE = false;  // served by the cube's lattice indexes
    static constexpr int INDEX_AXES = D;
    static constexpr bool PERIODIC = false;
    using Sample = SampleOf<D>;
    static constexpr float LOW = 0.0f;

    float extent[3] = {1, 1, 1};

    // Half the longest edge, as the cube starts at half of its edge (exact).
    float StartDistance() const
    {
        float longest = extent[0];
        for (int axis = 1; axis < D; ++axis) {
            longest = std::max(longest, extent[axis]);
        }
        return longest * 0.5f;
    }

    float Span(int axis) const { return extent[axis]; }

    float Scaled(int32_t draw, int axis) const
    {
        return static_cast<float>(static_cast<double>(draw) * static_cast<double>(extent[axis]) / COORDINATE_DIVISOR);
    }

    Sample Draw(RandomSource& random) const
    {
        Sample sample{};
        sample.x = Scaled(random.Next(), 0);
        sample.y = Scaled(random.Next(), 1);
        if constexpr (D == 3) {
            sample.z = Scaled(random.Next(), 2);
        }
        return sample;
    }

    // Each coordinate is Scaled of one draw: the draws of Draw, in its order,
    // for a sampler that looks its coordinates up.
    static constexpr bool AXIS_DRAWS = true;
    LatticePoint<D> DrawDraws(RandomSource& random) const
    {
        LatticePoint<D> draws{};
        random.NextDraws(draws.index);
        return draws;
    }

    float Measure(const Sample& a, const Sample& b) const { return static_cast<float>(SquaredSum(a, b)); }
    float Position(const Sample& sample, int axis) const { return Coordinate(sample, axis); }
};

// The unit disc (D = 2) or ball (D = 3), centred on 0: odd draws in the
// enclosing square or cube, drawn again while outside. (A sum of two or three
// odd squares is never 32767^2, so no draw lies on the rim.)
template <int D>
struct RoundRules : EuclideanBound<D> {
    static constexpr int Dim = D;
    static constexpr bool LATTICE = true;  // served by the cube's lattice indexes
    static constexpr int INDEX_AXES = D;
    static constexpr bool PERIODIC = false;
    using Sample = SampleOf<D>;
    static constexpr float START_DISTANCE = 1.0f;
    static constexpr float LOW = -1.0f;
    static constexpr float SPAN = 2.0f;

    float StartDistance() const { return START_DISTANCE; }
    float Span(int) const { return SPAN; }

    Sample Draw(RandomSource& random) const
    {
        while (true) {
            const int32_t x = NextOdd(random);
            const int32_t y = NextOdd(random);
            int64_t squared = int64_t{x} * x + int64_t{y} * y;
            int32_t z = 0;
            if constexpr (D == 3) {
                z = NextOdd(random);
                squared += int64_t{z} * z;
            }
            if (squared <= ODD_RADIUS_SQUARED) {
                Sample sample{};
                sample.x = OddCoordinate(x);
                sample.y = OddCoordinate(y);
                if constexpr (D == 3) {
                    sample.z = OddCoordinate(z);
                }
                return sample;
            }
        }
    }

    float Measure(const Sample& a, const Sample& b) const { return static_cast<float>(SquaredSum(a, b)); }
    float Position(const Sample& sample, int axis) const { return Coordinate(sample, axis); }
};

using DiscRules = RoundRules<2>;
using BallRules = RoundRules<3>;

// Unit vectors: odd draws in the cube, drawn again unless 1/4 <= |o| / 32767
// <= 1, then divided by their length. Inside the ball every direction is
// equally likely; the inner quarter is left out because the few lattice
// points near the centre point in coarse directions (at |o| >= 32767 / 4 two
// neighbouring draws differ by at most 2.5e-4 radians), at the price of 1/64
// of the ball's draws. The length is the correctly rounded square root of an
// exact integer and each quotient is rounded to double, then to float, so the
// coordinates are the same on every platform and lie in [-1, 1]. With
// UPPER, z is made positive: the hemisphere, each of its directions drawn as
// often as the sphere's. The distance is the chord.
template <bool UPPER_HALF>
struct SphereRules : EuclideanBound<3> {
    static constexpr bool SURFACE = true;  // the points lie on the unit sphere (see ShapeGrid)
    static constexpr bool UPPER = UPPER_HALF;
    static constexpr int Dim = 3;
    static constexpr bool LATTICE = false;  // served by the cube's lattice indexes
    static constexpr int INDEX_AXES = 3;
    static constexpr bool PERIODIC = false;
    using Sample = Point3;
    static constexpr float START_DISTANCE = 1.0f;
    static constexpr float LOW = -1.0f;
    static constexpr float SPAN = 2.0f;

    float StartDistance() const { return START_DISTANCE; }
    float Span(int) const { return SPAN; }

    // A draw before its division: the odd numbers and their sum of squares.
    struct OddVector {
        int32_t odd[3];
        int64_t squared;
    };

    // Three draws of the random source (x, y, z in order) as odd numbers,
    // z made positive on the hemisphere.
    static OddVector OddOf(const int32_t (&draws)[3])
    {
        const int32_t x = 2 * draws[0] - LATTICE_MAX;
        const int32_t y = 2 * draws[1] - LATTICE_MAX;
        int32_t z = 2 * draws[2] - LATTICE_MAX;
        if constexpr (UPPER) {
            z = z < 0 ? -z : z;
        }
        return OddVector{{x, y, z}, int64_t{x} * x + int64_t{y} * y + int64_t{z} * z};
    }

    // Whether the draw lies in the shell 1/4 <= |o| / 32767 <= 1 (as a
    // number, without && that compilers turn into a branch).
    static bool InShell(const OddVector& draw)
    {
        return static_cast<bool>(static_cast<int>(draw.squared <= ODD_RADIUS_SQUARED) &
                                 static_cast<int>(16 * draw.squared >= ODD_RADIUS_SQUARED));
    }

    OddVector DrawOdd(RandomSource& random) const
    {
        while (true) {
            const int32_t draws[3] = {random.Next(), random.Next(), random.Next()};
            const OddVector draw = OddOf(draws);
            if (InShell(draw)) {
                return draw;
            }
        }
    }

    static Point3 Direction(const OddVector& draw)
    {
        const double length = std::sqrt(static_cast<double>(draw.squared));
        return Point3{static_cast<float>(draw.odd[0] / length), static_cast<float>(draw.odd[1] / length),
                      static_cast<float>(draw.odd[2] / length)};
    }

    Point3 Draw(RandomSource& random) const { return Direction(DrawOdd(random)); }

    float Measure(const Point3& a, const Point3& b) const { return static_cast<float>(SquaredSum(a, b)); }
    float Position(const Point3& sample, int axis) const { return Coordinate(sample, axis); }
};

// The cosine-weighted hemisphere: the disc's draw lifted to the sphere at
// z = sqrt(32767^2 - o_x^2 - o_y^2) / 32767 (an exact integer under the
// square root; never 0, as for the disc's rim). Projected onto the disc, a
// density proportional to z is uniform, so the set is spaced in the disc: the
// distance is that of (x, y), and (x, y) is exactly the disc's set.
// A point of the disc as (x, y, z) on the sphere: x and y are the disc's
// coordinates o / 32767, z = sqrt(32767^2 - o_x^2 - o_y^2) / 32767.
inline Point3 LiftedOdd(int32_t x, int32_t y)
{
    const int64_t squared = int64_t{x} * x + int64_t{y} * y;
    const double height = std::sqrt(static_cast<double>(ODD_RADIUS_SQUARED - squared));
    return Point3{OddCoordinate(x), OddCoordinate(y), static_cast<float>(height / COORDINATE_DIVISOR)};
}

struct CosineHemisphereRules : EuclideanBound<2> {
    static constexpr int Dim = 3;
    static constexpr bool LATTICE = true;  // served by the cube's lattice indexes
    static constexpr int INDEX_AXES = 2;
    static constexpr bool PERIODIC = false;
    using Sample = Point3;
    static constexpr float START_DISTANCE = DiscRules::START_DISTANCE;
    static constexpr float LOW = -1.0f;
    static constexpr float SPAN = 2.0f;

    float StartDistance() const { return START_DISTANCE; }
    float Span(int) const { return SPAN; }

    Point3 Draw(RandomSource& random) const
    {
        while (true) {
            const int32_t x = NextOdd(random);
            const int32_t y = NextOdd(random);
            if (int64_t{x} * x + int64_t{y} * y <= ODD_RADIUS_SQUARED) {
                return LiftedOdd(x, y);
            }
        }
    }

    float Measure(const Point3& a, const Point3& b) const
    {
        return static_cast<float>(SquaredSum(Point2{a.x, a.y}, Point2{b.x, b.y}));
    }
    float Position(const Point3& sample, int axis) const { return Coordinate(sample, axis); }
};

// The periodic interval, square or cube: coordinates k / 32768, exact in
// float, so that 0 and 1 (the same place) are never two values. Along each
// axis the difference d of two coordinates and 1 - d are exact: the distance
// takes the shorter one.
inline constexpr double PERIODIC_DIVISOR = 32768.0;

template <int D>
struct PeriodicRules : EuclideanBound<D> {
    static constexpr int Dim = D;
    static constexpr bool LATTICE = true;  // served by the cube's lattice indexes
    static constexpr int INDEX_AXES = D;
    static constexpr bool PERIODIC = true;
    using Sample = SampleOf<D>;
    static constexpr float START_DISTANCE = INITIAL_MIN_DISTANCE;
    static constexpr float LOW = 0.0f;
    static constexpr float SPAN = 1.0f;

    float StartDistance() const { return START_DISTANCE; }
    float Span(int) const { return SPAN; }

    static float Wrapped(int32_t draw) { return static_cast<float>(static_cast<double>(draw) / PERIODIC_DIVISOR); }

    Sample Draw(RandomSource& random) const
    {
        Sample sample{};
        if constexpr (D == 1) {
            sample = Wrapped(random.Next());
        } else {
            sample.x = Wrapped(random.Next());
            sample.y = Wrapped(random.Next());
            if constexpr (D == 3) {
                sample.z = Wrapped(random.Next());
            }
        }
        return sample;
    }

    static double AxisDistance(float a, float b)
    {
        const double difference = std::fabs(static_cast<double>(a) - static_cast<double>(b));
        return std::min(difference, 1.0 - difference);
    }

    float Measure(const Sample& a, const Sample& b) const
    {
        if constexpr (D == 1) {
            return static_cast<float>(AxisDistance(a, b));
        } else {
            double sum = Squared(AxisDistance(a.x, b.x)) + Squared(AxisDistance(a.y, b.y));
            if constexpr (D == 3) {
                sum = sum + Squared(AxisDistance(a.z, b.z));
            }
            return static_cast<float>(sum);
        }
    }

    float Position(const Sample& sample, int axis) const { return Coordinate(sample, axis); }
};

// The shape's distance of two samples, rounded to float: the conflict rule of
// every shape is that it is at most the minimum distance. (The indexed
// samplers decide by Measure <= Bound, the same decision without the root.)
template <typename Rules>
inline float ShapeDistance(const Rules& rules, const typename Rules::Sample& a, const typename Rules::Sample& b)
{
    if constexpr (Rules::INDEX_AXES == 1) {
        return rules.Measure(a, b);
    } else {
        return DistanceFromSquaredSum(rules.Measure(a, b));
    }
}

// Whether a shape exists in a dimension (and, for a box, whether its extents
// in that dimension are finite and within [SMALLEST_EXTENT, LARGEST_EXTENT]).
bool ShapeFits(const Shape& shape, int dimension);

// The largest count a run of the shape can reach in the dimension; 0 where
// the shape does not fit.
int64_t ShapeMaxCount(const Shape& shape, int dimension);

// Calls `visit` with the rules of a shape that fits the dimension Dim (checked
// by the caller with ShapeFits), and returns what it returns.
template <int Dim, typename Visit>
auto WithShapeRules(const Shape& shape, Visit&& visit)
{
    if constexpr (Dim == 1) {
        if (shape.kind == ShapeKind::Periodic) {
            return visit(PeriodicRules<1>{});
        }
        return visit(CubeRules<1>{});
    } else if constexpr (Dim == 2) {
        switch (shape.kind) {
        case ShapeKind::Box:
            return visit(BoxRules<2>{{}, {shape.extent[0], shape.extent[1], 1.0f}});
        case ShapeKind::Disc:
            return visit(DiscRules{});
        case ShapeKind::Periodic:
            return visit(PeriodicRules<2>{});
        default:
            return visit(CubeRules<2>{});
        }
    } else {
        switch (shape.kind) {
        case ShapeKind::Box:
            return visit(BoxRules<3>{{}, {shape.extent[0], shape.extent[1], shape.extent[2]}});
        case ShapeKind::Ball:
            return visit(BallRules{});
        case ShapeKind::Sphere:
            return visit(SphereRules<false>{});
        case ShapeKind::Hemisphere:
            return visit(SphereRules<true>{});
        case ShapeKind::CosineHemisphere:
            return visit(CosineHemisphereRules{});
        case ShapeKind::Periodic:
            return visit(PeriodicRules<3>{});
        default:
            return visit(CubeRules<3>{});
        }
    }
}

}  // namespace quorvell
