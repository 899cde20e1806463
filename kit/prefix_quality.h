#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "kit/point_list.h"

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

// Where the smallest distance among the first n points takes a new value:
// from `n` on (until the next step) it is `distance`. The first step is at
// n = 2.
struct DistanceStep {
    std::size_t n = 0;
    double distance = 0.0;
};

struct PrefixQuality {
    double side = 1.0;                 // the edge of the range: 1 for [0, 1], 2 for [-1, 1]
    std::vector<PrefixRow> rows;       // n = 2, 4, 8, ... below the count, then the count
    std::vector<DistanceStep> steps;   // every drop of the smallest distance
    bool hasLowestRho = false;         // there are at least 16 points
    double lowestRho = 0.0;            // the lowest rho over n >= 16 ...
    std::size_t lowestRhoAt = 0;       // ... and the smallest n where it occurs
};

// One pass in the order of the list with a grid over the points seen so far,
// built anew at each power of two (cells about as many as points, so that the
// smallest distance spans a few cells): time linear in the count for any set
// that is not far denser in some places than in others. Then, for each row, a
// nearest-neighbour search over a grid of that prefix.
// `progress`, when set, is called now and then with the fraction done.
PrefixQuality MeasurePrefixQuality(const PointList& list, const std::function<void(double)>& progress = {});

// rho(n) from the steps: the smallest distance in force at n over
// MaxSpreadDistance(n) scaled to the range (rho of a set over [-1, 1] equals
// that of the same set over [0, 1]).
double RhoAt(const PrefixQuality& quality, int dimension, std::size_t n);

}  // namespace quorvell::kit
