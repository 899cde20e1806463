#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/array_memory.h"
#include "sampling/index/index_memory.h"

namespace quorvell {

// The overflow pool of a grid of buckets: a bucket holds up to Bucket::SLOTS
// samples (`count`), and the samples beyond go on in a chain of buckets in the
// pool (`overflow`: the next one's place in the pool plus one, 0 for none).

// The bucket of a full chain that has a free slot: its last one, or a new one
// added to the pool; null when the pool had to grow and could not.
template <typename Bucket>
[[gnu::noinline]] Bucket* RoomInOverflow(Bucket* bucket, MemoryArray<Bucket>& pool, int32_t& poolSize,
                                         int32_t& poolCapacity)
{
    while (bucket->count == Bucket::SLOTS) {
        if (bucket->overflow == 0) {
            if (poolSize == poolCapacity) {
                // The pool moves as it grows: hold the bucket by its place.
                const bool inPool = pool != nullptr && bucket >= pool.get() && bucket < pool.get() + poolCapacity;
                const std::ptrdiff_t place = inPool ? bucket - pool.get() : 0;
                const int32_t capacity = std::max(64, 2 * poolCapacity);
                MemoryArray<Bucket> grown = AllocateIndexArray<Bucket>(static_cast<std::size_t>(capacity));
                if (grown == nullptr) {
                    return nullptr;
                }
                if (poolSize > 0) {
                    std::memcpy(static_cast<void*>(grown.get()), pool.get(),
                                static_cast<std::size_t>(poolSize) * sizeof(Bucket));
                }
                pool = std::move(grown);
                poolCapacity = capacity;
                if (inPool) {
                    bucket = pool.get() + place;
                }
            }
            std::memset(static_cast<void*>(&pool[static_cast<std::size_t>(poolSize)]), 0, sizeof(Bucket));
            bucket->overflow = ++poolSize;
        }
        bucket = &pool[static_cast<std::size_t>(bucket->overflow - 1)];
    }
    return bucket;
}

// The bucket of a chain that has a free slot (null when none can be had):
// mostly the first.
template <typename Bucket>
inline Bucket* BucketWithRoom(Bucket* bucket, MemoryArray<Bucket>& pool, int32_t& poolSize, int32_t& poolCapacity)
{
    return bucket->count < Bucket::SLOTS ? bucket : RoomInOverflow(bucket, pool, poolSize, poolCapacity);
}

}  // namespace quorvell
