#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "common/allocation_failure.h"

namespace quorvell {

struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};

// An array from malloc, released with free.
template <typename T>
using MemoryArray = std::unique_ptr<T[], FreeMemory>;

// An array of `count` elements (uninitialised), or null when the memory
// cannot be had. Nothing here throws: a failure is the caller's to report.
template <typename T>
MemoryArray<T> AllocateArray(std::size_t count)
{
    if (count > SIZE_MAX / sizeof(T) || AllocationRefused()) {
        return nullptr;
    }
    return MemoryArray<T>(static_cast<T*>(std::malloc(count == 0 ? 1 : count * sizeof(T))));
}

}  // namespace quorvell
