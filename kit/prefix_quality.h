#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "kit/point_list.h"
#include "kit/smallest_distance_steps.h"

namespace quorvell::kit {

// The space a list is measured in: how far apart two points are, and the
// length, area or volume that n points share.
struct MeasureSpace {
    int measureDimension = 2;  // 1, 2 or 3: a length, an area or a volume
    double measure = 1.0;
    // Distances are Euclidean, or, when periodic, the shortest across the
    // joins of the unit interval, square or cube: coordinates lie in [0, 1],
    // where 0 and 1 are the same place.
    bool periodic = false;
};

// The unit interval, square or cube of a dimension, not periodic.
MeasureSpace UnitCubeSpace(int dimension);

// The space of a list of the cube in its range: the unit cube, or [-1, 1]^d
// (edge 2), so that rho of a set over [-1, 1] equals that of the same set
// over [0, 1].
MeasureSpace RangeSpace(const PointList& list);

// The largest smallest distance that n points can have, roughly, in a space:
// L / (n - 1) on a segment of length L (L / n on a periodic one, a circle),
// sqrt(2 A / (sqrt(3) n)) in an area A (the hexagonal packing), (sqrt(2) V /
// n)^(1/3) in a volume V. rho = smallest distance / MaxSpreadDistance: near 1
// for an evenly spread set, near 0 for clumps.
double MaxSpreadDistance(const MeasureSpace& space, std::size_t n);
inline double MaxSpreadDistance(int dimension, std::size_t n)
{
    return MaxSpreadDistance(UnitCubeSpace(dimension), n);
}

struct PrefixRow {
    std::size_t n = 0;               // the first n points
    double smallestDistance = 0.0;   // the smallest pairwise distance among them
    double rho = 0.0;                // smallestDistance / MaxSpreadDistance(space, n)
    double meanNearestDistance = 0.0;  // the mean distance from each to its nearest other
};

struct PrefixQuality {
    MeasureSpace space;                // what the distances and rho were measured in
    std::vector<PrefixRow> rows;       // n = 2, 4, 8, ... below the count, then the count
    std::vector<DistanceStep> steps;   // every drop of the smallest distance
    bool hasLowestRho = false;         // there are at least 16 points
    double lowestRho = 0.0;            // the lowest rho over n >= 16 ...
    std::size_t lowestRhoAt = 0;       // ... and the smallest n where it occurs
    bool outOfMemory = false;          // the measurement could not get its memory: nothing else holds
};

// The steps of the smallest distance in one pass over the list (a grid whose
// cells follow the smallest distance, SmallestDistanceSteps), then the mean
// nearest-neighbour distance of each row's prefix (a uniform grid, or a k-d
// tree where the points crowd it, MeanNearestDistances): time near linear in
// the count on any input, memory at most 20 bytes a point besides the list,
// one phase after the other.
// The list is only read (the coverage may read it meanwhile on another
// thread). `progress`, when set, is called now and then with the fraction
// done.
// In a periodic space both go through a wrapped grid instead
// (periodic_distances.h).
PrefixQuality MeasurePrefixQuality(const PointList& list, const MeasureSpace& space,
                                   const std::function<void(double)>& progress = {});
inline PrefixQuality MeasurePrefixQuality(const PointList& list, const std::function<void(double)>& progress = {})
{
    return MeasurePrefixQuality(list, RangeSpace(list), progress);
}

// The rows' counts of a list of `count` points: 2, 4, 8, ... below the count,
// then the count; none below 2 points.
std::vector<std::size_t> PrefixCounts(std::size_t count);

// rho(n) from the steps: the smallest distance in force at n over
// MaxSpreadDistance(quality.space, n).
double RhoAt(const PrefixQuality& quality, std::size_t n);

}  // namespace quorvell::kit
