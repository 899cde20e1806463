#pragma once

#include <cstdint>

#include "common/point.h"
#include "sampling/point_list.h"
#include "sampling/random_source.h"

namespace quorvell {

// The reference sampler: the same dart throwing as GenerateSamples, testing
// every candidate against every accepted sample in turn. Its time grows with
// the square of the count; the indexed sampler must give exactly its lists.
void GenerateSamplesByLinearScan(RandomSource& random, PointList<float>& list, int32_t count,
                                 float* acceptedAt = nullptr);
void GenerateSamplesByLinearScan(RandomSource& random, PointList<Point2>& list, int32_t count,
                                 float* acceptedAt = nullptr);
void GenerateSamplesByLinearScan(RandomSource& random, PointList<Point3>& list, int32_t count,
                                 float* acceptedAt = nullptr);

}  // namespace quorvell
