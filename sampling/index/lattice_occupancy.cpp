/*
 * Answers whether a candidate on a one-dimensional lattice conflicts with an accepted sample,
 * using a two-level bitmap. Marking a sample sets its bit in `words` and the bit of that word in
 * `summary`. A conflict test first checks the candidate's own bit, then searches outward on each
 * side: the rest of its word, then the summary for the next word in use, then that word. Only the
 * values found this way are measured against the minimum distance.
 */
#include "sampling/index/lattice_occupancy.h"

#include <algorithm>
#include <bit>

#include "sampling/conflict_test.h"

namespace quorvell {
namespace {

constexpr int32_t NONE = -1;

// The highest word below `word` that holds a sample, or NONE.
int32_t WordBelow(const LatticeOccupancy& occupancy, int32_t word)
{
    int32_t group = word >> 6;
    const int bit = word & 63;
    // Keeps only the bits below `word`, which the caller has already searched.
    uint64_t bits = bit == 0 ? 0 : occupancy.summary[group] & ((uint64_t{1} << bit) - 1);
    while (bits == 0) {
        if (--group < 0) {
            return NONE;
        }
        bits = occupancy.summary[group];
    }
    // The highest set bit is the nearest word: with only bit 2 of group 0 set, countl_zero is 61
    // and the result is 0 * 64 + 63 - 61 = 2.
    return group * 64 + 63 - std::countl_zero(bits);
}

// The lowest word above `word` that holds a sample, or NONE.
int32_t WordAbove(const LatticeOccupancy& occupancy, int32_t word)
{
    int32_t group = word >> 6;
    const int bit = word & 63;
    // Bit 63 is handled apart because a shift by 64 would be undefined.
    uint64_t bits = bit == 63 ? 0 : occupancy.summary[group] & (~uint64_t{0} << (bit + 1));
    while (bits == 0) {
        if (++group >= LatticeOccupancy::SUMMARY_WORDS) {
            return NONE;
        }
        bits = occupancy.summary[group];
    }
    return group * 64 + std::countr_zero(bits);
}

// The highest occupied index below `index`, or NONE.
int32_t NearestBelow(const LatticeOccupancy& occupancy, int32_t index)
{
    int32_t word = index >> 6;
    const int bit = index & 63;
    uint64_t bits = bit == 0 ? 0 : occupancy.words[word] & ((uint64_t{1} << bit) - 1);
    if (bits == 0) {
        word = WordBelow(occupancy, word);
        if (word == NONE) {
            return NONE;
        }
        // Not zero, as a summary bit is set only together with a bit of its word; the count below
        // relies on that.
        bits = occupancy.words[word];
    }
    return word * 64 + 63 - std::countl_zero(bits);
}

// The lowest occupied index above `index`, or NONE.
int32_t NearestAbove(const LatticeOccupancy& occupancy, int32_t index)
{
    int32_t word = index >> 6;
    const int bit = index & 63;
    uint64_t bits = bit == 63 ? 0 : occupancy.words[word] & (~uint64_t{0} << (bit + 1));
    if (bits == 0) {
        word = WordAbove(occupancy, word);
        if (word == NONE) {
            return NONE;
        }
        bits = occupancy.words[word];
    }
    return word * 64 + std::countr_zero(bits);
}

}  // namespace

// Both levels must be set together, or searches from other words would pass over the sample. Index
// 5000 sets bit 8 of word 78 and bit 14 of summary word 1. The index must lie on the lattice, as
// nothing checks it here.
void MarkOccupied(LatticeOccupancy& occupancy, int32_t index)
{
    occupancy.words[index >> 6] |= uint64_t{1} << (index & 63);
    occupancy.summary[index >> 12] |= uint64_t{1} << (index >> 6 & 63);
}

bool ConflictsInOccupancy(const LatticeOccupancy& occupancy, int32_t index, float minDistance)
{
    if ((occupancy.words[index >> 6] >> (index & 63)) & 1u) {
        return true;  // an equal sample lies at distance 0
    }
    const float* coordinates = LatticeCoordinates();
    const float candidate = coordinates[index];
    const int32_t below = NearestBelow(occupancy, index);
    if (below != NONE && Conflicts(candidate, coordinates[below], minDistance)) {
        return true;
    }
    const int32_t above = NearestAbove(occupancy, index);
    return above != NONE && Conflicts(candidate, coordinates[above], minDistance);
}

bool ConflictsInWrappedOccupancy(const LatticeOccupancy& occupancy, int32_t index, float minDistance)
{
    if ((occupancy.words[index >> 6] >> (index & 63)) & 1u) {
        return true;
    }
    // The distance of `steps` along the circle, the shorter way, exact in float.
    const auto conflicts = [minDistance](int32_t steps) {
        const int32_t shorter = std::min(steps, LATTICE_SIZE - steps);
        return static_cast<float>(shorter) / static_cast<float>(LATTICE_SIZE) <= minDistance;
    };
    int32_t below = NearestBelow(occupancy, index);
    if (below == NONE) {
        below = NearestBelow(occupancy, LATTICE_SIZE - 1);
        below = below == NONE && ((occupancy.words[LatticeOccupancy::WORDS - 1] >> 63) & 1u) ? LATTICE_MAX : below;
    }
    if (below != NONE && conflicts((index - below + LATTICE_SIZE) % LATTICE_SIZE)) {
        return true;
    }
    int32_t above = NearestAbove(occupancy, index);
    if (above == NONE) {
        // Index 0 is tested by itself because NearestAbove leaves out the index it starts from.
        above = (occupancy.words[0] & 1u) != 0 ? 0 : NearestAbove(occupancy, 0);
    }
    // Adding LATTICE_SIZE keeps the difference positive across the join: from 32766 up to 2 is 4
    // steps.
    return above != NONE && conflicts((above - index + LATTICE_SIZE) % LATTICE_SIZE);
}

}  // namespace quorvell
