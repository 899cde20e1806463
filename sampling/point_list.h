#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace quorvell {

struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};

// The accepted samples of one run, by value, in order of acceptance. The
// storage for the whole run is taken up front, so a list that cannot be held
// fails before any work is done instead of part way through.
template <typename Sample>
struct PointList {
    std::unique_ptr<Sample[], FreeMemory> samples;
    int32_t size = 0;
    int32_t capacity = 0;
};

// Makes room for `capacity` samples and empties the list. Returns false, with
// the list left empty and unallocated, when the memory cannot be had.
template <typename Sample>
bool ReservePointList(PointList<Sample>& list, int32_t capacity)
{
    list.samples.reset();
    list.size = 0;
    list.capacity = 0;
    if (capacity <= 0) {
        return true;
    }
    void* memory = std::malloc(static_cast<std::size_t>(capacity) * sizeof(Sample));
    if (memory == nullptr) {
        return false;
    }
    list.samples.reset(static_cast<Sample*>(memory));
    list.capacity = capacity;
    return true;
}

}  // namespace quorvell
