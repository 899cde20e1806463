#include "common/allocation_failure.h"

namespace quorvell {
namespace {

// Allocations left until the refused one; 0 when none is to be refused.
thread_local int64_t allocationsUntilRefusal = 0;

}  // namespace

void RefuseAllocationAfter(int64_t k)
{
    allocationsUntilRefusal = k > 0 ? k : 0;
}

bool AllocationRefusalPending()
{
    return allocationsUntilRefusal > 0;
}

bool AllocationRefused()
{
    if (allocationsUntilRefusal == 0) {
        return false;
    }
    return --allocationsUntilRefusal == 0;
}

}  // namespace quorvell
