#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/array_memory.h"
#include "quorvell/quorvell.h"

namespace quorvell::kit {

// A set made by the library, coordinates of each point together (as in
// PointList), in the order of acceptance. Its memory is taken without
// exceptions: a set too large for memory is Status::OutOfMemory.
struct GeneratedSet {
    Status status = Status::Ok;
    MemoryArray<float> data;
    std::size_t size = 0;  // the number of coordinates
};

inline std::span<float> Coordinates(const GeneratedSet& set)
{
    return {set.data.get(), set.data ? set.size : 0};
}

// Generate(seed, count points of the dimension) through the public API; the
// progress callback, when set, is passed on.
GeneratedSet GenerateSet(uint32_t seed, int dimension, std::size_t count, const GenerateOptions& options = {});

}  // namespace quorvell::kit
