#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "kit/point_list.h"
#include "kit/smallest_distance_steps.h"

namespace quorvell::kit {

// The largest smallest distance that n points can have, roughly, in the unit
// interval, square or cube (Euclidean, not periodic): 1 / (n - 1) in 1-D,
// sqrt(2 / (sqrt(3) n)) in 2-D (the hexagonal packing), (sqrt(2) / n)^(1/3)
// in 3-D. rho = smallest distance / MaxSpreadDistance: near 1 for an evenly
// spread set, near 0 for clumps.
double MaxSpreadDistance(int dimension, std::size_t n);

struct PrefixRow {
    std::size_t n = 0;               // the first n points
    double smallestDistance = 0.0;   // the smallest pairwise distance among them
    double rho = 0.0;                // smallestDistance / (side * MaxSpreadDistance(n))
    double meanNearestDistance = 0.0;  // the mean distance from each to its nearest other
};

struct PrefixQuality {
    double side = 1.0;                 // the edge of the range: 1 for [0, 1], 2 for [-1, 1]
    std::vector<PrefixRow> rows;       // n = 2, 4, 8, ... below the count, then the count
    std::vector<DistanceStep> steps;   // every drop of the smallest distance
    bool hasLowestRho = false;         // there are at least 16 points
    double lowestRho = 0.0;            // the lowest rho over n >= 16 ...
    std::size_t lowestRhoAt = 0;       // ... and the smallest n where it occurs
    bool outOfMemory = false;          // the measurement could not get its memory: nothing else holds
};

// The steps of the smallest distance in one pass over the list (a hashed
// grid, SmallestDistanceSteps), then the mean nearest-neighbour distance of
// each row's prefix (a k-d tree, MeanNearestDistances): time near linear in
// the count on any input, memory at most 16 bytes a point besides the list.
// The list's points are reordered while the rows are measured and put back
// in order before the return. `progress`, when set, is called now and then
// with the fraction done.
PrefixQuality MeasurePrefixQuality(PointList& list, const std::function<void(double)>& progress = {});

// rho(n) from the steps: the smallest distance in force at n over
// MaxSpreadDistance(n) scaled to the range (rho of a set over [-1, 1] equals
// that of the same set over [0, 1]).
double RhoAt(const PrefixQuality& quality, int dimension, std::size_t n);

}  // namespace quorvell::kit
