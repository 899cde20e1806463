#include "sampling/index/spatial_grid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sampling/conflict_threshold.h"
#include "sampling/index/index_memory.h"

namespace quorvell {
namespace {

// Bounds on how far the float arithmetic can move a distance: coordinates are
// within 2^-24 of draw / 32767, and the rounded distance is within a relative
// 2^-23 of the true one. The margins below are more than ten times larger.
constexpr double RELATIVE_MARGIN = 1e-6;
constexpr double ABSOLUTE_MARGIN = 1e-6;

// A lattice coordinate is within 2^-25 of draw / 32767, so a difference of two
// is within 2^-24 * 32767 < 0.002 lattice steps of the difference of draws,
// and a distance within sqrt(3) * 0.002 < 0.0035 steps; the rounding of the
// distance to float moves it by less than 2.4e-7 of itself (at most 0.004
// steps). A lattice distance more than this margin from the minimum distance
// therefore decides the test on its own. The round shapes' coordinates
// (LatticeScale) are within 2^-25 of (2 * draw - 32767) / 32767 and step by
// 2 / 32767, so theirs are within 0.001 steps: the same margin holds.
constexpr double LATTICE_MARGIN = 0.05;


// A grid whose cells take more memory than this is prefetched: about what a
// core's own cache holds; beyond it the cells and the coverage mask come from
// the shared cache or memory (at 10^6 points in 2-D, 1 MiB gains about a
// tenth over 4 MiB; 512 KiB gains nothing more).
constexpr std::size_t PREFETCH_ABOVE_BYTES = std::size_t{1} << 20;

// The window of cells, along each axis, that holds every lattice value within
// the reach of a point.
template <int Dim>
struct CellWindow {
    int32_t low[Dim];
    int32_t high[Dim];
};

template <int Dim>
CellWindow<Dim> WindowAround(const GridGeometry& geometry, const LatticePoint<Dim>& point)
{
    CellWindow<Dim> window;
    for (int axis = 0; axis < Dim; ++axis) {
        window.low[axis] = CellOf(geometry, std::max(point.index[axis] - geometry.reach, 0));
        window.high[axis] = CellOf(geometry, std::min(point.index[axis] + geometry.reach, LATTICE_MAX));
    }
    return window;
}

// The first cell of row (y, z) of the grid.
template <int Dim, typename Cell>
const Cell* RowStart(const SpatialGrid<Dim, Cell>& grid, int32_t y, int32_t z)
{
    const std::size_t stride = static_cast<std::size_t>(grid.geometry.cellsPerAxis);
    return grid.cells.get() + (static_cast<std::size_t>(z) * stride + static_cast<std::size_t>(y)) * stride;
}

// The exact conflict test against the sample in a cell, through the threshold
// on the sum of squares rounded to float; summed as (dx*dx + dy*dy) + dz*dz.
template <int Dim, typename Cell>
bool ConflictsWithCell(Cell cell, const int32_t (&cellCorner)[Dim], const LatticePoint<Dim>& point,
                       const GridGeometry& geometry, const float* coordinates)
{
    constexpr int bits = FIELD_BITS<Dim, Cell>;
    constexpr Cell offsetMask = static_cast<Cell>((Cell{1} << bits) - 1);
    double squaredSum = 0.0;
    for (int axis = 0; axis < Dim; ++axis) {
        const int32_t offset = static_cast<int32_t>((cell >> (bits * axis)) & offsetMask);
        const double sample = coordinates[cellCorner[axis] + offset];
        const double difference = static_cast<double>(coordinates[point.index[axis]]) - sample;
        squaredSum = squaredSum + difference * difference;
    }
    return static_cast<float>(squaredSum) <= geometry.threshold;
}

}  // namespace

GridGeometry ComputeGridGeometry(int dimension, float minDistance, const LatticeScale& scale)
{
    GridGeometry geometry;
    geometry.coordinates = scale.coordinates;
    const double steps = scale.stepsPerUnit;
    // Two samples in one cell would lie at most sqrt(dimension) * (cellWidth - 1)
    // lattice steps apart, which must stay below the minimum distance.
    const double widest =
        (static_cast<double>(minDistance) * (1.0 - RELATIVE_MARGIN) / std::sqrt(static_cast<double>(dimension)) -
         ABSOLUTE_MARGIN) *
        steps;
    geometry.cellWidth = widest <= 1.0 ? 1 : std::min(static_cast<int32_t>(std::ceil(widest)), LATTICE_SIZE);
    geometry.cellsPerAxis = (LATTICE_SIZE + geometry.cellWidth - 1) / geometry.cellWidth;
    geometry.reach = static_cast<int32_t>(
                         (static_cast<double>(minDistance) * (1.0 + RELATIVE_MARGIN) + ABSOLUTE_MARGIN) * steps) +
                     1;
    geometry.offsetBits = std::bit_width(static_cast<uint32_t>(geometry.cellWidth - 1));
    geometry.cellReciprocal = ((uint64_t{1} << 32) + static_cast<uint64_t>(geometry.cellWidth) - 1) /
                              static_cast<uint64_t>(geometry.cellWidth);
    geometry.threshold = ConflictThreshold(minDistance);
    const double latticeDistance = static_cast<double>(minDistance) * steps;
    const double sure = latticeDistance - LATTICE_MARGIN;
    geometry.surelyConflicting = sure < 0.0 ? -1 : static_cast<int64_t>(std::floor(sure * sure));
    const double possible = latticeDistance + LATTICE_MARGIN;
    geometry.possiblyConflicting = static_cast<int64_t>(std::ceil(possible * possible));
    // Cells beyond about what the caches hold are fetched ahead of their test.
    const double cells = std::pow(static_cast<double>(geometry.cellsPerAxis), dimension);
    geometry.prefetch = cells * 2.0 > static_cast<double>(PREFETCH_ABOVE_BYTES);
    return geometry;
}

template <int Dim, typename Cell>
bool ResetSpatialGrid(SpatialGrid<Dim, Cell>& grid, const GridGeometry& geometry)
{
    std::size_t cellCount = 1;
    for (int axis = 0; axis < Dim; ++axis) {
        cellCount *= static_cast<std::size_t>(geometry.cellsPerAxis);
    }
    grid.cells.reset();
    grid.cells = AllocateIndexArray<Cell>(cellCount);
    if (grid.cells == nullptr) {
        return false;
    }
    std::fill_n(grid.cells.get(), cellCount, SpatialGrid<Dim, Cell>::EMPTY);
    grid.geometry = geometry;
    grid.sureLaneBound = LaneBound(geometry.surelyConflicting);
    grid.possibleLaneBound = LaneBound(geometry.possiblyConflicting);
    return true;
}

template <int Dim, typename Cell>
void InsertIntoSpatialGrid(SpatialGrid<Dim, Cell>& grid, const LatticePoint<Dim>& point)
{
    const int32_t width = grid.geometry.cellWidth;
    Cell packed = 0;
    std::size_t offset = 0;
    for (int axis = Dim - 1; axis >= 0; --axis) {
        const int32_t cell = CellOf(grid.geometry, point.index[axis]);
        offset = offset * static_cast<std::size_t>(grid.geometry.cellsPerAxis) + static_cast<std::size_t>(cell);
        packed |= static_cast<Cell>(static_cast<Cell>(point.index[axis] - cell * width) << (FIELD_BITS<Dim, Cell> * axis));
    }
    grid.cells[offset] = packed;
}

namespace {

// Tests the samples in one row of cells, x in [low, high]. A test is settled
// by the squared lattice distance alone unless it falls between the
// geometry's two bounds; only then is the exact conflict test run.
template <int Dim, typename Cell>
bool RowConflicts(const SpatialGrid<Dim, Cell>& grid, const LatticePoint<Dim>& point, int32_t low, int32_t high,
                  int32_t y, int32_t z)
{
    const GridGeometry& geometry = grid.geometry;
    constexpr int shift = FIELD_BITS<Dim, Cell>;
    constexpr Cell offsetMask = static_cast<Cell>((Cell{1} << shift) - 1);
    const int32_t width = geometry.cellWidth;
    // Distances from the point to the cell corners along y and z.
    const int32_t yCorner = y * width - point.index[1];
    const int32_t zCorner = Dim == 3 ? z * width - point.index[Dim - 1] : 0;
    const Cell* row = RowStart(grid, y, z);
    const Cell* const end = row + high + 1;
    int32_t xCorner = low * width - point.index[0];
    for (const Cell* at = row + low; at != end; ++at, xCorner += width) {
        const Cell cell = *at;
        if constexpr (Dim == 3) {
            // Few cells of a 3-D grid are full: skipping the empty ones is
            // cheaper than working out their distance.
            if (cell == SpatialGrid<Dim, Cell>::EMPTY) {
                continue;
            }
        }
        const int64_t dx = xCorner + static_cast<int32_t>(cell & offsetMask);
        const int64_t dy = yCorner + static_cast<int32_t>((cell >> shift) & offsetMask);
        int64_t squared = dx * dx + dy * dy;
        if constexpr (Dim == 3) {
            const int64_t dz = zCorner + static_cast<int32_t>((cell >> (2 * shift)) & offsetMask);
            squared += dz * dz;
        }
        if constexpr (Dim == 2) {
            // Many cells of a 2-D grid are full: an empty one counts as
            // infinitely far rather than costing a hard-to-predict branch.
            squared = cell == SpatialGrid<Dim, Cell>::EMPTY ? INT64_MAX : squared;
        }
        if (squared <= geometry.possiblyConflicting) {
            if (squared <= geometry.surelyConflicting) {
                return true;
            }
            int32_t corner[Dim];
            corner[0] = static_cast<int32_t>(at - row) * width;
            corner[1] = y * width;
            if constexpr (Dim == 3) {
                corner[2] = z * width;
            }
            if (ConflictsWithCell<Dim, Cell>(cell, corner, point, geometry, geometry.coordinates)) {
                return true;
            }
        }
    }
    return false;
}

// The cells of [low, high] in order of nearness to `own`: own, own - 1,
// own + 1, own - 2, own + 2, ... Returns how many were written: high - low + 1.
int OrderedCells(int32_t own, int32_t low, int32_t high, int32_t* cells)
{
    int count = 0;
    const int32_t steps = std::max(own - low, high - own);
    cells[count++] = own;
    for (int32_t step = 1; step <= steps; ++step) {
        if (own - step >= low) {
            cells[count++] = own - step;
        }
        if (own + step <= high) {
            cells[count++] = own + step;
        }
    }
    return count;
}

#if defined(__SSE2__)
// Two dimensions with 16-bit cells: a row of the window, at most LANE_CELLS
// cells, tested in one go (TestCellRow, cell_rows.h, which also says why its
// 16-bit lanes are exact here). Each lane works out the same squared lattice
// distance as RowConflicts and compares it with the same two bounds; lanes of
// empty cells and lanes past the window's last cell drop out, and the exact
// test decides each lane between the bounds, as there. The answer is whether
// some cell of the row conflicts, which does not depend on the order the cells
// are tested in, so it is RowConflicts' answer.
constexpr int OFFSET_BITS = FIELD_BITS<2, uint16_t>;

struct RowLanes {
    __m128i xCorners;       // lane l: (low + l) * cellWidth - point.x
    __m128i sureBound;      // surelyConflicting + 1: a sum below it surely conflicts
    __m128i possibleBound;  // possiblyConflicting + 1
    unsigned inWindow;      // bits 2l and 2l + 1 for each lane within the window
};

RowLanes LanesOfWindow(const GridGeometry& geometry, const LatticePoint<2>& point, int32_t low, int32_t high)
{
    return RowLanes{CellCorners(geometry.cellWidth, low * geometry.cellWidth - point.index[0]),
                    _mm_set1_epi32(LaneBound(geometry.surelyConflicting)),
                    _mm_set1_epi32(LaneBound(geometry.possiblyConflicting)),
                    (1u << (2 * (high - low + 1))) - 1u};
}

// The lanes of a row (bit 2l for lane l) whose sample surely conflicts, and
// those whose sample possibly conflicts (those included).
struct RowVerdict {
    unsigned sure;
    unsigned possible;
};

inline RowVerdict TestRowInLanes(const SpatialGrid<2, uint16_t>& grid, const LatticePoint<2>& point,
                                 const RowLanes& lanes, int32_t low, int32_t y)
{
    const uint16_t* row = RowStart(grid, y, 0);
    const int32_t perAxis = grid.geometry.cellsPerAxis;
    __m128i cells;
    if (y == perAxis - 1 && low + LANE_CELLS > perAxis) {
        // The load would run past the grid's last cell: the cells up to it,
        // then empty ones. (No room is kept past the last cell for the load:
        // at 10^6 points the cells take exactly 8 MiB, and 16 bytes more
        // would take another huge page.)
        uint16_t tail[LANE_CELLS];
        std::fill_n(tail, LANE_CELLS, SpatialGrid<2, uint16_t>::EMPTY);
        std::copy(row + low, row + perAxis, tail);
        cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
    } else {
        cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + low));
    }
    const CellRowLanes tested = TestCellRow<OFFSET_BITS>(
        cells, lanes.xCorners, _mm_set1_epi16(static_cast<int16_t>(y * grid.geometry.cellWidth - point.index[1])),
        lanes.sureBound, lanes.possibleBound);
    const unsigned live = lanes.inWindow & 0x5555u;
    return RowVerdict{static_cast<unsigned>(_mm_movemask_epi8(tested.sure)) & live,
                      static_cast<unsigned>(_mm_movemask_epi8(tested.possible)) & live};
}

// The exact test on the lanes of a row between the two bounds.
bool ExactTestOfLanes(const SpatialGrid<2, uint16_t>& grid, const LatticePoint<2>& point, unsigned lanes,
                      int32_t low, int32_t y)
{
    const GridGeometry& geometry = grid.geometry;
    const uint16_t* row = RowStart(grid, y, 0);
    for (; lanes != 0; lanes &= lanes - 1) {
        const int32_t x = low + __builtin_ctz(lanes) / 2;
        const int32_t corner[2] = {x * geometry.cellWidth, y * geometry.cellWidth};
        if (ConflictsWithCell<2, uint16_t>(row[x], corner, point, geometry, geometry.coordinates)) {
            return true;
        }
    }
    return false;
}

// Whether some lane of a window of rows possibly conflicts and the exact test
// says it does: the rows are gone through again one by one. Out of line: few
// windows come here, and the common path keeps its registers.
[[gnu::noinline]] bool ExactTestOfWindow(const SpatialGrid<2, uint16_t>& grid, const LatticePoint<2>& point,
                                         const CellWindow<2>& window)
{
    const RowLanes lanes = LanesOfWindow(grid.geometry, point, window.low[0], window.high[0]);
    for (int32_t y = window.low[1]; y <= window.high[1]; ++y) {
        const RowVerdict verdict = TestRowInLanes(grid, point, lanes, window.low[0], y);
        if (verdict.sure != 0 || ExactTestOfLanes(grid, point, verdict.possible, window.low[0], y)) {
            return true;
        }
    }
    return false;
}

// The common case: a window of at most LANE_WINDOW_ROWS rows and LANE_CELLS
// cells a row, tested at once (TestCellWindow); lanes past the row's end would
// read the next row, and are masked. Only a window with no sure conflict but
// some possible one goes through it again, row by row, for the exact test. The
// caller makes sure that no row's load runs past the grid's last cell.
inline bool WindowConflictsInLanes(const SpatialGrid<2, uint16_t>& grid, const LatticePoint<2>& point,
                                   const CellWindow<2>& window)
{
    const GridGeometry& geometry = grid.geometry;
    const int32_t width = geometry.cellWidth;
    const auto stride = static_cast<std::ptrdiff_t>(geometry.cellsPerAxis);
    const CellWindowVerdict verdict = TestCellWindow<OFFSET_BITS>(
        grid.cells.get() + static_cast<std::ptrdiff_t>(window.low[1]) * stride + window.low[0], stride,
        window.high[1] - window.low[1], width, window.low[0] * width - point.index[0],
        window.low[1] * width - point.index[1], grid.sureLaneBound, grid.possibleLaneBound);
    // Two bits a lane; the lanes past the row's last cell drop out.
    const int32_t inRow = std::min(LANE_CELLS, geometry.cellsPerAxis - window.low[0]);
    const unsigned inGrid = (1u << (2 * inRow)) - 1u;
    if ((verdict.sure & inGrid) != 0) {
        return true;
    }
    if ((verdict.possible & inGrid) == 0) {
        return false;
    }
    return ExactTestOfWindow(grid, point, window);
}
#endif

// One cell at a time: rows nearest the point are the likeliest to hold a
// conflicting sample, so they are tested first.
template <int Dim, typename Cell>
[[gnu::noinline]] bool ConflictsCellByCell(const SpatialGrid<Dim, Cell>& grid, const LatticePoint<Dim>& point,
                                           const CellWindow<Dim>& window)
{
    int32_t ys[MAX_WINDOW_CELLS];
    int32_t zs[MAX_WINDOW_CELLS];
    // A periodic candidate's image may lie beyond the lattice: its rows are
    // ordered from the edge.
    const auto ownCell = [&](int axis) { return CellOf(grid.geometry, std::clamp(point.index[axis], 0, LATTICE_MAX)); };
    const int yCount = OrderedCells(ownCell(1), window.low[1], window.high[1], ys);
    int zCount = 1;
    zs[0] = 0;
    if constexpr (Dim == 3) {
        zCount = OrderedCells(ownCell(2), window.low[2], window.high[2], zs);
    }
    for (int k = 0; k < zCount; ++k) {
        for (int j = 0; j < yCount; ++j) {
            if (RowConflicts(grid, point, window.low[0], window.high[0], ys[j], zs[k])) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

template <int Dim, typename Cell>
bool ConflictsInSpatialGrid(const SpatialGrid<Dim, Cell>& grid, const LatticePoint<Dim>& point)
{
    const CellWindow<Dim> window = WindowAround(grid.geometry, point);
    // The window spans at most 2 * reach / cellWidth + 2 cells an axis: about
    // 2 * sqrt(3) + 2, never more than MAX_WINDOW_CELLS (tested for every
    // minimum distance).
#if defined(__SSE2__)
    if constexpr (Dim == 2 && sizeof(Cell) == 2) {
        if (window.high[0] - window.low[0] < LANE_CELLS) {
            // The last row's load must not run past the grid's last cell.
            const int32_t perAxis = grid.geometry.cellsPerAxis;
            if (window.high[1] - window.low[1] < LANE_WINDOW_ROWS &&
                (window.high[1] < perAxis - 1 || window.low[0] + LANE_CELLS <= perAxis)) {
                return WindowConflictsInLanes(grid, point, window);
            }
            return ExactTestOfWindow(grid, point, window);
        }
    }
#endif
    return ConflictsCellByCell(grid, point, window);
}

#define QUORVELL_SPATIAL_GRID(Dim, Cell)                                                                  \
    template bool ResetSpatialGrid<Dim, Cell>(SpatialGrid<Dim, Cell>&, const GridGeometry&);             \
    template void InsertIntoSpatialGrid<Dim, Cell>(SpatialGrid<Dim, Cell>&, const LatticePoint<Dim>&);   \
    template bool ConflictsInSpatialGrid<Dim, Cell>(const SpatialGrid<Dim, Cell>&, const LatticePoint<Dim>&);


QUORVELL_SPATIAL_GRID(2, uint16_t)
QUORVELL_SPATIAL_GRID(2, uint32_t)

}  // namespace quorvell
