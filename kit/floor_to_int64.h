#pragma once

#include <cstdint>

namespace quorvell::kit {

// floor(value) as an integer, for |value| < 2^63: std::floor is a library
// call on processors without SSE4.1, and the measures floor a few times for
// every point they look at. The truncation is exact, and steps down by one
// where it rounded a negative value up.
inline int64_t FloorToInt64(double value)
{
    const auto truncated = static_cast<int64_t>(value);
    return truncated - (value < static_cast<double>(truncated) ? 1 : 0);
}

}  // namespace quorvell::kit
