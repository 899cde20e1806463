#pragma once

#include <cstdint>

namespace quorvell {

// A failure injection point for tests, so that every place where a run can
// run out of memory is reached without tuning an address-space limit to
// today's memory use. The allocation helpers (AllocateArray,
// AllocateIndexMemory) ask it before each allocation; nothing else does.
// The countdown belongs to the calling thread: runs on other threads are
// never touched.

// Makes the `k`-th allocation from now on this thread (1: the next one) fail
// as if the memory could not be had; 0 makes none fail.
void RefuseAllocationAfter(int64_t k);

// True while a refusal set with RefuseAllocationAfter has not yet happened.
bool AllocationRefusalPending();

// For the allocation helpers: true when the allocation being made is to fail.
bool AllocationRefused();

}  // namespace quorvell
