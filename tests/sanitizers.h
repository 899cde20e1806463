#pragma once

// QUORVELL_UNDER_ASAN is defined when the tests are built with
// AddressSanitizer, which reserves address space of its own: tests that limit
// a run's address space or count its allocations are left out then.
#if defined(__SANITIZE_ADDRESS__)
#define QUORVELL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVELL_UNDER_ASAN 1
#endif
#endif
