#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "kit/point_list.h"

namespace quorvell::kit {

// For each n of `counts` (ascending, each at least 2 and at most the count):
// the mean over the first n points of the distance to the nearest other one
// among them. False when the memory could not be had: a copy of the points
// (8 bytes a coordinate) and at most 4.6 bytes a point besides, of which
// about 2 are touched while the points are spread evenly.
//
// A prefix spread about evenly, the common case, is measured through a
// uniform grid in linear time (GridNearestDistanceSum, nearest_distance_grid.h),
// from a copy of its points in the order of the grid's cells; any other
// through a k-d tree built in a copy of its points (a median split along the
// widest side of each box, down to leaves of 8). The list itself is only
// read. Each point's nearest neighbour is found
// by a search of the tree that skips every box farther than the nearest so
// far: time n log n on any input, clusters and repeats included. Distances
// are the same doubles as a test of every pair gives; they are summed with
// the error of each addition carried, so the mean is within a few units in
// the last place of the exact mean of those distances.
bool MeanNearestDistances(const PointList& list, std::span<const std::size_t> counts, std::vector<double>& means,
                          const std::function<void(double)>& progress = {});

}  // namespace quorvell::kit
