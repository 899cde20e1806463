#pragma once

#include <cstddef>
#include <cstdint>

#include "common/array_memory.h"

namespace quorvell {

// Memory for a spatial index, released with std::free; null when it cannot
// be had; aligned to 64 bytes at least. Blocks of 2 MiB or more are aligned
// to 2 MiB, rounded up to whole 2 MiB pages and offered to the kernel for huge
// pages: the index is read at random, and with small pages nearly every read
// of a large index would also miss the address-translation cache. (The 2-D
// coverage mask of 10^6 points, 3.8 MB, is read by every candidate: on huge
// pages the run takes about 5% less time, for 0.25 MB more.)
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

// An index array kept from one phase of a run to the next: made again, as
// `reserve` elements (at least `needed`), only when the one at hand holds
// fewer than `needed` (fresh pages cost the system their clearing too);
// `capacity` follows it. False (the array empty) when memory runs out.
template <typename T>
bool KeepIndexArray(MemoryArray<T>& array, std::size_t& capacity, std::size_t needed, std::size_t reserve)
{
    if (array != nullptr && capacity >= needed) {
        return true;
    }
    array.reset();
    capacity = 0;
    const std::size_t count = reserve > needed ? reserve : needed;
    array = AllocateIndexArray<T>(count);
    if (array == nullptr) {
        return false;
    }
    capacity = count;
    return true;
}

}  // namespace quorvell
