#pragma once

// Each shape as a lattice of candidates, for the Maximal progression, which
// draws candidates in boxes of lattice points rather than in the whole shape
// (maximal_schedule.h). A lattice view holds the shape's rules (shape.h: the
// distance, the index's positions) and says:
// - AXES, Size(axis): the lattice's axes and the values along each (lattice
//   point index[axis] in 0 .. Size(axis) - 1);
// - At(point): the sample a lattice point stands for, made as the shape's own
//   Draw makes its samples;
// - Contains(point): whether the point lies in the shape; Meets(box): whether
//   a box may hold a point that does (false only when it surely holds none);
// - StepsPerUnit(axis): lattice steps per unit of the shape's distance, at
//   most (so a box of s steps along each axis is at most s / StepsPerUnit
//   wide in the shape's distance); FLAT_AXES of them count for its diagonal;
// - CornersDecide(box, minDistance): whether a sample within the minimum
//   distance of every corner of the box lies within it of every point of the
//   box (true where the disc around a sample is convex in the lattice's
//   coordinates);
// - SPREAD: the dimension in which the set spreads (a surface: 2), which
//   picks the schedule's shrink factor;
// - PAIRS_COVER: whether the shape's distance is Euclidean in lattice steps
//   (each axis's step of its own length, PairWeight(axis) its square in any
//   common unit), so that two samples together may cover a box
//   (pair_cover.h); then PointOf(sample), the lattice point of a sample, and
//   NearestCopy(point, box), the copy of a sample's point nearest to a box
//   (itself, but on a periodic lattice).
// A lattice view is a small value: a run copies it.

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "quorvell/quorvell.h"
#include "sampling/lattice.h"
#include "sampling/shape.h"

namespace quorvell {

// The cube's lattice: each coordinate k / 32767 (the table of
// LatticeCoordinates), the cube's Euclidean distance.
template <int D>
struct CubeLattice {
    static constexpr int AXES = D;
    static constexpr int FLAT_AXES = D;
    static constexpr int SPREAD = D;
    using Rules = CubeRules<D>;
    using Sample = typename Rules::Sample;

    Rules rules;
    const float* coordinates = LatticeCoordinates();

    float StartDistance() const { return rules.StartDistance(); }
    static int32_t Size(int) { return LATTICE_SIZE; }
    static double StepsPerUnit(int) { return LATTICE_MAX; }
    Sample At(const LatticePoint<D>& point) const { return ToSample(point, coordinates); }
    static bool Contains(const LatticePoint<D>&) { return true; }
    static bool Meets(const LatticeBox<D>&) { return true; }
    static bool CornersDecide(const LatticeBox<D>&, float) { return true; }

    static constexpr bool PAIRS_COVER = true;
    static LatticePoint<D> PointOf(const Sample& sample) { return ToLatticePoint(sample); }
    static void NearestCopy(LatticePoint<D>&, const LatticeBox<D>&) {}
    static double PairWeight(int) { return 1.0; }
};

// A box of any aspect: the cube's lattice scaled by the extents (BoxRules).
template <int D>
struct BoxLattice {
    static constexpr int AXES = D;
    static constexpr int FLAT_AXES = D;
    static constexpr int SPREAD = D;
    using Rules = BoxRules<D>;
    using Sample = typename Rules::Sample;

    Rules rules;

    float StartDistance() const { return rules.StartDistance(); }
    static int32_t Size(int) { return LATTICE_SIZE; }
    // A lattice step is extent / 32767 long (rounded to float, off by far
    // less than the first boxes' spare).
    double StepsPerUnit(int axis) const { return LATTICE_MAX / static_cast<double>(rules.extent[axis]); }

    Sample At(const LatticePoint<D>& point) const
    {
        Sample sample{};
        sample.x = rules.Scaled(point.index[0], 0);
        sample.y = rules.Scaled(point.index[1], 1);
        if constexpr (D == 3) {
            sample.z = rules.Scaled(point.index[2], 2);
        }
        return sample;
    }

    static bool Contains(const LatticePoint<D>&) { return true; }
    static bool Meets(const LatticeBox<D>&) { return true; }
    static bool CornersDecide(const LatticeBox<D>&, float) { return true; }
    // A step along an axis is extent / 32767 long: weighed by extent^2
    // (a float squared, exact in double), a unit box weighs as the cube.
    static constexpr bool PAIRS_COVER = true;
    LatticePoint<D> PointOf(const Sample& sample) const
    {
        LatticePoint<D> point{};
        point.index[0] = ScaledLatticeIndex(sample.x, StepsPerUnit(0));
        point.index[1] = ScaledLatticeIndex(sample.y, StepsPerUnit(1));
        if constexpr (D == 3) {
            point.index[2] = ScaledLatticeIndex(sample.z, StepsPerUnit(2));
        }
        return point;
    }
    static void NearestCopy(LatticePoint<D>&, const LatticeBox<D>&) {}
    double PairWeight(int axis) const
    {
        const auto extent = static_cast<double>(rules.extent[axis]);
        return extent * extent;
    }
};

// The odd lattice o = 2k - 32767 of the round shapes: o_x^2 + ... of the
// point nearest to the centre that a box holds along each axis (0 where the
// box straddles it), which is within the unit radius when the box may meet
// the disc or ball.
template <int D>
bool OddBoxMeetsUnitRadius(const LatticeBox<D>& box)
{
    int64_t squared = 0;
    for (int axis = 0; axis < D; ++axis) {
        const int64_t low = 2 * int64_t{box.low[axis]} - LATTICE_MAX;
        const int64_t high = 2 * int64_t{box.high[axis]} - LATTICE_MAX;
        const int64_t nearest = low > 0 ? low : high < 0 ? -high : 0;
        squared += nearest * nearest;
    }
    return squared <= ODD_RADIUS_SQUARED;
}

template <int D>
bool OddPointInUnitRadius(const LatticePoint<D>& point)
{
    int64_t squared = 0;
    for (int axis = 0; axis < D; ++axis) {
        const int64_t odd = 2 * int64_t{point.index[axis]} - LATTICE_MAX;
        squared += odd * odd;
    }
    return squared <= ODD_RADIUS_SQUARED;
}

// The disc (D = 2) and the ball (D = 3): the odd lattice o / 32767 in the
// enclosing square or cube, the points inside kept (as RoundRules draws).
template <int D>
struct RoundLattice {
    static constexpr int AXES = D;
    static constexpr int FLAT_AXES = D;
    static constexpr int SPREAD = D;
    using Rules = RoundRules<D>;
    using Sample = typename Rules::Sample;

    Rules rules;

    float StartDistance() const { return rules.StartDistance(); }
    static int32_t Size(int) { return LATTICE_SIZE; }
    // Odd values step by 2 / 32767.
    static double StepsPerUnit(int) { return LATTICE_MAX / 2.0; }

    Sample At(const LatticePoint<D>& point) const
    {
        Sample sample{};
        sample.x = OddCoordinate(2 * point.index[0] - LATTICE_MAX);
        sample.y = OddCoordinate(2 * point.index[1] - LATTICE_MAX);
        if constexpr (D == 3) {
            sample.z = OddCoordinate(2 * point.index[2] - LATTICE_MAX);
        }
        return sample;
    }

    static bool Contains(const LatticePoint<D>& point) { return OddPointInUnitRadius(point); }
    static bool Meets(const LatticeBox<D>& box) { return OddBoxMeetsUnitRadius(box); }
    static bool CornersDecide(const LatticeBox<D>&, float) { return true; }

    static constexpr bool PAIRS_COVER = true;
    static LatticePoint<D> PointOf(const Sample& sample)
    {
        LatticePoint<D> point{};
        point.index[0] = SignedLatticeIndex(sample.x);
        point.index[1] = SignedLatticeIndex(sample.y);
        if constexpr (D == 3) {
            point.index[2] = SignedLatticeIndex(sample.z);
        }
        return point;
    }
    static void NearestCopy(LatticePoint<D>&, const LatticeBox<D>&) {}
    static double PairWeight(int) { return 1.0; }
};

// The cosine-weighted hemisphere: the disc's lattice, each point lifted
// (LiftedOdd); the distance is the disc's, so its sets are the disc's, lifted.
struct LiftedDiscLattice {
    static constexpr int AXES = 2;
    static constexpr int FLAT_AXES = 2;
    static constexpr int SPREAD = 2;
    using Rules = CosineHemisphereRules;
    using Sample = Point3;

    Rules rules;

    float StartDistance() const { return rules.StartDistance(); }
    static int32_t Size(int) { return LATTICE_SIZE; }
    static double StepsPerUnit(int) { return LATTICE_MAX / 2.0; }

    Point3 At(const LatticePoint<2>& point) const
    {
        return LiftedOdd(2 * point.index[0] - LATTICE_MAX, 2 * point.index[1] - LATTICE_MAX);
    }

    static bool Contains(const LatticePoint<2>& point) { return OddPointInUnitRadius(point); }
    static bool Meets(const LatticeBox<2>& box) { return OddBoxMeetsUnitRadius(box); }
    static bool CornersDecide(const LatticeBox<2>&, float) { return true; }

    static constexpr bool PAIRS_COVER = true;
    static LatticePoint<2> PointOf(const Point3& sample)
    {
        return LatticePoint<2>{{SignedLatticeIndex(sample.x), SignedLatticeIndex(sample.y)}};
    }
    static void NearestCopy(LatticePoint<2>&, const LatticeBox<2>&) {}
    static double PairWeight(int) { return 1.0; }
};

// The periodic interval, square or cube: k / 32768 along each axis
// (PeriodicRules), the distance across the joins. Boxes do not wrap; the
// distance does.
template <int D>
struct PeriodicLattice {
    static constexpr int AXES = D;
    static constexpr int FLAT_AXES = D;
    static constexpr int SPREAD = D;
    using Rules = PeriodicRules<D>;
    using Sample = typename Rules::Sample;

    Rules rules;

    float StartDistance() const { return rules.StartDistance(); }
    static int32_t Size(int) { return LATTICE_SIZE; }
    static double StepsPerUnit(int) { return LATTICE_SIZE; }

    Sample At(const LatticePoint<D>& point) const
    {
        if constexpr (D == 1) {
            return Rules::Wrapped(point.index[0]);
        } else {
            Sample sample{};
            sample.x = Rules::Wrapped(point.index[0]);
            sample.y = Rules::Wrapped(point.index[1]);
            if constexpr (D == 3) {
                sample.z = Rules::Wrapped(point.index[2]);
            }
            return sample;
        }
    }

    static bool Contains(const LatticePoint<D>&) { return true; }
    static bool Meets(const LatticeBox<D>&) { return true; }

    // Each corner is within the distance of the nearest copy of the sample
    // along each axis. While a box is narrower than 1 - 2 d along every axis
    // (in lattice steps, 32768 (1 - 2 d) less a step of rounding), the
    // copies within d of its corners along an axis are one copy, so the
    // corners are all within d of one copy, whose disc is convex. A wider box
    // (only while d is near 1/2) is never taken as covered.
    static bool CornersDecide(const LatticeBox<D>& box, float minDistance)
    {
        const double limit = LATTICE_SIZE * (1.0 - 2.0 * static_cast<double>(minDistance)) - 1.0;
        for (int axis = 0; axis < D; ++axis) {
            if (static_cast<double>(box.high[axis] - box.low[axis]) >= limit) {
                return false;
            }
        }
        return true;
    }

    static constexpr bool PAIRS_COVER = true;
    static LatticePoint<D> PointOf(const Sample& sample)
    {
        LatticePoint<D> point{};
        if constexpr (D == 1) {
            point.index[0] = PeriodicLatticeIndex(sample);
        } else {
            point.index[0] = PeriodicLatticeIndex(sample.x);
            point.index[1] = PeriodicLatticeIndex(sample.y);
            if constexpr (D == 3) {
                point.index[2] = PeriodicLatticeIndex(sample.z);
            }
        }
        return point;
    }

    // Along each axis the copy (32768 steps apart) nearest to the box's
    // middle: while CornersDecide holds, the one copy within the distance of
    // any point of the box, if any is.
    static double PairWeight(int) { return 1.0; }
    static void NearestCopy(LatticePoint<D>& point, const LatticeBox<D>& box)
    {
        for (int axis = 0; axis < D; ++axis) {
            const int32_t middle = (int32_t{box.low[axis]} + box.high[axis]) / 2;
            if (point.index[axis] - middle > LATTICE_SIZE / 2) {
                point.index[axis] -= LATTICE_SIZE;
            } else if (middle - point.index[axis] > LATTICE_SIZE / 2) {
                point.index[axis] += LATTICE_SIZE;
            }
        }
    }
};

// The sphere and the hemisphere: the surface of the cube [-1, 1]^3, each of
// its six faces the odd lattice o / 32767 along its two axes, projected onto
// the sphere (each point divided by its length, as SphereRules divides its
// draws). Lattice axes 0 and 1 are the face's, axis 2 the face: face f lies
// at coordinate f / 2 (x, y, z) = +1 (f even) or -1 (f odd); its first axis is
// the next coordinate after f / 2 (cyclically), its second the one after that.
// A point on an edge of the cube is a point of two faces (the same integers,
// so the same sample: equal samples conflict, so it is accepted once).
//
// Distances: the projection onto the sphere from outside it never lengthens a
// distance, so a box at most d wide on its face is at most d wide on the
// sphere. A cap of chord d <= sqrt(2) around a sample is convex among
// directions: a box (a convex set on its face plane) whose corners all lie
// within it lies within it. The hemisphere keeps the points with z > 0 (odd
// values are never 0): the face z = +1 and the upper halves of the four side
// faces.
template <bool UPPER_HALF>
struct SphereLattice {
    static constexpr int AXES = 3;
    static constexpr int FLAT_AXES = 2;
    static constexpr int SPREAD = 2;
    static constexpr int32_t FACES = 6;
    static constexpr int32_t UPPER_HALF_FIRST = LATTICE_SIZE / 2;  // the first k with 2k - 32767 > 0
    using Rules = SphereRules<UPPER_HALF>;
    using Sample = Point3;

    Rules rules;

    float StartDistance() const { return rules.StartDistance(); }
    static int32_t Size(int axis) { return axis == 2 ? FACES : LATTICE_SIZE; }
    static double StepsPerUnit(int axis) { return axis == 2 ? 0.0 : LATTICE_MAX / 2.0; }

    static Point3 At(const LatticePoint<3>& point)
    {
        const int32_t face = point.index[2];
        const int axis = face >> 1;
        int64_t odd[3];
        odd[axis] = (face & 1) != 0 ? -LATTICE_MAX : LATTICE_MAX;
        odd[(axis + 1) % 3] = 2 * point.index[0] - LATTICE_MAX;
        odd[(axis + 2) % 3] = 2 * point.index[1] - LATTICE_MAX;
        const int64_t squared = odd[0] * odd[0] + odd[1] * odd[1] + odd[2] * odd[2];
        const double length = std::sqrt(static_cast<double>(squared));
        return Point3{static_cast<float>(static_cast<double>(odd[0]) / length),
                      static_cast<float>(static_cast<double>(odd[1]) / length),
                      static_cast<float>(static_cast<double>(odd[2]) / length)};
    }

    // Of the hemisphere: which lattice axis of a face carries z (-1: none, the
    // face z = +/-1).
    static int ZAxisOfFace(int32_t face)
    {
        const int axis = face >> 1;
        return axis == 0 ? 1 : axis == 1 ? 0 : -1;
    }

    static bool Contains(const LatticePoint<3>& point)
    {
        if constexpr (UPPER_HALF) {
            const int32_t face = point.index[2];
            const int zAxis = ZAxisOfFace(face);
            return zAxis < 0 ? face == 4 : point.index[zAxis] >= UPPER_HALF_FIRST;
        } else {
            return true;
        }
    }

    // A box lies on one face.
    static bool Meets(const LatticeBox<3>& box)
    {
        if constexpr (UPPER_HALF) {
            const int32_t face = box.low[2];
            const int zAxis = ZAxisOfFace(face);
            return zAxis < 0 ? face == 4 : box.high[zAxis] >= UPPER_HALF_FIRST;
        } else {
            return true;
        }
    }

    // The minimum distance starts at 1, below sqrt(2).
    static bool CornersDecide(const LatticeBox<3>&, float) { return true; }
    // The chord distance on the sphere is not Euclidean in the face's
    // lattice steps: only one sample covers a box.
    static constexpr bool PAIRS_COVER = false;
};

// The lattice view of each shape's rules.
template <typename Rules>
struct LatticeViewOf;
template <int D>
struct LatticeViewOf<CubeRules<D>> {
    using Type = CubeLattice<D>;
};
template <int D>
struct LatticeViewOf<BoxRules<D>> {
    using Type = BoxLattice<D>;
};
template <int D>
struct LatticeViewOf<RoundRules<D>> {
    using Type = RoundLattice<D>;
};
template <>
struct LatticeViewOf<CosineHemisphereRules> {
    using Type = LiftedDiscLattice;
};
template <bool UPPER_HALF>
struct LatticeViewOf<SphereRules<UPPER_HALF>> {
    using Type = SphereLattice<UPPER_HALF>;
};
template <int D>
struct LatticeViewOf<PeriodicRules<D>> {
    using Type = PeriodicLattice<D>;
};

// Calls `visit` with the lattice view of a shape that fits the dimension Dim
// (checked by the caller with ShapeFits), and returns what it returns.
template <int Dim, typename Visit>
auto WithShapeLattice(const Shape& shape, Visit&& visit)
{
    return WithShapeRules<Dim>(shape, [&](const auto& rules) {
        using Rules = std::remove_cvref_t<decltype(rules)>;
        return visit(typename LatticeViewOf<Rules>::Type{rules});
    });
}

}  // namespace quorvell
