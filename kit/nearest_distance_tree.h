#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "kit/point_list.h"

namespace quorvell::kit {

// For each n of `counts` (ascending, each at least 2 and at most the count):
// the mean over the first n points of the distance to the nearest other one
// among them. False when the memory (at most 17 bytes a point, of which
// about 11 are touched) could not be had.
//
// A prefix spread about evenly, the common case, is measured through a
// uniform grid in linear time (GridNearestDistanceSum, nearest_distance_grid.h);
// any other is put in a k-d tree built in place: the list's own points are
// reordered (a median split along the widest side of each box, down to
// leaves of 8), each point's place in the list kept beside it, and the list
// is put back in order at the end. The prefixes grow, so the points of the
// next one are always at the front. Each point's nearest neighbour is found
// by a search of the tree that skips every box farther than the nearest so
// far: time n log n on any input, clusters and repeats included. Distances
// are the same doubles as a test of every pair gives; they are summed with
// the error of each addition carried, so the mean is within a few units in
// the last place of the exact mean of those distances.
bool MeanNearestDistances(PointList& list, std::span<const std::size_t> counts, std::vector<double>& means,
                          const std::function<void(double)>& progress = {});

}  // namespace quorvell::kit
