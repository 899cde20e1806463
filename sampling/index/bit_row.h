#pragma once

#include <cstdint>

namespace quorvell {

// Sets bits first..last (inclusive, first <= last) of a row of 64-bit words,
// a word at a time: the coverage masks mark the boxes a sample covers this way.
[[gnu::always_inline]] inline void SetBits(uint64_t* row, int32_t first, int32_t last)
{
    const int32_t firstWord = first >> 6;
    const int32_t lastWord = last >> 6;
    const uint64_t fromFirst = ~uint64_t{0} << (first & 63);
    const uint64_t toLast = ~uint64_t{0} >> (63 - (last & 63));
    if (firstWord == lastWord) {
        row[firstWord] |= fromFirst & toLast;
        return;
    }
    row[firstWord] |= fromFirst;
    for (int32_t word = firstWord + 1; word < lastWord; ++word) {
        row[word] = ~uint64_t{0};
    }
    row[lastWord] |= toLast;
}

}  // namespace quorvell
