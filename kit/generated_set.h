#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quorvell/quorvell.h"

namespace quorvell::kit {

// A set made by the library, coordinates of each point together (as in
// PointList), in the order of acceptance.
struct GeneratedSet {
    Status status = Status::Ok;
    std::vector<float> coordinates;
};

// Generate(seed, count points of the dimension) through the public API; the
// progress callback, when set, is passed on.
GeneratedSet GenerateSet(uint32_t seed, int dimension, std::size_t count, const GenerateOptions& options = {});

}  // namespace quorvell::kit
