#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "kit/point_list.h"

namespace quorvell::kit {

// Where the smallest distance among the first n points takes a new value:
// from `n` on (until the next step) it is `distance`. The first step is at
// n = 2.
struct DistanceStep {
    std::size_t n = 0;
    double distance = 0.0;
};

// Every step of the smallest distance, in one pass in the order of the list;
// false when its memory could not be had (at most 20 bytes a point).
//
// The classic incremental closest pair: the points seen so far sit in a
// grid of cubic cells (an array of every cell of the list's bounding box
// while there are at most 4 a point, then hashed) whose edge is a power of two no shorter than
// the smallest distance d so far and less than 2d. A point closer than d to
// the next one lies in that point's cell or in a neighbour on each side where
// the point is within d of its cell's edge (3^dimension cells at most), and
// no cell holds more than a few points, as no two of them are closer than d.
// When d falls below half the edge, the grid is built again with the edge
// that fits: at most one rebuild per halving of d, so the time is linear in
// the count on any input, clusters, outliers and repeats alike (a repeat
// makes d = 0 and ends the pass). The cells of each point's search are
// worked out a few points ahead, and the table slots and first points they
// need asked for then, as the list's order is no spatial one and every
// search reads far from the last. Cells stop shrinking at 2^-62 (for lists
// in [-1, 1]), the finest that keeps a cell's coordinates in 64 bits: only
// points closer than about 2e-19 to one another crowd a cell beyond the
// bound above.
//
// Each distance is the same double as the plain sum of squared differences
// over the axes in order, and its square root: the steps equal those of a
// test of every pair.
bool SmallestDistanceSteps(const PointList& list, std::vector<DistanceStep>& steps,
                           const std::function<void(double)>& progress = {});

}  // namespace quorvell::kit
