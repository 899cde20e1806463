#pragma once

#include <span>

#include "quorvell/quorvell.h"
#include "sampling/random_source.h"

namespace quorvell {

// The reference sampler: the same dart throwing as GenerateSamples, testing
// every candidate against every accepted sample in turn. Its time grows with
// the square of the count; the indexed sampler must give exactly its lists.
// `acceptedAt` is empty or as long as `out`.
void GenerateSamplesByLinearScan(RandomSource& random, std::span<float> out, std::span<float> acceptedAt = {});
void GenerateSamplesByLinearScan(RandomSource& random, std::span<Point2> out, std::span<float> acceptedAt = {});
void GenerateSamplesByLinearScan(RandomSource& random, std::span<Point3> out, std::span<float> acceptedAt = {});

}  // namespace quorvell
