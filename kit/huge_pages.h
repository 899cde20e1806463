#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

#include "common/array_memory.h"

namespace quorvell::kit {

// Asks the kernel to back the 2 MiB pages that lie wholly inside [data, data
// + bytes) with one page each instead of 512: the measures read and write
// arrays of tens of megabytes once or twice each, where taking each 4 KiB
// page on its first write costs more than the writing (a tenth of a second
// at 10^6 points on a virtual machine). Pages are still taken only as they
// are first written, now 2 MiB at a time. Only advice: where the kernel
// gives no such pages the arrays work as before.
inline void AdviseHugePages(void* data, std::size_t bytes)
{
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{1} << 21;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (begin + bytes) & ~(HUGE_PAGE - 1);
    if (data != nullptr && last > first) {
        static_cast<void>(::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
    }
}

// AllocateArray (common/array_memory.h) for an array that is written
// through: its whole 2 MiB pages advised as above.
template <typename T>
MemoryArray<T> AllocateLargeArray(std::size_t count)
{
    MemoryArray<T> array = AllocateArray<T>(count);
    if (array) {
        AdviseHugePages(array.get(), count * sizeof(T));
    }
    return array;
}

}  // namespace quorvell::kit
