#include "sampling/index/coverage_mask.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sampling/index/index_memory.h"

namespace quorvell {
namespace {

// Boxes per grid cell along each axis: finer boxes cover more of each
// sample's sure-conflict disc or ball, at the cost of memory.
constexpr int32_t BoxesPerCell(int dimension)
{
    return dimension == 2 ? 3 : 2;
}

// The largest |d| along one axis from `index` to a lattice value in box `box`.
template <int Dim>
int64_t FarthestAlong(const CoverageMask<Dim>& mask, int32_t box, int32_t index)
{
    const int64_t first = static_cast<int64_t>(box) * mask.boxWidth - index;
    const int64_t last = first + mask.boxWidth - 1;
    return std::max(first < 0 ? -first : first, last < 0 ? -last : last);
}

// floor(sqrt(value)) for 0 <= value < 2^52, exactly: the square root in
// double is then within one of the answer.
int64_t IntegerSquareRoot(int64_t value)
{
    int64_t root = static_cast<int64_t>(std::sqrt(static_cast<double>(value)));
    root -= root * root > value ? 1 : 0;
    root += (root + 1) * (root + 1) <= value ? 1 : 0;
    return root;
}

// Sets bits [first, last] of a row.
void SetBits(uint64_t* row, int32_t first, int32_t last)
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

}  // namespace

template <int Dim>
bool ResetCoverageMask(CoverageMask<Dim>& mask, const GridGeometry& geometry)
{
    mask.words.reset();
    mask.boxWidth = std::max(1, (geometry.cellWidth + BoxesPerCell(Dim) - 1) / BoxesPerCell(Dim));
    mask.boxReciprocal =
        ((uint64_t{1} << 32) + static_cast<uint64_t>(mask.boxWidth) - 1) / static_cast<uint64_t>(mask.boxWidth);
    mask.boxesPerAxis = (LATTICE_SIZE + mask.boxWidth - 1) / mask.boxWidth;
    mask.wordsPerRow = (mask.boxesPerAxis + 63) / 64;
    mask.surelyConflicting = geometry.surelyConflicting;
    std::size_t words = static_cast<std::size_t>(mask.wordsPerRow);
    for (int axis = 1; axis < Dim; ++axis) {
        words *= static_cast<std::size_t>(mask.boxesPerAxis);
    }
    mask.words = AllocateIndexArray<uint64_t>(words);
    if (mask.words == nullptr) {
        return false;
    }
    std::fill_n(mask.words.get(), words, uint64_t{0});

    mask.spans.reset();
    mask.reach = mask.surelyConflicting < 0 ? -1 : static_cast<int32_t>(IntegerSquareRoot(mask.surelyConflicting));
    if (Dim == 2 && mask.reach >= 0) {
        mask.spans = AllocateArray<int32_t>(static_cast<std::size_t>(mask.reach) + 1);
        if (mask.spans == nullptr) {
            return false;
        }
        for (int32_t d = 0; d <= mask.reach; ++d) {
            mask.spans[d] = static_cast<int32_t>(IntegerSquareRoot(mask.surelyConflicting - int64_t{d} * d));
        }
    }
    return true;
}

template <int Dim>
void CoverAround(CoverageMask<Dim>& mask, const LatticePoint<Dim>& sample)
{
    if (mask.reach < 0) {
        return;
    }
    const int32_t reach = mask.reach;
    const int32_t width = mask.boxWidth;
    int32_t low[Dim];
    int32_t high[Dim];
    for (int axis = 1; axis < Dim; ++axis) {
        low[axis] = BoxOf(mask, std::max(sample.index[axis] - reach, 0));
        high[axis] = BoxOf(mask, std::min(sample.index[axis] + reach, LATTICE_MAX));
    }
    const int32_t zLow = Dim == 3 ? low[Dim - 1] : 0;
    const int32_t zHigh = Dim == 3 ? high[Dim - 1] : 0;
    for (int32_t z = zLow; z <= zHigh; ++z) {
        const int64_t zFar = Dim == 3 ? FarthestAlong(mask, z, sample.index[Dim - 1]) : 0;
        for (int32_t y = low[1]; y <= high[1]; ++y) {
            const int64_t yFar = FarthestAlong(mask, y, sample.index[1]);
            int32_t span = 0;
            if constexpr (Dim == 2) {
                if (yFar > reach) {
                    continue;
                }
                span = mask.spans[yFar];
            } else {
                const int64_t budget = mask.surelyConflicting - yFar * yFar - zFar * zFar;
                if (budget < 0) {
                    continue;
                }
                span = static_cast<int32_t>(IntegerSquareRoot(budget));
            }
            // The boxes along x whose every lattice value lies within `span`
            // of the sample: from ceil(from / width) to floor((to + 1) / width) - 1.
            const int32_t from = std::max(sample.index[0] - span, 0);
            const int32_t to = std::min(sample.index[0] + span, LATTICE_MAX);
            const int32_t firstBox = BoxOf(mask, from + width - 1);
            const int32_t lastBox = BoxOf(mask, to + 1) - 1;
            if (firstBox <= lastBox) {
                SetBits(mask.words.get() + RowOffset(mask, y, z), firstBox, lastBox);
            }
        }
    }
}

template bool ResetCoverageMask<2>(CoverageMask<2>&, const GridGeometry&);
template bool ResetCoverageMask<3>(CoverageMask<3>&, const GridGeometry&);
template void CoverAround<2>(CoverageMask<2>&, const LatticePoint<2>&);
template void CoverAround<3>(CoverageMask<3>&, const LatticePoint<3>&);

}  // namespace quorvell
