/*
 * Reads digits from left to right into a 64-bit value and checks the range last.
 */
#include "kit/decimal_number.h"

namespace quorvell::kit {

std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t low, uint64_t high)
{
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, which would wrap: after 1844674407370955161 a digit 5 still
        // fits, a 6 does not.
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace quorvell::kit
