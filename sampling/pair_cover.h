#pragma once

// Whether the discs of two samples together cover a box of lattice points
// (the Maximal progression's seams: maximal_schedule.h, IsCovered).
//
// Why the box's edges decide. Let a point z of the box lie outside both
// discs (centres a and b). Along a direction v orthogonal to a - b with
// v . (z - a) >= 0 (one of v, -v; v . (z - a) = v . (z - b)), both distances
// grow, so the ray from z stays outside both discs and leaves the box through
// a face. Within that face (the discs meet its plane in discs) the same holds
// with v in the face's plane, down to an edge. So the union covers the box
// when it covers each edge. On an edge PQ (along one lattice axis) the
// squared distances to a and to b differ by a linear function of the
// position, which is zero at one place x0 (the bisector's crossing); on each
// side of it one sample is the nearer, and its distance is convex along the
// edge, so it is largest at the side's ends: the edge is covered when P, Q
// and the lattice points next to x0 on either side, floor(x0) and ceil(x0),
// each conflict with a or with b (on a's side a point within the distance of
// b is within it of a too). Only lattice points are tested: a pocket of room
// on the edge narrower than one lattice step between those points, and what
// the rounding of the conflict test does to convexity (far less than a step),
// may be let go, as the schedule already lets go pockets inside fine boxes.
//
// Lattice steps may differ in length from axis to axis (a box of any aspect):
// each axis's squared steps are weighed by `weights` (the squared length of a
// step, in any common unit). x0 is formed in double: rounding is symmetric,
// so (b, a) gives -n / -d, the same x0 as (a, b), and where the weights are
// 1 every term is a whole number below 2^53, exact, and the quotient of two
// such numbers never rounds across a whole number (its distance from one is
// at least 1 / |d| > 2^-18, its rounding error below 2^-35). So the answer is
// a function of the set of samples that conflict with some corner of the
// box, whichever order an index finds them in, so the linear scan and every
// index decide alike. It holds where the shape's distance is Euclidean in
// lattice steps (the lattice view's PAIRS_COVER): on a periodic lattice each
// sample is given at its copy nearest to the box (NearestCopy), the only one
// within the distance of the box while CornersDecide holds.

#include <cmath>
#include <cstdint>

#include "sampling/lattice.h"

namespace quorvell {

// The most samples that conflict with some corner of a box. Samples lie more
// than the minimum distance d apart, and those that conflict with a corner of
// a box whose diagonal is at most d lie within 1.5 d of its middle: balls of
// radius d / 2 around them, disjoint, fill at most a ball of radius 2 d, so
// there are at most 4^Dim = 64 of them in 3-D. More (never met) would make the
// answer "not covered", still a function of the set.
inline constexpr int32_t CORNER_SAMPLES_CAPACITY = 128;

// The samples that conflict with some corner of one box, each with the
// corners it conflicts with (bit c: corner c, whose bit `axis` picks high
// along the axis) and the index's own handle for asking it again.
template <int Dim>
struct CornerSamples {
    static constexpr uint32_t ALL_CORNERS = (uint32_t{1} << (1 << Dim)) - 1;

    LatticePoint<Dim> points[CORNER_SAMPLES_CAPACITY];  // in lattice steps, a periodic one's nearest copy
    uint32_t corners[CORNER_SAMPLES_CAPACITY];
    int32_t handles[CORNER_SAMPLES_CAPACITY];
    int32_t count = 0;
    bool overflow = false;  // more than the capacity conflicted
    bool single = false;    // one sample conflicts with every corner
    uint32_t any = 0;       // the corners that some sample conflicts with
    double weights[Dim];    // the squared length of a lattice step along each axis

    CornerSamples()
    {
        for (double& weight : weights) {
            weight = 1.0;
        }
    }

    // A sample near the box, its corners as the conflict test found them.
    void Add(const LatticePoint<Dim>& point, uint32_t sampleCorners, int32_t handle)
    {
        if (sampleCorners == 0) {
            return;
        }
        single = single || sampleCorners == ALL_CORNERS;
        any |= sampleCorners;
        if (count == CORNER_SAMPLES_CAPACITY) {
            overflow = true;
            return;
        }
        points[count] = point;
        corners[count] = sampleCorners;
        handles[count] = handle;
        ++count;
    }
};

// The corners of a box that conflict with a sample, as CornerSamples keeps
// them, by `conflicts(point)`.
template <int Dim, typename Conflicts>
uint32_t ConflictingCorners(const LatticeBox<Dim>& box, const Conflicts& conflicts)
{
    uint32_t corners = 0;
    for (int corner = 0; corner < (1 << Dim); ++corner) {
        corners |= static_cast<uint32_t>(conflicts(BoxCorner(box, corner))) << corner;
    }
    return corners;
}

// Whether the discs of samples i and j (their corners together every corner)
// cover every edge of the box; `conflicts(handle, point)` is the conflict
// test of one sample with a lattice point.
template <int Dim, typename Conflicts>
bool PairCoversEdges(const LatticeBox<Dim>& box, const CornerSamples<Dim>& near, int32_t i, int32_t j,
                     const Conflicts& conflicts)
{
    const LatticePoint<Dim>& a = near.points[i];
    const LatticePoint<Dim>& b = near.points[j];
    const uint32_t cornersA = near.corners[i];
    const uint32_t cornersB = near.corners[j];
    for (int along = 0; along < Dim; ++along) {
        const int32_t p = box.low[along];
        const int32_t q = box.high[along];
        if (p == q) {
            continue;
        }
        for (int corner = 0; corner < (1 << Dim); ++corner) {
            if ((corner >> along & 1) != 0) {
                continue;
            }
            const int end = corner | 1 << along;
            // Both ends within one disc: it holds the edge.
            if (((cornersA >> corner) & (cornersA >> end) & 1) != 0 ||
                ((cornersB >> corner) & (cornersB >> end) & 1) != 0) {
                continue;
            }
            LatticePoint<Dim> point = BoxCorner(box, corner);
            double squaredA = 0.0;  // to the edge's line
            double squaredB = 0.0;
            for (int axis = 0; axis < Dim; ++axis) {
                if (axis != along) {
                    const auto toA = static_cast<double>(point.index[axis] - a.index[axis]);
                    const auto toB = static_cast<double>(point.index[axis] - b.index[axis]);
                    squaredA += near.weights[axis] * (toA * toA);
                    squaredB += near.weights[axis] * (toB * toB);
                }
            }
            // |x - a|^2 - |x - b|^2 = w ((b - a)(2x - a - b)) + squaredA -
            // squaredB along the edge (w its axis's weight): zero at x0 = n / d.
            const auto aAlong = static_cast<double>(a.index[along]);
            const auto bAlong = static_cast<double>(b.index[along]);
            const double weight = near.weights[along];
            const double d = 2.0 * (weight * (bAlong - aAlong));
            if (d == 0.0) {
                // One sample is the nearer all along (or neither): its ends
                // decide, and they conflict.
                continue;
            }
            const double n = weight * (bAlong * bAlong - aAlong * aAlong) + (squaredB - squaredA);
            const double x0 = n / d;
            for (const double x : {std::floor(x0), std::ceil(x0)}) {
                if (!(x > static_cast<double>(p) && x < static_cast<double>(q))) {
                    continue;
                }
                point.index[along] = static_cast<int32_t>(x);
                if (!conflicts(near.handles[i], point) && !conflicts(near.handles[j], point)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Whether one sample, or two together, cover the box, from the samples that
// conflict with some of its corners (all of them, in any order).
template <int Dim, typename Conflicts>
bool PairCovers(const LatticeBox<Dim>& box, const CornerSamples<Dim>& near, const Conflicts& conflicts)
{
    if (near.single) {
        return true;
    }
    // A corner that conflicts with no sample is room.
    if (near.overflow || near.any != CornerSamples<Dim>::ALL_CORNERS) {
        return false;
    }
    for (int32_t i = 0; i < near.count; ++i) {
        for (int32_t j = i + 1; j < near.count; ++j) {
            if ((near.corners[i] | near.corners[j]) == CornerSamples<Dim>::ALL_CORNERS &&
                PairCoversEdges(box, near, i, j, conflicts)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace quorvell
