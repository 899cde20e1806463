#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/array_memory.h"
#include "kit/point_list.h"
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

// Whether a value read from a list is the value a set holds: six significant
// digits move a value by at most 5e-7 of its size, the floats of the
// shortest text by nothing, so 1e-5 of its size (at least 1e-5) is allowed.
bool NearPrinted(double value, double expected);

// How a run compares with the first points of a list: a failed run reports
// a lack of memory, a run that is made holds the list's values (NearPrinted).
enum class RunMatch { Begins, Differs, OutOfMemory };

// Generate(seed, `count` points of the list's dimension) compared with the
// list's first `count` points (the list holds at least that many).
RunMatch RunBeginsList(uint32_t seed, const PointList& list, std::size_t count, const GenerateOptions& options);

}  // namespace quorvell::kit
