#pragma once

#include <span>

#include "quorvell/quorvell.h"
#include "sampling/random_source.h"

namespace quorvell {

// Progressive dart throwing in any shape but the cube (options.shape), as the
// reference scan does it (sampling/linear_scan_sampler.h) and with its lists,
// in linear time: each candidate is tested only against the samples that the
// shape's bucket grid (sampling/index/shape_grid.h) finds near it, or, for the
// disc, the ball, the periodic shape and the 2-D box of whole-multiple
// extents, the cube's indexes over their lattices (GenerateSamples). The
// searches, shrinks, progress and stopping are the cube's (GenerateSamples).
//
// The shape must fit the span's dimension, out.size() must not exceed its
// MaxCount, and `options.acceptedAt` must be empty or as long as `out`; the
// caller checks all three. On return the random source stands where the last
// candidate used left it. Returns Ok, OutOfMemory or Stopped.
Status GenerateShapedSamples(RandomSource& random, std::span<float> out, const GenerateOptions& options);
Status GenerateShapedSamples(RandomSource& random, std::span<Point2> out, const GenerateOptions& options);
Status GenerateShapedSamples(RandomSource& random, std::span<Point3> out, const GenerateOptions& options);

// A 2-D box (options.shape) through the shapes' bucket grid, whatever its
// extents: the 2-D boxes whose longer extent is at most MAX_BOX_RATIO times
// the shorter one go through their own grid instead (BoxGridIndex, in
// GenerateSamples), and the tests hold the two to each other at counts beyond
// what the reference scan can reach.
Status GenerateBoxByBuckets(RandomSource& random, std::span<Point2> out, const GenerateOptions& options);

}  // namespace quorvell
