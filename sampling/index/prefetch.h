#pragma once

namespace quorvell {

// Asks the processor to fetch the cache line that holds `address` into all of
// its caches, ahead of a read. Never faults, whatever the address.
//
// On x86 through a volatile assembler statement rather than __builtin_prefetch:
// GCC (12 at least) counts the builtin as free of side effects, so a function
// that only prefetches is found to be pure and every call to it that is not
// inlined first is dropped as useless. The 2-D grid's prefetches were lost so,
// silently, in every GCC build. A volatile assembler statement is never dropped.
[[gnu::always_inline]] inline void PrefetchLine(const void* address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address);
#endif
}

}  // namespace quorvell
