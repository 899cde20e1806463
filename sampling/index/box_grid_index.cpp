#include "sampling/index/box_grid_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sampling/conflict_threshold.h"
#include "sampling/index/bit_row.h"
#include "sampling/index/cell_rows.h"
#include "sampling/index/index_memory.h"
#include "sampling/index/spatial_grid.h"

namespace quorvell {
namespace {

constexpr double RELATIVE_MARGIN = 1e-6;

// How far, in fine steps, the arithmetic can move a distance from the
// ideal one, s being the larger of the steps rounded up (at most
// MAX_BOX_RATIO): a coordinate (a draw times the extent over 32767, rounded
// to float) lies within 2^-24 of the extent of its ideal place, that is
// 2^-24 * 32767 * s < 0.002 * s fine steps; a difference within twice that,
// a distance within 0.0055 * s; the rounding of the distance and of the
// threshold (ConflictThreshold) moves it by a relative 2.4e-7, at most
// 16384 * s * 2.4e-7 < 0.004 * s fine steps at the first minimum distance
// (half the longer extent), and 0.002 * s when the distance lies within the
// box: 0.0115 * s in all. The margin is more than twice that: 0.03 + 0.025 * s
// (0.055 for a unit ratio). Where the longer axis's steps are not whole, the
// grid's fine positions are its draws' ideal places rounded (FinePosition):
// each within 0.50001 fine steps of its place, so a difference along that
// axis within 1.00002 of the ideal one, and so the distance (the shorter
// axis's positions are exact); the margin takes 1.001 more.
double FineMargin(const double (&steps)[2], bool rounded)
{
    const double whole = std::ceil(std::max(steps[0], steps[1]));
    return 0.03 + 0.025 * whole + (rounded ? 1.001 : 0.0);
}

// Indexes above about what a core's own caches hold are fetched ahead.
constexpr std::size_t PREFETCH_ABOVE_BYTES = std::size_t{1} << 20;

// Boxes per cell along each axis, as the square's mask.
constexpr int32_t BOXES_PER_CELL = 3;

// Cells past the last, always empty: a row's 16-byte load never runs past
// the grid.
constexpr std::size_t PADDING_CELLS = 8;

uint64_t Reciprocal40(int32_t width)
{
    return ((uint64_t{1} << 40) + static_cast<uint64_t>(width) - 1) / static_cast<uint64_t>(width);
}

bool ResetBoxCoverage(BoxCoverage& mask, const BoxGridGeometry& geometry)
{
    mask.words.reset();
    mask.spans.reset();
    mask.stamps.reset();
    mask.stampRows = -1;
    mask.latticeMax[0] = geometry.latticeMax[0];
    mask.latticeMax[1] = geometry.latticeMax[1];
    // Boxes about a third of a cell wide, widened where needed so that a box's
    // bit in the whole mask stays below 2^32 (only near the count limit).
    const double positions = (static_cast<double>(geometry.latticeMax[0]) + 1.0) *
                             (static_cast<double>(geometry.latticeMax[1]) + 1.0);
    int32_t width = std::max((geometry.cellWidth + BOXES_PER_CELL - 1) / BOXES_PER_CELL,
                             static_cast<int32_t>(std::ceil(std::sqrt(positions / 0x1p31))));
    while (true) {
        mask.boxes[0] = geometry.latticeMax[0] / width + 1;
        mask.boxes[1] = geometry.latticeMax[1] / width + 1;
        mask.wordsPerRow = (mask.boxes[0] + 63) / 64;
        if (static_cast<uint64_t>(mask.wordsPerRow) * 64u * static_cast<uint64_t>(mask.boxes[1]) < (uint64_t{1} << 32)) {
            break;
        }
        ++width;
    }
    mask.boxWidth = width;
    mask.boxReciprocal = Reciprocal40(width);
    mask.lastWholeBox = (geometry.latticeMax[0] + 1) / width - 1;
    mask.surelyConflicting = geometry.surelyConflicting;
    // One word more: a stamp's row may be set through 8 bytes past the last.
    const std::size_t words = static_cast<std::size_t>(mask.wordsPerRow) * static_cast<std::size_t>(mask.boxes[1]) + 1;
    mask.words = AllocateIndexArray<uint64_t>(words);
    if (mask.words == nullptr) {
        return false;
    }
    std::fill_n(mask.words.get(), words, uint64_t{0});
    mask.reach = mask.surelyConflicting < 0 ? -1 : static_cast<int32_t>(IntegerSquareRoot(mask.surelyConflicting));
    if (mask.reach < 0) {
        return true;
    }
    // The stamps, as the square's mask works them out.
    return MakeDiscStamps(mask.surelyConflicting, mask.reach, width, mask.spans, mask.stamps, mask.stampRows);
}

int32_t BoxAt(const BoxCoverage& mask, int32_t fine)
{
    return static_cast<int32_t>((static_cast<uint64_t>(fine) * mask.boxReciprocal) >> 40);
}

// Covers the boxes whose every fine position lies within the sure-conflict
// distance of a sample at fine position (x, y): as CoverAround of the
// square's mask, with the lattice's own end along each axis.
void CoverAroundFine(BoxCoverage& mask, int32_t x, int32_t y)
{
    if (mask.reach < 0) {
        return;
    }
    const int32_t width = mask.boxWidth;
    if (mask.stampRows >= 0) {
        const int32_t bx = BoxAt(mask, x);
        const int32_t by = BoxAt(mask, y);
        const int32_t ox = x - bx * width;
        const int32_t oy = y - by * width;
        const int32_t rows = mask.stampRows;
        const auto rowCount = static_cast<uint32_t>(mask.boxes[1]);
        const int32_t lastWholeBox = mask.lastWholeBox;
        const std::size_t rowBytes = static_cast<std::size_t>(mask.wordsPerRow) * sizeof(uint64_t);
        auto* const words = reinterpret_cast<unsigned char*>(mask.words.get());
        const StampRow* stamp = &mask.stamps[static_cast<std::size_t>((oy * width + ox) * (2 * rows + 1))];
        const auto orInto = [](unsigned char* at, uint64_t bits) {
            uint64_t word = 0;
            std::memcpy(&word, at, sizeof word);
            word |= bits;
            std::memcpy(at, &word, sizeof word);
        };
        if (bx >= rows && bx + rows <= lastWholeBox && by >= rows && static_cast<uint32_t>(by + rows) < rowCount) {
            unsigned char* row = words + static_cast<std::size_t>(by - rows) * rowBytes;
            for (int32_t j = -rows; j <= rows; ++j, ++stamp, row += rowBytes) {
                const int32_t firstBox = bx + stamp->first;
                orInto(row + (firstBox >> 3), stamp->bits << (firstBox & 7));
            }
            return;
        }
        for (int32_t j = -rows; j <= rows; ++j, ++stamp) {
            const int32_t row = by + j;
            if (static_cast<uint32_t>(row) >= rowCount) {
                continue;
            }
            const int32_t firstBox = std::max(bx + stamp->first, 0);
            const int32_t lastBox = std::min(bx + stamp->last, lastWholeBox);
            if (firstBox <= lastBox) {
                const uint64_t bits = (~uint64_t{0} >> (63 - (lastBox - firstBox))) << (firstBox & 7);
                orInto(words + static_cast<std::size_t>(row) * rowBytes + (firstBox >> 3), bits);
            }
        }
        return;
    }
    const int32_t reach = mask.reach;
    const int32_t rowLow = BoxAt(mask, std::max(y - reach, 0));
    const int32_t rowHigh = BoxAt(mask, std::min(y + reach, mask.latticeMax[1]));
    for (int32_t row = rowLow; row <= rowHigh; ++row) {
        const int64_t first = static_cast<int64_t>(row) * width - y;
        const int64_t last = first + width - 1;
        const int64_t yFar = std::max(std::abs(first), std::abs(last));
        if (yFar > reach) {
            continue;
        }
        const int32_t span = mask.spans[yFar];
        const int32_t from = std::max(x - span, 0);
        const int32_t to = std::min(x + span, mask.latticeMax[0]);
        const int32_t firstBox = BoxAt(mask, from + width - 1);
        const int32_t lastBox = BoxAt(mask, to + 1) - 1;
        if (firstBox <= lastBox) {
            SetBits(mask.words.get() + static_cast<std::size_t>(row) * static_cast<std::size_t>(mask.wordsPerRow),
                    firstBox, lastBox);
        }
    }
}

}  // namespace

bool BoxLatticeSteps(const float* extent, double (&steps)[2])
{
    const int longer = extent[0] >= extent[1] ? 0 : 1;
    const double ratio = static_cast<double>(extent[longer]) / static_cast<double>(extent[1 - longer]);
    if (!(ratio >= 1.0 && ratio <= MAX_BOX_RATIO)) {
        return false;
    }
    steps[longer] = ratio;
    steps[1 - longer] = 1.0;
    return true;
}

int32_t RoundedDrawAtFine(const BoxGridGeometry& geometry, int32_t fine, int axis)
{
    const uint64_t multiplier = geometry.multiplier[axis];
    auto draw = static_cast<int32_t>(static_cast<double>(fine) / geometry.steps[axis]);
    draw = std::clamp(draw, 0, LATTICE_MAX);
    while (draw < LATTICE_MAX && FinePosition(draw + 1, multiplier) <= fine) {
        ++draw;
    }
    while (draw > 0 && FinePosition(draw, multiplier) > fine) {
        --draw;
    }
    return draw;
}

BoxGridGeometry ComputeBoxGridGeometry(float minDistance, const BoxLattice& lattice)
{
    BoxGridGeometry geometry;
    bool rounded = false;
    for (int axis = 0; axis < 2; ++axis) {
        geometry.steps[axis] = lattice.steps[axis];
        geometry.coordinates[axis] = lattice.coordinates[axis];
        geometry.multiplier[axis] = static_cast<uint64_t>(std::floor(lattice.steps[axis] * 0x1p32 + 0.5));
        rounded = rounded || (geometry.multiplier[axis] & 0xFFFFFFFFu) != 0;
        geometry.latticeMax[axis] = FinePosition(LATTICE_MAX, geometry.multiplier[axis]);
    }
    const double margin = FineMargin(lattice.steps, rounded);
    const double distance = static_cast<double>(minDistance) * lattice.stepsPerUnit;
    // Two samples in one cell would lie at most sqrt(2) * (cellWidth - 1)
    // fine steps apart, and their coordinates within the margin of that,
    // which must stay below the minimum distance.
    const double widest = (distance * (1.0 - RELATIVE_MARGIN) - margin) / std::sqrt(2.0);
    const int32_t longest = std::max(geometry.latticeMax[0], geometry.latticeMax[1]) + 1;
    geometry.cellWidth = widest <= 1.0 ? 1 : static_cast<int32_t>(std::min(std::ceil(widest), static_cast<double>(longest)));
    geometry.cells[0] = geometry.latticeMax[0] / geometry.cellWidth + 1;
    geometry.cells[1] = geometry.latticeMax[1] / geometry.cellWidth + 1;
    geometry.reach = static_cast<int32_t>(distance * (1.0 + RELATIVE_MARGIN) + margin) + 1;
    geometry.cellReciprocal = Reciprocal40(geometry.cellWidth);
    geometry.threshold = ConflictThreshold(minDistance);
    const double sure = distance - margin;
    geometry.surelyConflicting = sure < 0.0 ? -1 : static_cast<int64_t>(std::floor(sure * sure));
    const double possible = distance + margin;
    geometry.possiblyConflicting = static_cast<int64_t>(std::ceil(possible * possible));
    const double cells = static_cast<double>(geometry.cells[0]) * static_cast<double>(geometry.cells[1]);
    geometry.prefetch = cells * 2.0 > static_cast<double>(PREFETCH_ABOVE_BYTES);
    return geometry;
}

template <typename Cell>
bool BoxGridIndex<Cell>::Reset(const BoxGridGeometry& newGeometry)
{
    geometry = newGeometry;
    const std::size_t count =
        static_cast<std::size_t>(geometry.cells[0]) * static_cast<std::size_t>(geometry.cells[1]) + PADDING_CELLS;
    cells.reset();
    cells = AllocateIndexArray<Cell>(count);
    if (cells == nullptr) {
        return false;
    }
    std::fill_n(cells.get(), count, EMPTY);
    sureLaneBound = LaneBound(geometry.surelyConflicting);
    possibleLaneBound = LaneBound(geometry.possiblyConflicting);
    return ResetBoxCoverage(coverage, geometry);
}

template <typename Cell>
bool BoxGridIndex<Cell>::Insert(const LatticePoint<2>& point)
{
    const int32_t x = geometry.Fine(point, 0);
    const int32_t y = geometry.Fine(point, 1);
    const int32_t cx = CellOf(x);
    const int32_t cy = CellOf(y);
    const int32_t width = geometry.cellWidth;
    cells[static_cast<std::size_t>(cy) * static_cast<std::size_t>(geometry.cells[0]) + static_cast<std::size_t>(cx)] =
        static_cast<Cell>(static_cast<Cell>(x - cx * width) | static_cast<Cell>(static_cast<Cell>(y - cy * width) << FIELD_BITS));
    CoverAroundFine(coverage, x, y);
    return true;
}

namespace {

// The exact conflict test of a candidate (by its draws) against the sample
// in cell (cx, cy): the box's coordinates of both, their sum of squares
// rounded to float against the threshold, as BoxRules::Measure forms it.
template <typename Cell>
bool CellConflictsExactly(const BoxGridIndex<Cell>& index, Cell cell, int32_t cx, int32_t cy, const LatticePoint<2>& point)
{
    constexpr Cell offsetMask = static_cast<Cell>((Cell{1} << BoxGridIndex<Cell>::FIELD_BITS) - 1);
    const BoxGridGeometry& geometry = index.geometry;
    const int32_t sampleX = cx * geometry.cellWidth + static_cast<int32_t>(cell & offsetMask);
    const int32_t sampleY =
        cy * geometry.cellWidth + static_cast<int32_t>((cell >> BoxGridIndex<Cell>::FIELD_BITS) & offsetMask);
    const double dx = static_cast<double>(geometry.coordinates[0][point.index[0]]) -
                      static_cast<double>(geometry.coordinates[0][DrawAtFine(geometry, sampleX, 0)]);
    const double dy = static_cast<double>(geometry.coordinates[1][point.index[1]]) -
                      static_cast<double>(geometry.coordinates[1][DrawAtFine(geometry, sampleY, 1)]);
    return static_cast<float>(dx * dx + dy * dy) <= geometry.threshold;
}

// The window of cells holding every fine position within the reach.
struct FineWindow {
    int32_t low[2];
    int32_t high[2];
};

// Every cell of the window, one at a time.
template <typename Cell>
bool WindowConflictsCellByCell(const BoxGridIndex<Cell>& index, const LatticePoint<2>& point, const int32_t (&fine)[2],
                               const FineWindow& window)
{
    constexpr Cell offsetMask = static_cast<Cell>((Cell{1} << BoxGridIndex<Cell>::FIELD_BITS) - 1);
    const BoxGridGeometry& geometry = index.geometry;
    const int32_t width = geometry.cellWidth;
    for (int32_t cy = window.low[1]; cy <= window.high[1]; ++cy) {
        const Cell* row = index.cells.get() + static_cast<std::size_t>(cy) * static_cast<std::size_t>(geometry.cells[0]);
        for (int32_t cx = window.low[0]; cx <= window.high[0]; ++cx) {
            const Cell cell = row[cx];
            if (cell == BoxGridIndex<Cell>::EMPTY) {
                continue;
            }
            const int64_t dx = int64_t{cx} * width + static_cast<int64_t>(cell & offsetMask) - fine[0];
            const int64_t dy =
                int64_t{cy} * width + static_cast<int64_t>((cell >> BoxGridIndex<Cell>::FIELD_BITS) & offsetMask) - fine[1];
            const int64_t squared = dx * dx + dy * dy;
            if (squared <= geometry.possiblyConflicting &&
                (squared <= geometry.surelyConflicting || CellConflictsExactly(index, cell, cx, cy, point))) {
                return true;
            }
        }
    }
    return false;
}

#if defined(__SSE2__)
// The window again, row by row in lanes (TestCellRow), the exact test
// deciding each lane between the bounds: the lanes of a row that may
// conflict are few, and the positions of the box's samples along a longer
// axis whose steps are not whole are rounded, so that the bounds lie a fine
// step or more apart and a window falls between them far more often than
// the square's. Out of line: the common path keeps its registers.
[[gnu::noinline]] bool ExactTestOfWindow(const BoxGridIndex<uint16_t>& index, const LatticePoint<2>& point,
                                         const int32_t (&fine)[2], const FineWindow& window)
{
    constexpr int shift = BoxGridIndex<uint16_t>::FIELD_BITS;
    const BoxGridGeometry& geometry = index.geometry;
    const int32_t width = geometry.cellWidth;
    const auto stride = static_cast<std::ptrdiff_t>(geometry.cells[0]);
    const __m128i xCorners = CellCorners(width, window.low[0] * width - fine[0]);
    const __m128i sureBound = _mm_set1_epi32(index.sureLaneBound);
    const __m128i possibleBound = _mm_set1_epi32(index.possibleLaneBound);
    const int32_t inRow = std::min(LANE_CELLS, geometry.cells[0] - window.low[0]);
    const unsigned live = ((1u << (2 * inRow)) - 1u) & 0x5555u;
    for (int32_t cy = window.low[1]; cy <= window.high[1]; ++cy) {
        const uint16_t* const row = index.cells.get() + static_cast<std::ptrdiff_t>(cy) * stride + window.low[0];
        const CellRowLanes lanes =
            TestCellRow<shift>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), xCorners,
                               _mm_set1_epi16(static_cast<int16_t>(cy * width - fine[1])), sureBound, possibleBound);
        if ((static_cast<unsigned>(_mm_movemask_epi8(lanes.sure)) & live) != 0) {
            return true;
        }
        for (unsigned possible = static_cast<unsigned>(_mm_movemask_epi8(lanes.possible)) & live; possible != 0;
             possible &= possible - 1) {
            const int32_t lane = std::countr_zero(possible) / 2;
            if (CellConflictsExactly(index, row[lane], window.low[0] + lane, cy, point)) {
                return true;
            }
        }
    }
    return false;
}

// The square's common case (WindowConflictsInLanes in spatial_grid.cpp): a
// window of at most LANE_WINDOW_ROWS rows of at most LANE_CELLS cells, every
// row tested before any branch on the outcome, in 16-bit lanes
// (TestCellWindow, cell_rows.h, exact for the box's cells of at most 255 fine
// steps). Lanes past the row's end are masked (they read the next row, or
// padding). Only a window with no sure conflict but some possible one goes
// through the cells again for the exact test.
bool WindowConflictsInLanes(const BoxGridIndex<uint16_t>& index, const LatticePoint<2>& point, const int32_t (&fine)[2],
                            const FineWindow& window)
{
    const BoxGridGeometry& geometry = index.geometry;
    const int32_t width = geometry.cellWidth;
    const auto stride = static_cast<std::ptrdiff_t>(geometry.cells[0]);
    const CellWindowVerdict verdict = TestCellWindow<BoxGridIndex<uint16_t>::FIELD_BITS>(
        index.cells.get() + static_cast<std::ptrdiff_t>(window.low[1]) * stride + window.low[0], stride,
        window.high[1] - window.low[1], width, window.low[0] * width - fine[0], window.low[1] * width - fine[1],
        index.sureLaneBound, index.possibleLaneBound);
    const int32_t inRow = std::min(LANE_CELLS, geometry.cells[0] - window.low[0]);
    const unsigned inGrid = (1u << (2 * inRow)) - 1u;
    if ((verdict.sure & inGrid) != 0) {
        return true;
    }
    if ((verdict.possible & inGrid) == 0) {
        return false;
    }
    return ExactTestOfWindow(index, point, fine, window);
}
#endif

}  // namespace

template <typename Cell>
bool BoxGridIndex<Cell>::GridConflicts(const LatticePoint<2>& point) const
{
    const int32_t fine[2] = {geometry.Fine(point, 0), geometry.Fine(point, 1)};
    FineWindow window{};
    for (int axis = 0; axis < 2; ++axis) {
        window.low[axis] = CellOf(std::max(fine[axis] - geometry.reach, 0));
        window.high[axis] = CellOf(std::min(fine[axis] + geometry.reach, geometry.latticeMax[axis]));
    }
#if defined(__SSE2__)
    if constexpr (sizeof(Cell) == 2) {
        if (window.high[0] - window.low[0] < LANE_CELLS && window.high[1] - window.low[1] < LANE_WINDOW_ROWS) {
            return WindowConflictsInLanes(*this, point, fine, window);
        }
    }
#endif
    return WindowConflictsCellByCell(*this, point, fine, window);
}

template struct BoxGridIndex<uint16_t>;
template struct BoxGridIndex<uint64_t>;

}  // namespace quorvell
