#pragma once

#include <cstdint>

#include "common/point.h"
#include "sampling/point_list.h"
#include "sampling/random_source.h"

namespace quorvell {

inline constexpr float INITIAL_MIN_DISTANCE = 0.5f;
inline constexpr double SHRINK_FACTOR = 0.75;
inline constexpr int32_t MAX_ATTEMPTS = 1000;

// The number of distinct samples that the random source can produce in a
// dimension (32768 per coordinate). Equal samples lie at distance 0 and always
// conflict, so no run can accept more than this; 0 for an unknown dimension.
int64_t MaxDistinctSamples(int32_t dimension);

// The next, smaller minimum distance after a failed search.
inline float ShrinkMinDistance(float minDistance)
{
    return static_cast<float>(static_cast<double>(minDistance) * SHRINK_FACTOR);
}

// Progressive dart throwing: appends samples to `list` until it holds `count`.
// Each search draws up to MAX_ATTEMPTS candidates and keeps the first free one
// among the first MAX_ATTEMPTS - 1; a search that reaches its last attempt keeps
// nothing and shrinks the minimum distance. A candidate is tested only against
// the accepted samples that a spatial index finds near it, so the time grows
// linearly with the count; the list is the same as a linear scan's.
//
// The list must have room for `count` samples, and `count` must not exceed
// MaxDistinctSamples of the dimension, or the search would never end. When
// `acceptedAt` is given, it receives for each accepted sample the minimum
// distance in force when it was accepted (room for `count` floats). Returns
// false, with the list incomplete, when the index cannot be allocated.
bool GenerateSamples(RandomSource& random, PointList<float>& list, int32_t count, float* acceptedAt = nullptr);
bool GenerateSamples(RandomSource& random, PointList<Point2>& list, int32_t count, float* acceptedAt = nullptr);
bool GenerateSamples(RandomSource& random, PointList<Point3>& list, int32_t count, float* acceptedAt = nullptr);

}  // namespace quorvell
