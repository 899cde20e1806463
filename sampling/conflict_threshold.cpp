/*
 * Turns a minimum distance into a limit on squared sums by asking the conflict test's own
 * rounding, starting from the rounded square and moving one float at a time.
 */
#include "sampling/conflict_threshold.h"

#include <cmath>
#include <limits>

#include "sampling/conflict_test.h"

namespace quorvell {

float ConflictThreshold(float minDistance)
{
    const auto conflicts = [minDistance](float squaredSum) {
        return DistanceFromSquaredSum(squaredSum) <= minDistance;
    };
    constexpr float infinity = std::numeric_limits<float>::infinity();
    float threshold = static_cast<float>(static_cast<double>(minDistance) * minDistance);
    // Steps down to a conflicting value; the next loop then climbs to the last one.
    while (threshold > 0.0f && !conflicts(threshold)) {
        threshold = std::nextafter(threshold, 0.0f);
    }
    while (conflicts(std::nextafter(threshold, infinity))) {
        threshold = std::nextafter(threshold, infinity);
    }
    return threshold;
}

}  // namespace quorvell
