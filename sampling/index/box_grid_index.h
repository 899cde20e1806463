#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/array_memory.h"
#include "quorvell/quorvell.h"
#include "sampling/index/cell_rows.h"
#include "sampling/index/coverage_mask.h"
#include "sampling/index/prefetch.h"
#include "sampling/lattice.h"

namespace quorvell {

// The 2-D box of any extents whose longer one is at most MAX_BOX_RATIO times
// its shorter one: in units of the shorter axis's step (its extent / 32767, a
// "fine step"), the draw k along axis a lies at k * steps[a] fine steps
// ideally, and the grid files it at FinePosition, that place rounded to a
// whole fine step (exact where steps[a] is whole: 4 x 1, 1 x 4, 3 x 1.5, and
// along the shorter axis, whose step is 1), so that the square's grid of one
// sample a cell and its coverage mask (spatial_grid.h, coverage_mask.h) carry
// over with square cells in the box's own units: the lattice is only longer
// along one axis (up to 32767 * steps values) and sparser there. The margins
// of the integer tests (FineMargin in box_grid_index.cpp) cover the rounding,
// and the exact test decides within them.
struct BoxLattice {
    double steps[2] = {1.0, 1.0};                   // fine steps per draw along each axis
    const float* coordinates[2] = {nullptr, nullptr};  // the coordinate of each draw along each axis
    double stepsPerUnit = 0.0;                      // fine steps per unit of the box's length
    double drawsPerUnit[2] = {0.0, 0.0};            // 32767 / the extent along each axis
};

// The draw of a box's coordinate along an axis (the inverse of its table).
inline int32_t BoxDrawOf(const BoxLattice& lattice, float coordinate, int axis)
{
    return ScaledLatticeIndex(coordinate, lattice.drawsPerUnit[axis]);
}

// The largest ratio of the extents that the grid takes: fine positions stay
// below 2^20 (32767 * 32 < 2^20), so that the grid's reciprocals divide
// exactly.
inline constexpr double MAX_BOX_RATIO = 32.0;

// The fine steps per draw of a box's extents (a 2-D box: the first two): 1
// along the shorter axis, the ratio of the extents (rounded to double) along
// the longer; false when that ratio exceeds MAX_BOX_RATIO: such boxes go
// through the shapes' bucket grid (ShapeGrid).
bool BoxLatticeSteps(const float* extent, double (&steps)[2]);

// The fine position of a draw along an axis of `multiplier` (the axis's fine
// steps per draw times 2^32, rounded): (draw * multiplier + 2^31) >> 32, the
// draw's ideal place rounded to a whole fine step; within 0.5 + 32767 * 2^-33
// < 0.50001 fine steps of draw * steps, exactly draw * steps where steps is
// whole, and strictly increasing in the draw (the multiplier is at least 2^32).
inline int32_t FinePosition(int32_t draw, uint64_t multiplier)
{
    return static_cast<int32_t>((static_cast<uint64_t>(draw) * multiplier + (uint64_t{1} << 31)) >> 32);
}

// The grid for one minimum distance, in fine steps: cells cellWidth wide
// along both axes (square in the box's units), so small that no two samples
// share one, each holding its sample's fine offsets within the cell.
struct BoxGridGeometry {
    int32_t cellWidth = 1;
    int32_t cells[2] = {0, 0};       // along each axis
    int32_t latticeMax[2] = {0, 0};  // the last fine position along each axis
    double steps[2] = {1.0, 1.0};
    uint64_t multiplier[2] = {uint64_t{1} << 32, uint64_t{1} << 32};  // FinePosition's, along each axis
    int32_t reach = 0;               // a conflict lies within this many fine steps along each axis
    uint64_t cellReciprocal = 0;     // ceil(2^40 / cellWidth): n / cellWidth is (n * this) >> 40
    float threshold = 0.0f;          // ConflictThreshold of the minimum distance
    // Squared fine distances that settle a test without floating point, as
    // in GridGeometry.
    int64_t surelyConflicting = -1;
    int64_t possiblyConflicting = 0;
    bool prefetch = false;
    const float* coordinates[2] = {nullptr, nullptr};

    int32_t Fine(const LatticePoint<2>& point, int axis) const { return FinePosition(point.index[axis], multiplier[axis]); }
};

// The draw filed at a fine position along an axis whose steps are not whole
// (the inverse of FinePosition there).
int32_t RoundedDrawAtFine(const BoxGridGeometry& geometry, int32_t fine, int axis);

// The draw filed at a fine position along an axis (the inverse of
// FinePosition): where the steps are whole (the multiplier a whole multiple
// of 2^32; always along the shorter axis, whose step is 1), a draw's fine
// position is the draw times them, and the draw the position over them.
inline int32_t DrawAtFine(const BoxGridGeometry& geometry, int32_t fine, int axis)
{
    const uint64_t multiplier = geometry.multiplier[axis];
    if ((multiplier & 0xFFFFFFFFu) != 0) {
        return RoundedDrawAtFine(geometry, fine, axis);
    }
    const auto steps = static_cast<int32_t>(multiplier >> 32);
    return steps == 1 ? fine : fine / steps;
}

BoxGridGeometry ComputeBoxGridGeometry(float minDistance, const BoxLattice& lattice);

// The coverage mask over the fine lattice: boxes of boxWidth fine steps along
// both axes, set once every fine position in them surely conflicts with a
// sample (a superset of the draws' positions along the sparser axis).
struct BoxCoverage {
    int32_t boxWidth = 1;
    uint64_t boxReciprocal = 0;  // ceil(2^40 / boxWidth)
    int32_t boxes[2] = {0, 0};
    int32_t wordsPerRow = 0;
    int64_t surelyConflicting = -1;
    int32_t reach = -1;          // floor(sqrt(surelyConflicting)), or -1
    int32_t lastWholeBox = 0;    // the last box along x whose fine positions all lie in the lattice
    int32_t latticeMax[2] = {0, 0};
    int32_t stampRows = -1;      // as CoverageMask's stamps; -1: none
    MemoryArray<uint64_t> words;
    MemoryArray<int32_t> spans;  // spans[d] = floor(sqrt(surelyConflicting - d * d))
    MemoryArray<StampRow> stamps;
};

// The index of the 2-D box (LocatingIndex over the draws of its candidates):
// the grid and its mask, as GridIndex, in fine steps.
// Cells are 16 bits wide (8 bits of offset per axis: cells up to 255 fine
// steps, so that no offset pair is all ones, the mark of an empty cell; the
// late phases, tested a row of 8 at a time in SSE2) or 64 (the first phases,
// whose cells may be up to 2^19 fine steps wide).
template <typename Cell>
struct BoxGridIndex {
    static constexpr Cell EMPTY = static_cast<Cell>(~Cell{0});
    static constexpr int FIELD_BITS = sizeof(Cell) == 2 ? 8 : 31;
    static constexpr int32_t WIDEST_CELL = sizeof(Cell) == 2 ? 255 : int32_t{1} << 20;

    // Whether the cells of a geometry fit this cell type.
    static bool Takes(const BoxGridGeometry& geometry) { return geometry.cellWidth <= WIDEST_CELL; }

    BoxGridGeometry geometry;
    MemoryArray<Cell> cells;
    int32_t sureLaneBound = 0;
    int32_t possibleLaneBound = 0;
    BoxCoverage coverage;

    bool Reset(const BoxGridGeometry& geometry);

    bool Conflicts(const LatticePoint<2>& point) const { return Covers(Locate(point)) || GridConflicts(point); }
    bool Conflicts(const LatticePoint<2>& point, uint32_t box) const { return Covers(box) || GridConflicts(point); }
    bool Insert(const LatticePoint<2>& point);

    // Fills a fresh index with the samples of the last phases, in order of
    // their row of cells once the index outgrows the caches (as GridIndex).
    template <typename Sample, typename LatticePointOf>
    bool InsertAll(const Sample* samples, int32_t count, const LatticePointOf& latticePointOf)
    {
        if (!geometry.prefetch) {
            for (int32_t i = 0; i < count; ++i) {
                Insert(latticePointOf(samples[i]));
            }
            return true;
        }
        const auto rows = static_cast<std::size_t>(geometry.cells[1]);
        MemoryArray<uint32_t> ends = AllocateArray<uint32_t>(rows + 1);
        MemoryArray<uint32_t> packed = AllocateArray<uint32_t>(static_cast<std::size_t>(count));
        if (ends == nullptr || packed == nullptr) {
            return false;
        }
        std::fill_n(ends.get(), rows + 1, uint32_t{0});
        const auto rowOf = [&](const LatticePoint<2>& point) {
            return static_cast<std::size_t>(CellOf(geometry.Fine(point, 1)));
        };
        for (int32_t i = 0; i < count; ++i) {
            ++ends[rowOf(latticePointOf(samples[i])) + 1];
        }
        for (std::size_t row = 1; row <= rows; ++row) {
            ends[row] += ends[row - 1];
        }
        for (int32_t i = 0; i < count; ++i) {
            const LatticePoint<2> point = latticePointOf(samples[i]);
            packed[ends[rowOf(point)]++] = static_cast<uint32_t>(point.index[0]) | static_cast<uint32_t>(point.index[1]) << 16;
        }
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t point = packed[static_cast<std::size_t>(i)];
            Insert(LatticePoint<2>{{static_cast<int32_t>(point & 0xFFFFu), static_cast<int32_t>(point >> 16)}});
        }
        return true;
    }

    int32_t CellOf(int32_t fine) const
    {
        return static_cast<int32_t>((static_cast<uint64_t>(fine) * geometry.cellReciprocal) >> 40);
    }

    int32_t BoxOf(int32_t fine) const
    {
        return static_cast<int32_t>((static_cast<uint64_t>(fine) * coverage.boxReciprocal) >> 40);
    }

    // The candidate's box in the mask, as its bit in the whole mask (below
    // 2^32: Reset widens the boxes to keep it so).
    uint32_t Locate(const LatticePoint<2>& point) const
    {
        const auto x = static_cast<uint32_t>(BoxOf(geometry.Fine(point, 0)));
        const auto y = static_cast<uint32_t>(BoxOf(geometry.Fine(point, 1)));
        return y * static_cast<uint32_t>(coverage.wordsPerRow) * 64u + x;
    }

    bool Covers(uint32_t box) const { return ((coverage.words[box >> 6] >> (box & 63)) & 1u) != 0; }

    void Prefetch(const LatticePoint<2>& point) const { Prefetch(point, Locate(point)); }
    void PrefetchRest(const LatticePoint<2>& point) const
    {
        if (!Covers(Locate(point))) {
            PrefetchRest(point, 0);
        }
    }

    void Prefetch(const LatticePoint<2>&, uint32_t box) const
    {
        if (geometry.prefetch) {
            PrefetchLine(&coverage.words[box >> 6]);
        }
    }

    // The rows of cells that the test of the point reads (PrefetchCellRows).
    void PrefetchRest(const LatticePoint<2>& point, uint32_t) const
    {
        if (!geometry.prefetch) {
            return;
        }
        const int32_t x = geometry.Fine(point, 0);
        const int32_t y = geometry.Fine(point, 1);
        PrefetchCellRows(cells.get(), geometry.cells[0], CellOf(std::max(x - geometry.reach, 0)),
                         CellOf(std::min(x + geometry.reach, geometry.latticeMax[0])),
                         CellOf(std::max(y - geometry.reach, 0)),
                         CellOf(std::min(y + geometry.reach, geometry.latticeMax[1])));
    }

    // Whether a sample in the grid conflicts with the candidate (the mask not
    // asked).
    bool GridConflicts(const LatticePoint<2>& point) const;
};

extern template struct BoxGridIndex<uint16_t>;
extern template struct BoxGridIndex<uint64_t>;

}  // namespace quorvell
