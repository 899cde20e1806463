#pragma once

#include <cstdint>

#include "quorvell/quorvell.h"

namespace quorvell {

// Every coordinate the random source yields is one of 32768 lattice values,
// a draw r in 0..32767 divided by 32767 and rounded to float.
inline constexpr int32_t LATTICE_SIZE = 32768;
inline constexpr int32_t LATTICE_MAX = LATTICE_SIZE - 1;

// The float of each draw, exactly as RandomSource::NextCoordinate makes it.
const float* LatticeCoordinates();

// The coordinates of the round shapes (disc, ball) for each draw r: the odd
// number 2r - 32767 divided by 32767, rounded once to float, in (-1, 1).
const float* SignedLatticeCoordinates();

// The draw that gives a signed lattice coordinate (the inverse of that table).
// The coordinate times 32767 lies within 0.002 of the odd number o = 2r -
// 32767, so adding 32767.5 and truncating gives o + 32767 = 2r, never
// negative: no branch on the sign, which runs of the disc would mispredict
// half the time.
inline int32_t SignedLatticeIndex(float coordinate)
{
    return static_cast<int32_t>(static_cast<double>(coordinate) * LATTICE_MAX + (LATTICE_MAX + 0.5)) / 2;
}

// How lattice points become positions for an index: the coordinate of each
// draw, and lattice steps per unit of distance (the cube: 32767; the round
// shapes, whose coordinates step by 2 / 32767: half that). Distances between
// lattice points are the same multiple of lattice distances along every axis,
// so the indexes' bounds on squared lattice distances hold for both.
struct LatticeScale {
    const float* coordinates;
    double stepsPerUnit;
};

LatticeScale CubeLatticeScale();
LatticeScale SignedLatticeScale();

// The periodic shape's coordinates k / 32768 (exact in float) for every k in
// [-32768, 65536): the draws, and their images one period below and above,
// where the indexes look for samples across the joins. Entry k is at the
// returned pointer + k.
const float* PeriodicLatticeCoordinates();
LatticeScale PeriodicLatticeScale();

// The draw that gives a periodic coordinate (exact: the product is k).
inline int32_t PeriodicLatticeIndex(float coordinate)
{
    return static_cast<int32_t>(coordinate * static_cast<float>(LATTICE_SIZE));
}

// The draw that gives a box's coordinate, draw * extent / 32767 rounded to
// float, given drawsPerUnit = 32767 / extent: the coordinate lies within 2^-24
// of the extent of its exact value, so times drawsPerUnit (itself within
// 2^-53) it lies within 0.002 of the draw, which rounding recovers.
inline int32_t ScaledLatticeIndex(float coordinate, double drawsPerUnit)
{
    return static_cast<int32_t>(static_cast<double>(coordinate) * drawsPerUnit + 0.5);
}

// The draw that gives a lattice coordinate (the inverse of the table).
inline int32_t LatticeIndex(float coordinate)
{
    return static_cast<int32_t>(static_cast<double>(coordinate) * LATTICE_MAX + 0.5);
}

// A candidate or sample by the lattice indices (draws) of its coordinates.
template <int Dim>
struct LatticePoint {
    int32_t index[Dim];
};

// A box of lattice points: along each axis the indices low..high, both ends
// included.
template <int Dim>
struct LatticeBox {
    uint16_t low[Dim];
    uint16_t high[Dim];
};

// Corner `corner` of a box as a lattice point: bit `axis` of `corner` picks
// the high end along that axis.
template <int Dim>
LatticePoint<Dim> BoxCorner(const LatticeBox<Dim>& box, int corner)
{
    LatticePoint<Dim> point{};
    for (int axis = 0; axis < Dim; ++axis) {
        point.index[axis] = (corner >> axis & 1) != 0 ? box.high[axis] : box.low[axis];
    }
    return point;
}

// Lattice points and samples, both ways. A sample's coordinates come from the
// table; a coordinate's index is found by LatticeIndex.
inline float ToSample(const LatticePoint<1>& point, const float* coordinates)
{
    return coordinates[point.index[0]];
}

inline Point2 ToSample(const LatticePoint<2>& point, const float* coordinates)
{
    return Point2{coordinates[point.index[0]], coordinates[point.index[1]]};
}

inline Point3 ToSample(const LatticePoint<3>& point, const float* coordinates)
{
    return Point3{coordinates[point.index[0]], coordinates[point.index[1]], coordinates[point.index[2]]};
}

inline LatticePoint<1> ToLatticePoint(float sample)
{
    return LatticePoint<1>{{LatticeIndex(sample)}};
}

inline LatticePoint<2> ToLatticePoint(const Point2& sample)
{
    return LatticePoint<2>{{LatticeIndex(sample.x), LatticeIndex(sample.y)}};
}

inline LatticePoint<3> ToLatticePoint(const Point3& sample)
{
    return LatticePoint<3>{{LatticeIndex(sample.x), LatticeIndex(sample.y), LatticeIndex(sample.z)}};
}

}  // namespace quorvell
