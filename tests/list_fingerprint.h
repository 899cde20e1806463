#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvell::testing {

// FNV-1a over the bytes of every coordinate: a stored stand-in for a list too
// long to keep in a test.
inline uint64_t Fingerprint(const std::vector<float>& values)
{
    uint64_t hash = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    for (std::size_t i = 0; i < values.size() * sizeof(float); ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

}  // namespace quorvell::testing
