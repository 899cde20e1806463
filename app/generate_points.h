#pragma once

#include <cstdint>

#include "common/output_format.h"
#include "output/output_channel.h"

namespace quorvell {

// One whole run: seeds the random source with the tick count, generates
// `count` samples of the dimension and writes them in `format`. Returns 0
// after a written list (also when the reader closed the pipe early) and -1
// when the dimension is not 1, 2 or 3, the count can never be met, the list
// cannot be allocated ("Not enough memory for <count> points.") or writing
// failed (reported on standard error).
int32_t GeneratePoints(OutputChannel& channel, int32_t dimension, int32_t count, OutputFormat format);

// The same run with an explicit seed in place of the tick count.
int32_t GeneratePointsFromSeed(OutputChannel& channel, uint32_t seed, int32_t dimension, int32_t count,
                               OutputFormat format);

}  // namespace quorvell
