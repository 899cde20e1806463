#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sampling/index/prefetch.h"

namespace quorvell {

// The rows of cells that a 2-D grid of one sample a cell (the square's
// SpatialGrid, the box's BoxGridIndex) reads for a candidate: their prefetch,
// and the SSE2 test of a window of up to 4 rows of 8 cells of 16 bits.

// Asks the processor to fetch the rows yLow..yHigh of a window of cells
// xLow..xHigh, in a grid stored row by row, `cellsPerRow` cells a row. Each
// row is fetched at the window's first cell and at the last cell that the
// query reads: the 2-D query loads 16 bytes of cells from the first (up to
// the row's end), which may end on the next cache line even when the window
// does not. Inline and, for windows of up to four rows, without a loop: the
// rows yLow, yLow + 1, yLow + 2 and yHigh, clamped to the window.
template <typename Cell>
[[gnu::always_inline]] inline void PrefetchCellRows(const Cell* cells, int32_t cellsPerRow, int32_t xLow,
                                                    int32_t xHigh, int32_t yLow, int32_t yHigh)
{
    constexpr int32_t loaded = static_cast<int32_t>(16 / sizeof(Cell));
    const int32_t xLast = std::min(std::max(xHigh, xLow + loaded - 1), cellsPerRow - 1);
    const auto stride = static_cast<std::size_t>(cellsPerRow);
    const auto fetchRow = [&](int32_t y) {
        const Cell* row = cells + static_cast<std::size_t>(y) * stride;
        PrefetchLine(row + xLow);
        PrefetchLine(row + xLast);
    };
    if (yHigh - yLow < 4) {
        fetchRow(yLow);
        fetchRow(std::min(yLow + 1, yHigh));
        fetchRow(std::min(yLow + 2, yHigh));
        fetchRow(yHigh);
        return;
    }
    for (int32_t y = yLow; y <= yHigh; ++y) {
        fetchRow(y);
    }
}

// Cells of 16 bits that a row's load reads at once, and the rows of a window
// that TestCellWindow tests.
inline constexpr int32_t LANE_CELLS = 8;
inline constexpr int32_t LANE_WINDOW_ROWS = 4;

// The grids whose cells the lanes test: each axis's offset within its cell
// in `offsetBits` bits (at most 8), cells at most 255 lattice values wide and
// a reach (how far a conflict lies along an axis) of at most 8191.
//
// Why the lanes are exact then: a window's first cell along an axis is the
// cell of the candidate's place less the reach (or the lattice's first), so
// its corner lies at most reach + width - 1 before the candidate (and at most
// the reach after it, for a periodic image beyond the lattice's start); a
// lane's sample lies up to 7 cells (3 rows) further, at an offset of at most
// 2^offsetBits - 1 (all ones: an empty cell). So every difference dx, dy lies
// within 2 * reach + 8 * width + 2^offsetBits <= 16382 + 2040 + 256 < 2^15 of
// zero: the 16-bit sums do not wrap, and _mm_madd_epi16 forms dx*dx + dy*dy <=
// 2 * 32767^2 < 2^31 exactly in 32 bits. The square's 16-bit cells (7 bits of
// offset, cells of at most 128 values, reach <= sqrt(2) * 128 + 2) and the
// box's (8 bits, 255, reach <= sqrt(2) * 255 + 6) lie well inside.
inline constexpr int32_t LANE_WIDEST_CELL = 255;
inline constexpr int32_t LANE_FARTHEST_REACH = 8191;
static_assert(2 * LANE_FARTHEST_REACH + 8 * LANE_WIDEST_CELL + 256 < 32767);

// Whether a grid of cells `width` wide and a reach of `reach` may go through
// the lanes (as above).
inline constexpr bool LanesHold(int32_t width, int32_t reach)
{
    return width <= LANE_WIDEST_CELL && reach <= LANE_FARTHEST_REACH;
}

#if defined(__SSE2__)
// The lanes of a row of cells (16 bits each: all ones or zero) whose sample
// lies below the sure bound and below the possible bound (those included).
struct CellRowLanes {
    __m128i sure;
    __m128i possible;
};

// The differences along x from a candidate to the corners of 8 cells in a
// row, `width` wide, the first of them `first` (its corner less the
// candidate's place).
inline __m128i CellCorners(int32_t width, int32_t first)
{
    return _mm_add_epi16(
        _mm_mullo_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(static_cast<int16_t>(width))),
        _mm_set1_epi16(static_cast<int16_t>(first)));
}

// A row of 8 cells (two offsets of `OffsetBits` bits each, x in the low bits;
// all ones: empty) against a candidate: each lane's squared distance dx*dx +
// dy*dy, from its corner difference along x (xCorners), the row's along y and
// the cell's offsets, compared with the sure and the possible bound (each a
// squared distance plus one, LaneBound: a sum below it counts). Empty cells
// count as neither. Exact within LanesHold.
template <int OffsetBits>
[[gnu::always_inline]] inline CellRowLanes TestCellRow(__m128i cells, __m128i xCorners, __m128i yCorner,
                                                       __m128i sureBound, __m128i possibleBound)
{
    const __m128i offsetMask = _mm_set1_epi16((1 << OffsetBits) - 1);
    const __m128i dx = _mm_add_epi16(_mm_and_si128(cells, offsetMask), xCorners);
    const __m128i dy = _mm_add_epi16(_mm_and_si128(_mm_srli_epi16(cells, OffsetBits), offsetMask), yCorner);
    const __m128i pairsLow = _mm_unpacklo_epi16(dx, dy);
    const __m128i pairsHigh = _mm_unpackhi_epi16(dx, dy);
    const __m128i sumsLow = _mm_madd_epi16(pairsLow, pairsLow);
    const __m128i sumsHigh = _mm_madd_epi16(pairsHigh, pairsHigh);
    const __m128i empty = _mm_cmpeq_epi16(cells, _mm_set1_epi16(-1));
    return CellRowLanes{
        _mm_andnot_si128(empty, _mm_packs_epi32(_mm_cmpgt_epi32(sureBound, sumsLow), _mm_cmpgt_epi32(sureBound, sumsHigh))),
        _mm_andnot_si128(empty, _mm_packs_epi32(_mm_cmpgt_epi32(possibleBound, sumsLow),
                                                _mm_cmpgt_epi32(possibleBound, sumsHigh)))};
}

// The lanes of a window, two bits (2l and 2l + 1) for lane l of every row:
// those some of whose samples surely conflict, and those some of whose
// samples possibly do (those included).
struct CellWindowVerdict {
    unsigned sure;
    unsigned possible;
};

// A window of rows 0..lastRow (lastRow < LANE_WINDOW_ROWS) of 8 cells each,
// from `firstCell`, `stride` cells from row to row; xCorner and yCorner are
// the window's first corner less the candidate's place. All LANE_WINDOW_ROWS
// rows are tested before any branch on the outcome (whether a candidate
// conflicts is a coin toss), a window of fewer rows testing rows of empty
// cells in place of the rest, read from a constant row rather than from grid
// memory that nothing has fetched; their lanes are gathered in two registers,
// so that the window costs two movemasks. The caller masks the lanes that lie
// past the row's end (they read the next row, or padding). Lanes past the
// window's last cell within its row hold only samples more than the reach away
// along x, which never count as long as (reach + 1)^2 is above the possible
// bound.
template <int OffsetBits>
[[gnu::always_inline]] inline CellWindowVerdict TestCellWindow(const uint16_t* firstCell, std::ptrdiff_t stride,
                                                               int32_t lastRow, int32_t width, int32_t xCorner,
                                                               int32_t yCorner, int32_t sureLaneBound,
                                                               int32_t possibleLaneBound)
{
    alignas(16) static constexpr uint16_t EMPTY_ROW[LANE_CELLS] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                                                    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    const __m128i widths = _mm_set1_epi16(static_cast<int16_t>(width));
    const __m128i xCorners = CellCorners(width, xCorner);
    const __m128i sureBound = _mm_set1_epi32(sureLaneBound);
    const __m128i possibleBound = _mm_set1_epi32(possibleLaneBound);
    __m128i yCorners = _mm_set1_epi16(static_cast<int16_t>(yCorner));
    __m128i sure = _mm_setzero_si128();
    __m128i possible = _mm_setzero_si128();
    for (int32_t k = 0; k < LANE_WINDOW_ROWS; ++k, yCorners = _mm_add_epi16(yCorners, widths)) {
        const uint16_t* const row = k <= lastRow ? firstCell + k * stride : EMPTY_ROW;
        const CellRowLanes lanes = TestCellRow<OffsetBits>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)),
                                                           xCorners, yCorners, sureBound, possibleBound);
        sure = _mm_or_si128(sure, lanes.sure);
        possible = _mm_or_si128(possible, lanes.possible);
    }
    return CellWindowVerdict{static_cast<unsigned>(_mm_movemask_epi8(sure)),
                             static_cast<unsigned>(_mm_movemask_epi8(possible))};
}
#endif

}  // namespace quorvell
