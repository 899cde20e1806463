#pragma once

#include <span>

#include "quorvell/quorvell.h"
#include "sampling/maximal_schedule.h"
#include "sampling/random_source.h"

namespace quorvell {

// The Maximal progression (maximal_schedule.h) of options.shape from the
// random source's current state, the samples found through a grid of one
// sample a cell (the square), a neighbour grid (the line and the cube) or a
// cell table (every other shape), in time linear in the
// count. The same lists as GenerateMaximalSamplesByLinearScan; the same
// contract as GenerateSamples. `schedule` is for measuring others.
Status GenerateMaximalSamples(RandomSource& random, std::span<float> out, const GenerateOptions& options = {},
                              const MaximalSchedule& schedule = MAXIMAL_SCHEDULE);
Status GenerateMaximalSamples(RandomSource& random, std::span<Point2> out, const GenerateOptions& options = {},
                              const MaximalSchedule& schedule = MAXIMAL_SCHEDULE);
Status GenerateMaximalSamples(RandomSource& random, std::span<Point3> out, const GenerateOptions& options = {},
                              const MaximalSchedule& schedule = MAXIMAL_SCHEDULE);

}  // namespace quorvell
