#pragma once

#include <cstdint>
#include <memory>

#include "common/array_memory.h"
#include "sampling/index/prefetch.h"
#include "sampling/index/spatial_grid.h"

namespace quorvell {

// The boxes that a stamp sets in one row: first..last along x, relative to
// the sample's box (first > last: none), and the same as bits from bit 0.
struct StampRow {
    uint64_t bits;
    int32_t first;
    int32_t last;
};

// One bit for each small box of the lattice: set when every lattice point in
// the box surely conflicts with one accepted sample (its squared lattice
// distance is at most the geometry's `surelyConflicting`). A candidate in a
// covered box is rejected with one read; late in each phase most are. The
// mask only ever says "conflicts"; an uncovered candidate goes to the grid.
template <int Dim>
struct CoverageMask {
    int32_t boxWidth = 1;           // lattice values along each axis of a box
    uint64_t boxReciprocal = 0;     // ceil(2^32 / boxWidth), as for grid cells
    int32_t boxesPerAxis = 0;
    int32_t wordsPerRow = 0;        // 64-bit words per row of boxes along x
    int64_t surelyConflicting = -1;
    int32_t reach = -1;             // floor(sqrt(surelyConflicting)), or -1
    MemoryArray<uint64_t> words;
    // In two dimensions, spans[d] = floor(sqrt(surelyConflicting - d * d)):
    // how far along x the sure-conflict disc reaches at distance d along y.
    MemoryArray<int32_t> spans;
    // In two dimensions, with boxes narrow enough: the boxes that CoverAround
    // sets, worked out once for each offset (ox, oy) of a sample within its
    // box. For each row of boxes j = -stampRows..stampRows from the sample's,
    // a StampRow at index (oy * boxWidth + ox) * (2 * stampRows + 1) +
    // stampRows + j. stampRows is -1 when there are no stamps.
    int32_t stampRows = -1;
    int32_t lastWholeBox = 0;  // the last box along x whose lattice values all lie in the lattice
    MemoryArray<StampRow> stamps;
};

template <int Dim>
inline int32_t BoxOf(const CoverageMask<Dim>& mask, int32_t index)
{
    return static_cast<int32_t>((static_cast<uint64_t>(index) * mask.boxReciprocal) >> 32);
}

// The first word of row (y, z) of boxes.
template <int Dim>
inline std::size_t RowOffset(const CoverageMask<Dim>& mask, int32_t y, int32_t z)
{
    return (static_cast<std::size_t>(z) * static_cast<std::size_t>(mask.boxesPerAxis) + static_cast<std::size_t>(y)) *
           static_cast<std::size_t>(mask.wordsPerRow);
}

// The word of the mask that holds the box of a point, and the bit in it.
template <int Dim>
inline const uint64_t* CoverageWord(const CoverageMask<Dim>& mask, const LatticePoint<Dim>& point, int& bit)
{
    const int32_t x = BoxOf(mask, point.index[0]);
    const int32_t y = BoxOf(mask, point.index[1]);
    const int32_t z = Dim == 3 ? BoxOf(mask, point.index[Dim - 1]) : 0;
    bit = x & 63;
    return &mask.words[RowOffset(mask, y, z) + static_cast<std::size_t>(x >> 6)];
}

// floor(sqrt(value)) for 0 <= value < 2^52, exactly.
int64_t IntegerSquareRoot(int64_t value);

// The sure-conflict disc of a 2-D mask: spans[d] = floor(sqrt(surelyConflicting
// - d * d)) for d = 0..reach, and, where boxes `width` wide are narrow enough,
// the stamps that cover around a sample at each offset within its box (laid
// out as CoverageMask's; stampRows -1 when there are none). Returns false when
// their memory cannot be allocated.
bool MakeDiscStamps(int64_t surelyConflicting, int32_t reach, int32_t width, MemoryArray<int32_t>& spans,
                    MemoryArray<StampRow>& stamps, int32_t& stampRows);

// Sizes the mask for a grid geometry and clears it. Returns false when its
// memory cannot be allocated.
template <int Dim>
bool ResetCoverageMask(CoverageMask<Dim>& mask, const GridGeometry& geometry);

// Covers the boxes that lie wholly within the sure-conflict distance of a sample.
template <int Dim>
void CoverAround(CoverageMask<Dim>& mask, const LatticePoint<Dim>& sample);

template <int Dim>
inline bool IsCovered(const CoverageMask<Dim>& mask, const LatticePoint<Dim>& point)
{
    int bit = 0;
    const uint64_t* word = CoverageWord(mask, point, bit);
    return ((*word >> bit) & 1u) != 0;
}

// Two dimensions: the box of a point as one number, its bit in the whole mask
// (row * wordsPerRow * 64 + x: below 32768 * 512 * 64 = 2^30), and whether
// the box of such a number is covered.
inline uint32_t BoxNumber(const CoverageMask<2>& mask, const LatticePoint<2>& point)
{
    const auto x = static_cast<uint32_t>(BoxOf(mask, point.index[0]));
    const auto y = static_cast<uint32_t>(BoxOf(mask, point.index[1]));
    return y * static_cast<uint32_t>(mask.wordsPerRow) * 64u + x;
}

inline bool IsBoxCovered(const CoverageMask<2>& mask, uint32_t box)
{
    return ((mask.words[box >> 6] >> (box & 63)) & 1u) != 0;
}

template <int Dim>
inline void PrefetchCoverage(const CoverageMask<Dim>& mask, const LatticePoint<Dim>& point)
{
    int bit = 0;
    PrefetchLine(CoverageWord(mask, point, bit));
}

}  // namespace quorvell
