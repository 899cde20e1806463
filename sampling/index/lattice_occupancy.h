#pragma once

#include <cstdint>

#include "sampling/lattice.h"

namespace quorvell {

// Which of the 32768 lattice values of the unit interval hold an accepted
// sample, one bit each. In one dimension the conflict test depends only on
// the distance to a sample, and grows with it, so the nearest sample on each
// side of a candidate decides whether any sample conflicts.
// `summary` has one bit per word, set when the word holds a sample, so that
// the nearest sample on a side is found in a few steps however far it lies
// (a line of few samples would otherwise be scanned word by word).
struct LatticeOccupancy {
    static constexpr int32_t WORDS = LATTICE_SIZE / 64;
    static constexpr int32_t SUMMARY_WORDS = WORDS / 64;
    uint64_t words[WORDS] = {};
    uint64_t summary[SUMMARY_WORDS] = {};
};

void MarkOccupied(LatticeOccupancy& occupancy, int32_t index);

// Whether the candidate with lattice index `index` conflicts with a sample.
bool ConflictsInOccupancy(const LatticeOccupancy& occupancy, int32_t index, float minDistance);

// The periodic line: values k / 32768 around a circle of 32768 steps. The
// nearest occupied value on each side, around the join, decides whether any
// sample lies within the minimum distance (the shorter way round).
bool ConflictsInWrappedOccupancy(const LatticeOccupancy& occupancy, int32_t index, float minDistance);

// One dimension's index: the occupied lattice values, kept across shrinks,
// tested at the run's current minimum distance; WRAPPED, around the join of
// the periodic line.
template <bool WRAPPED>
struct LineOccupancyIndex {
    LatticeOccupancy occupancy;
    const float& minDistance;

    bool Conflicts(const LatticePoint<1>& point) const
    {
        return WRAPPED ? ConflictsInWrappedOccupancy(occupancy, point.index[0], minDistance)
                       : ConflictsInOccupancy(occupancy, point.index[0], minDistance);
    }
    bool Insert(const LatticePoint<1>& point)
    {
        MarkOccupied(occupancy, point.index[0]);
        return true;
    }
    void Prefetch(const LatticePoint<1>&) const {}
    void PrefetchRest(const LatticePoint<1>&) const {}
};

using OccupancyIndex = LineOccupancyIndex<false>;
using WrappedOccupancyIndex = LineOccupancyIndex<true>;

}  // namespace quorvell
