#include "sampling/index/index_memory.h"

#include <cstdlib>

#include <sys/mman.h>

#include "common/allocation_failure.h"

namespace quorvell {
namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
constexpr std::size_t CACHE_LINE = 64;

}  // namespace

void* AllocateIndexMemory(std::size_t bytes)
{
    if (AllocationRefused()) {
        return nullptr;
    }
    if (bytes < HUGE_PAGE) {
        // Aligned to cache lines, which some indexes lay out their entries by.
        return std::aligned_alloc(CACHE_LINE, (bytes + CACHE_LINE) / CACHE_LINE * CACHE_LINE);
    }
    const std::size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* memory = std::aligned_alloc(HUGE_PAGE, rounded);
    if (memory != nullptr) {
        // Only advice: the index works the same without huge pages.
        (void)madvise(memory, rounded, MADV_HUGEPAGE);
    }
    return memory;
}

}  // namespace quorvell
