#pragma once

#include <span>

#include "quorvell/quorvell.h"
#include "sampling/random_source.h"

namespace quorvell {

// Progressive dart throwing on the sphere or the hemisphere (options.shape),
// with the lists of the reference scan (sampling/linear_scan_sampler.h), as
// GenerateShapedSamples gives them for the other shapes; that function hands
// these two shapes here. The caller checks what it checks. Returns Ok,
// OutOfMemory or Stopped; the random source then stands where the last
// candidate used left it.
Status GenerateSurfaceSamples(RandomSource& random, std::span<Point3> out, const GenerateOptions& options);

}  // namespace quorvell
