#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sampling/lattice.h"
#include "sampling/index/cell_rows.h"
#include "common/array_memory.h"

namespace quorvell {

// The shape of a grid over the lattice of the unit square or cube for one
// minimum distance. Its cells are so small that no two accepted samples share
// one (they all lie farther apart than the minimum distance), so a cell holds
// at most one sample: its lattice offsets within the cell (each needs
// `offsetBits` bits), packed in an integer just wide enough.
struct GridGeometry {
    int32_t cellWidth = 1;     // lattice values along each axis of a cell
    int32_t cellsPerAxis = 0;
    int32_t reach = 0;         // a conflict lies within this many lattice values of a candidate along each axis
    int32_t offsetBits = 0;
    uint64_t cellReciprocal = 0;  // ceil(2^32 / cellWidth): n / cellWidth is (n * this) >> 32 for n < 2^16
    float threshold = 0.0f;       // ConflictThreshold of the minimum distance
    // Squared lattice distances that settle a test without floating point: at
    // or below `surelyConflicting` the sample conflicts, above `possiblyConflicting`
    // it does not; in between the exact test decides.
    int64_t surelyConflicting = -1;
    int64_t possiblyConflicting = 0;
    bool prefetch = false;        // whether the cells outgrow the processor's caches
    const float* coordinates = nullptr;  // the coordinate of each draw (LatticeScale)
};

// The geometry of a minimum distance, for lattice points placed as the scale
// says (the cube's by default).
GridGeometry ComputeGridGeometry(int dimension, float minDistance, const LatticeScale& scale = CubeLatticeScale());

// The most cells that the window of a query spans along one axis.
inline constexpr int MAX_WINDOW_CELLS = 16;

// Bits per axis of the packed offsets in a cell type: as many as leave a
// spare bit, so that all ones can mark an empty cell (at most 16).
template <int Dim, typename Cell>
inline constexpr int FIELD_BITS = static_cast<int>((8 * sizeof(Cell) - 1) / Dim) < 16
                                      ? static_cast<int>((8 * sizeof(Cell) - 1) / Dim)
                                      : 16;

// Whether a cell type holds the offsets of a geometry.
template <int Dim, typename Cell>
bool CellFits(const GridGeometry& geometry)
{
    return geometry.offsetBits <= FIELD_BITS<Dim, Cell>;
}

// The grid finds the samples near a candidate; the decision is still the
// conflict test itself, made through its exact threshold.
template <int Dim, typename Cell>
struct SpatialGrid {
    static constexpr Cell EMPTY = static_cast<Cell>(~Cell{0});

    GridGeometry geometry;
    MemoryArray<Cell> cells;
    // LaneBound of the geometry's two bounds, as the 2-D query compares them.
    int32_t sureLaneBound = 0;
    int32_t possibleLaneBound = 0;
};

// A bound on squared lattice distances as 32-bit lanes compare with it: a sum
// is at most `bound` when it lies below bound + 1, clamped to 32 bits.
inline int32_t LaneBound(int64_t bound)
{
    return static_cast<int32_t>(std::clamp<int64_t>(bound + 1, 0, INT32_MAX));
}

// Allocates the grid's cells and empties them. Returns false when they cannot
// be allocated.
template <int Dim, typename Cell>
bool ResetSpatialGrid(SpatialGrid<Dim, Cell>& grid, const GridGeometry& geometry);

template <int Dim, typename Cell>
void InsertIntoSpatialGrid(SpatialGrid<Dim, Cell>& grid, const LatticePoint<Dim>& point);

// Whether the point conflicts with an accepted sample in the grid. The point
// may lie up to the reach beyond the lattice on either side (a periodic
// candidate's image), as long as the geometry's coordinates cover it.
template <int Dim, typename Cell>
bool ConflictsInSpatialGrid(const SpatialGrid<Dim, Cell>& grid, const LatticePoint<Dim>& point);

// n / cellWidth for 0 <= n < 2^16. With M = ceil(2^32 / W) = 2^32 / W + e,
// 0 <= e < 1, and n = qW + r: n * M / 2^32 < q + (W - 1) / W + 2^-16 < q + 1
// because W <= 2^15, so the product floors to q.
inline int32_t CellOf(const GridGeometry& geometry, int32_t n)
{
    return static_cast<int32_t>((static_cast<uint64_t>(n) * geometry.cellReciprocal) >> 32);
}

// Two dimensions: asks the processor to fetch the cells that a test of the
// point will read (PrefetchCellRows); worth it only when the geometry says
// `prefetch`, which the caller checks.
template <typename Cell>
inline void PrefetchSpatialGrid(const SpatialGrid<2, Cell>& grid, const LatticePoint<2>& point)
{
    const GridGeometry& geometry = grid.geometry;
    PrefetchCellRows(grid.cells.get(), geometry.cellsPerAxis,
                     CellOf(geometry, std::max(point.index[0] - geometry.reach, 0)),
                     CellOf(geometry, std::min(point.index[0] + geometry.reach, LATTICE_MAX)),
                     CellOf(geometry, std::max(point.index[1] - geometry.reach, 0)),
                     CellOf(geometry, std::min(point.index[1] + geometry.reach, LATTICE_MAX)));
}

}  // namespace quorvell
