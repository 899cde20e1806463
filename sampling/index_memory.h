#pragma once

#include <cstddef>

namespace quorvell {

// Memory for a spatial index, released with std::free; null when it cannot
// be had. Large blocks are aligned to 2 MiB and offered to the kernel for
// huge pages: the index is read at random, and with small pages nearly every
// read of a large index would also miss the address-translation cache.
void* AllocateIndexMemory(std::size_t bytes);

}  // namespace quorvell
