#pragma once

#include <span>

#include "quorvell/quorvell.h"
#include "sampling/random_source.h"

namespace quorvell {

// The reference sampler: the same dart throwing as GenerateSamples, testing
// every candidate against every accepted sample in turn, by the shape's own
// distance (sampling/shape.h). Its time grows with the square of the count;
// the indexed samplers must give exactly its lists. It defines the set of
// every shape. `acceptedAt` is empty or as long as `out`; the shape must fit
// the dimension (ShapeFits).
void GenerateSamplesByLinearScan(RandomSource& random, std::span<float> out, std::span<float> acceptedAt = {},
                                 const Shape& shape = {});
void GenerateSamplesByLinearScan(RandomSource& random, std::span<Point2> out, std::span<float> acceptedAt = {},
                                 const Shape& shape = {});
void GenerateSamplesByLinearScan(RandomSource& random, std::span<Point3> out, std::span<float> acceptedAt = {},
                                 const Shape& shape = {});

// The reference of the Maximal progression (maximal_schedule.h): its
// schedule over the shape's lattice (shape_lattice.h), each question answered
// by a scan of every accepted sample with the shape's distance. The shape
// must fit the dimension (ShapeFits).
void GenerateMaximalSamplesByLinearScan(RandomSource& random, std::span<float> out, std::span<float> acceptedAt = {},
                                        const Shape& shape = {});
void GenerateMaximalSamplesByLinearScan(RandomSource& random, std::span<Point2> out, std::span<float> acceptedAt = {},
                                        const Shape& shape = {});
void GenerateMaximalSamplesByLinearScan(RandomSource& random, std::span<Point3> out, std::span<float> acceptedAt = {},
                                        const Shape& shape = {});

}  // namespace quorvell
