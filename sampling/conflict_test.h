#pragma once

#include <cmath>

#include "quorvell/quorvell.h"

namespace quorvell {

// The one decision of the sampler: a candidate conflicts with an accepted
// sample when their distance is at most minDistance (equality conflicts).
// Differences and sums are formed in double; the 1-D difference, the sum of
// squares and its square root are each rounded to float at exactly these
// points, so that every build makes the same decisions.

inline bool Conflicts(float candidate, float sample, float minDistance)
{
    const float difference = static_cast<float>(static_cast<double>(sample) - static_cast<double>(candidate));
    return std::fabs(difference) <= minDistance;
}

inline float DistanceFromSquaredSum(double squaredSum)
{
    const float roundedSum = static_cast<float>(squaredSum);
    return static_cast<float>(std::sqrt(static_cast<double>(roundedSum)));
}

inline bool Conflicts(const Point2& candidate, const Point2& sample, float minDistance)
{
    const double dx = static_cast<double>(candidate.x) - static_cast<double>(sample.x);
    const double dy = static_cast<double>(candidate.y) - static_cast<double>(sample.y);
    return DistanceFromSquaredSum(dx * dx + dy * dy) <= minDistance;
}

inline bool Conflicts(const Point3& candidate, const Point3& sample, float minDistance)
{
    const double dx = static_cast<double>(candidate.x) - static_cast<double>(sample.x);
    const double dy = static_cast<double>(candidate.y) - static_cast<double>(sample.y);
    const double dz = static_cast<double>(candidate.z) - static_cast<double>(sample.z);
    return DistanceFromSquaredSum((dx * dx + dy * dy) + dz * dz) <= minDistance;
}

}  // namespace quorvell
