#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "kit/point_list.h"
#include "kit/smallest_distance_steps.h"

namespace quorvell::kit {

// The measurement of `report` for a periodic list (coordinates in [0, 1],
// where 0 and 1 are the same place; distances the shortest across the joins):
// a uniform grid over the unit cube whose cells wrap around, built anew at
// each power of two, each point looking only at the cells within the
// smallest distance so far. The list's own spacing fixes its density (a
// periodic set is never clustered far beyond its spacing), so the grid stays
// linear. Held to every pair across the joins in the tests.
void PeriodicSmallestDistanceSteps(const PointList& list, std::vector<DistanceStep>& steps,
                                   const std::function<void(double)>& progress = {});

// For each n of `counts`: the mean over the first n points of the distance
// (across the joins) to the nearest other one.
void PeriodicMeanNearestDistances(const PointList& list, std::span<const std::size_t> counts,
                                  std::vector<double>& means, const std::function<void(double)>& progress = {});

}  // namespace quorvell::kit
