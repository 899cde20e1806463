#pragma once

#include <cstddef>
#include <cstdint>

#include "common/array_memory.h"

namespace quorvell {

// Memory for a spatial index, released with std::free; null when it cannot
// be had; aligned to 64 bytes at least. Large blocks are aligned to 2 MiB and offered to the kernel for
// huge pages: the index is read at random, and with small pages nearly every
// read of a large index would also miss the address-translation cache.
void* AllocateIndexMemory(std::size_t bytes);

// An index array of `count` elements (uninitialised), or null.
template <typename T>
MemoryArray<T> AllocateIndexArray(std::size_t count)
{
    if (count > SIZE_MAX / sizeof(T)) {
        return nullptr;
    }
    return MemoryArray<T>(static_cast<T*>(AllocateIndexMemory(count * sizeof(T))));
}

}  // namespace quorvell
