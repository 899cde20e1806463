#pragma once

#include <cstdint>

namespace quorvell {

// Milliseconds since the system started, truncated to 32 bits (so it wraps to
// 0 about every 49.7 days). Each run seeds its random source with it.
uint32_t ReadTickCount();

}  // namespace quorvell
