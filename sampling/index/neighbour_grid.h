#pragma once

#include <cstddef>
#include <cstdint>

#include "common/array_memory.h"
#include "sampling/conflict_test.h"
#include "sampling/index/nearby_list.h"
#include "sampling/lattice.h"
#include "sampling/maximal_schedule.h"

namespace quorvell {

// The accepted samples of the Maximal progression by lattice cell, for its
// two questions (a RoomQuery, maximal_schedule.h): does a sample conflict
// with a lattice point, does one sample conflict with every corner of a box.
// Cells are cubes of 2^shift lattice steps, at least `reach` wide (a sample
// farther than `reach` steps along an axis never conflicts), so a question
// reads the cells within one cell of the point or box. The cells are kept
// no more numerous than about four per sample of the whole run, and are
// made narrower when the minimum distance shrinks to half a cell.
//
// At the start of each level (not on the line, where every sample is
// chained) every sample so far is sorted by cell (x fastest, then y, then z), so that the
// samples of a row of cells lie side by side (`sorted`, the row's cells
// from `starts`): a question reads one short run of memory per row of its
// window rather than following a chain of samples filed at random places.
// The samples accepted since (about a fifth of a level's in 3-D) are chained
// from their cells (`heads`, `next`), as they come. A question's answer does
// not depend on the order in which it meets the samples.
template <int Dim>
struct NeighbourGrid {
    struct Entry {
        uint16_t index[Dim];
    };

    MemoryArray<Entry> samples;  // room for the run's count, in order of acceptance
    MemoryArray<Entry> sorted;   // the samples before this level, by cell
    MemoryArray<int32_t> starts;  // where each cell's samples begin in `sorted` (two more than the cells)
    MemoryArray<int32_t> next;   // the next sample of this level in the same cell, or -1
    MemoryArray<int32_t> heads;  // the last sample of this level filed in each cell, or -1
    MemoryArray<int32_t> nearby;  // the samples gathered by Near, axis by axis (NEARBY_CAPACITY each)
    std::size_t capacity = 0;
    std::size_t cells = 0;
    int32_t size = 0;
    int shift = -1;
    int32_t cellsPerAxis = 0;
    float minDistance = 0.0f;
    int32_t reach = 0;
    // Squared lattice distances at most sureSquared surely conflict, those
    // above possibleSquared surely do not; between them the conflict test
    // decides (see ConflictReach).
    double sureSquared = 0.0;
    double possibleSquared = 0.0;
    // The same bounds for whole squared lattice distances (WholeBelow).
    uint32_t sureBelow = 0;
    uint32_t possibleBelow = 0;
    const float* coordinates = LatticeCoordinates();

    // Room for `count` samples; false when the memory cannot be had.
    bool Reserve(std::size_t count);

    bool Begin(float distance);
    bool Conflicts(const LatticePoint<Dim>& point) const;
    bool Covers(const LatticeBox<Dim>& box) const;
    bool CoversByPair(const LatticeBox<Dim>& box) const;
    bool Insert(const LatticePoint<Dim>& point);
    // Whether a sample accepted at or after `since` (this level) is surely
    // within the minimum distance of every corner of `box`. Not on the line,
    // where Near gathers nothing (the grid answers) and a box has at most two
    // halves: there the search cost more than the halves it saved asking
    // about (32768 points: 275 against 267 ns a point).
    bool SurelyCoveredSince(const LatticeBox<Dim>& box, int32_t since) const
        requires(Dim > 1);
    // The samples that may conflict with some point of `box`, for questions
    // about the points and boxes inside it until the next Insert or Near.
    NearbyList<Dim, NeighbourGrid> Near(const LatticeBox<Dim>& box) const;
};

extern template struct NeighbourGrid<1>;
extern template struct NeighbourGrid<2>;
extern template struct NeighbourGrid<3>;

// The lattice steps beyond which, along any one axis, no sample conflicts
// at the minimum distance. A coordinate is k / 32767 rounded to float (off by
// at most 2^-25, 0.001 steps), and the differences, the sum of squares and its
// square root are rounded once each (relative errors of 2^-24, 0.01 steps at
// the longest distance): the conflict test's distance is within 0.02 lattice
// steps of the exact lattice distance, well inside the margin of
// NEIGHBOUR_MARGIN steps used here and for the squared bounds.
inline constexpr double NEIGHBOUR_MARGIN = 0.05;

inline int32_t ConflictReach(float minDistance)
{
    return static_cast<int32_t>(static_cast<double>(minDistance) * LATTICE_MAX + NEIGHBOUR_MARGIN) + 1;
}

}  // namespace quorvell
