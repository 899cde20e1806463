/*
 * Turns a point list into a table of how evenly its prefixes are spread, with the lowest rho and
 * the n where it falls. One pass records the steps at which the smallest distance drops; after
 * that, the smallest distance at a given n is a binary search in those steps, not another pass
 * over the points. The steps must therefore be filled before a row or a rho is worked out, and
 * must stand in increasing order of n.
 */
#include "kit/prefix_quality.h"

#include "kit/nearest_distance_tree.h"
#include "kit/periodic_distances.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvell::kit {
namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

// With steps at n = 2 (0.5) and n = 5 (0.2), n = 4 gives 0.5 and n = 5 gives 0.2. An n before the
// first step gives infinity.
double SmallestAt(const std::vector<DistanceStep>& steps, std::size_t n)
{
    // The last step at or before n.
    const auto after = std::upper_bound(steps.begin(), steps.end(), n,
                                        [](std::size_t value, const DistanceStep& step) { return value < step.n; });
    return after == steps.begin() ? INFINITE : std::prev(after)->distance;
}

}  // namespace

MeasureSpace UnitCubeSpace(int dimension)
{
    return MeasureSpace{dimension, 1.0, false};
}

MeasureSpace RangeSpace(const PointList& list)
{
    MeasureSpace space = UnitCubeSpace(list.dimension);
    if (list.range == TableRange::Signed) {
        space.measure = std::pow(2.0, list.dimension);  // exact: 2, 4 or 8
    }
    return space;
}

// On a segment that is not periodic n must be at least 2, since n points leave n - 1 gaps: 5
// points on length 1 give 1 / 4, on a circle 1 / 5.
double MaxSpreadDistance(const MeasureSpace& space, std::size_t n)
{
    const double count = static_cast<double>(n);
    switch (space.measureDimension) {
    case 1:
        return space.measure / (space.periodic ? count : count - 1.0);
    case 2:
        return std::sqrt(2.0 * space.measure / (std::sqrt(3.0) * count));
    case 3:
        return std::cbrt(std::sqrt(2.0) * space.measure / count);
    default:
        return 0.0;
    }
}

double RhoAt(const PrefixQuality& quality, std::size_t n)
{
    return SmallestAt(quality.steps, n) / MaxSpreadDistance(quality.space, n);
}

std::vector<std::size_t> PrefixCounts(std::size_t count)
{
    std::vector<std::size_t> counts;
    // The min ends the doubling on the count itself: 10 gives 2, 4, 8, 10, and 8 gives 2, 4, 8
    // with no repeat. From there n would stay at the count, so the break is what ends the loop.
    for (std::size_t n = 2; count >= 2; n = std::min(2 * n, count)) {
        counts.push_back(n);
        if (n == count) {
            break;
        }
    }
    return counts;
}

PrefixQuality MeasurePrefixQuality(const PointList& list, const MeasureSpace& space,
                                   const std::function<void(double)>& progress)
{
    PrefixQuality quality;
    quality.space = space;
    const std::size_t count = PointCount(list);
    if (count < 2) {
        return quality;
    }
    // The pass over the list and the rows take about the same time.
    const auto half = [&](double offset) {
        // Maps a phase's own 0 to 1 onto its half of the whole: 0.4 of the second phase reports
        // 0.7.
        return [&progress, offset](double done) {
            if (progress) {
                progress(offset + done / 2.0);
            }
        };
    };
    const std::vector<std::size_t> counts = PrefixCounts(count);
    std::vector<double> means;
    if (space.periodic) {
        PeriodicSmallestDistanceSteps(list, quality.steps, half(0.0));
        PeriodicMeanNearestDistances(list, counts, means, half(0.5));
    } else if (!SmallestDistanceSteps(list, quality.steps, half(0.0)) ||
               !MeanNearestDistances(list, counts, means, half(0.5))) {
        quality.outOfMemory = true;
        return quality;
    }
    for (std::size_t row = 0; row < counts.size(); ++row) {
        PrefixRow prefix;
        prefix.n = counts[row];
        prefix.smallestDistance = SmallestAt(quality.steps, prefix.n);
        prefix.rho = prefix.smallestDistance / MaxSpreadDistance(space, prefix.n);
        prefix.meanNearestDistance = means[row];
        quality.rows.push_back(prefix);
    }

    // Between steps rho only rises (the distance holds while MaxSpreadDistance
    // shrinks), so its lowest value over n >= 16 is at 16 or at a step.
    constexpr std::size_t FROM = 16;
    if (count >= FROM) {
        quality.hasLowestRho = true;
        quality.lowestRho = INFINITE;
        auto consider = [&](std::size_t n) {
            if (n < FROM || n > count) {
                return;
            }
            const double rho = RhoAt(quality, n);
            // On equal rho the smaller n wins, whatever order the candidates come in.
            if (rho < quality.lowestRho || (rho == quality.lowestRho && n < quality.lowestRhoAt)) {
                quality.lowestRho = rho;
                quality.lowestRhoAt = n;
            }
        };
        consider(FROM);
        for (const DistanceStep& step : quality.steps) {
            consider(step.n);
        }
    }
    return quality;
}

}  // namespace quorvell::kit
