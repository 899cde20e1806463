#include "sampling/index/coverage_mask.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sampling/index/bit_row.h"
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

// Boxes at most this wide get stamps: at most 64 * 64 offsets, about 100 KB;
// wider boxes belong to the first phases, which hold few samples.
constexpr int32_t STAMP_MAX_BOX_WIDTH = 64;

// floor(a / b) for b > 0.
int32_t FloorDivide(int32_t a, int32_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

// floor(sqrt(value)) for 0 <= value < 2^52, exactly: the square root in
// double is then within one of the answer.
int64_t IntegerSquareRoot(int64_t value)
{
    int64_t root = static_cast<int64_t>(std::sqrt(static_cast<double>(value)));
    root -= root * root > value ? 1 : 0;
    root += (root + 1) * (root + 1) <= value ? 1 : 0;
    return root;
}

bool MakeDiscStamps(int64_t surelyConflicting, int32_t reach, int32_t width, MemoryArray<int32_t>& spans,
                    MemoryArray<StampRow>& stamps, int32_t& stampRows)
{
    stamps.reset();
    stampRows = -1;
    spans = AllocateArray<int32_t>(static_cast<std::size_t>(reach) + 1);
    if (spans == nullptr) {
        return false;
    }
    for (int32_t d = 0; d <= reach; ++d) {
        spans[d] = static_cast<int32_t>(IntegerSquareRoot(surelyConflicting - int64_t{d} * d));
    }
    // A stamp's row, at most 2 * (reach / width + 2) boxes, must fit the 57
    // bits that one unaligned 8-byte write can set from any bit of a byte.
    if (width > STAMP_MAX_BOX_WIDTH || 2 * (reach / width + 2) > 57) {
        return true;
    }
    // A row j > 0 of boxes starts at least (j - 1) * width + 1 from the
    // sample and ends width - 1 further, so beyond reach / width rows nothing
    // is covered.
    const int32_t rows = reach / width;
    const int32_t perOffset = 2 * rows + 1;
    stamps = AllocateArray<StampRow>(static_cast<std::size_t>(width * width * perOffset));
    if (stamps == nullptr) {
        return false;
    }
    stampRows = rows;
    for (int32_t oy = 0; oy < width; ++oy) {
        for (int32_t ox = 0; ox < width; ++ox) {
            StampRow* stamp = &stamps[static_cast<std::size_t>((oy * width + ox) * perOffset)];
            for (int32_t j = -rows; j <= rows; ++j, ++stamp) {
                // As CoverAround works out a row, relative to the boxes of a
                // sample at offset (ox, oy): the row's farthest lattice value
                // along y, the disc's span there, and the boxes along x from
                // ceil((ox - span) / width) to floor((ox + span + 1) / width) - 1.
                const int32_t first = j * width - oy;
                const int32_t yFar = std::max(std::abs(first), std::abs(first + width - 1));
                *stamp = StampRow{0, 0, -1};
                if (yFar <= reach) {
                    const int32_t span = spans[yFar];
                    stamp->first = -FloorDivide(span - ox, width);
                    stamp->last = FloorDivide(ox + span + 1, width) - 1;
                    if (stamp->first <= stamp->last) {
                        stamp->bits = ~uint64_t{0} >> (63 - (stamp->last - stamp->first));
                    } else {
                        *stamp = StampRow{0, 0, -1};
                    }
                }
            }
        }
    }
    return true;
}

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
    // One word more: a stamp's row may be set through 8 bytes past the last.
    words += 1;
    mask.words = AllocateIndexArray<uint64_t>(words);
    if (mask.words == nullptr) {
        return false;
    }
    std::fill_n(mask.words.get(), words, uint64_t{0});

    mask.spans.reset();
    mask.stamps.reset();
    mask.stampRows = -1;
    mask.reach = mask.surelyConflicting < 0 ? -1 : static_cast<int32_t>(IntegerSquareRoot(mask.surelyConflicting));
    mask.lastWholeBox = LATTICE_SIZE / mask.boxWidth - 1;
    if (Dim == 2 && mask.reach >= 0) {
        return MakeDiscStamps(mask.surelyConflicting, mask.reach, mask.boxWidth, mask.spans, mask.stamps,
                              mask.stampRows);
    }
    return true;
}

template <int Dim>
void CoverAround(CoverageMask<Dim>& mask, const LatticePoint<Dim>& sample)
{
    if (mask.reach < 0) {
        return;
    }
    if constexpr (Dim == 2) {
        if (mask.stampRows >= 0) {
            // The same boxes as the rows below work out, read from the stamp of
            // the sample's offset: clamping the lattice values to the lattice
            // there is clamping the boxes here to 0 and lastWholeBox, and the
            // rows beyond the grid are those the window leaves out.
            const int32_t width = mask.boxWidth;
            const int32_t x = BoxOf(mask, sample.index[0]);
            const int32_t y = BoxOf(mask, sample.index[1]);
            const int32_t ox = sample.index[0] - x * width;
            const int32_t oy = sample.index[1] - y * width;
            // The writes below go through bytes, which may alias anything:
            // what the loop reads of the mask is read once, here.
            const int32_t rows = mask.stampRows;
            const auto boxesPerAxis = static_cast<uint32_t>(mask.boxesPerAxis);
            const int32_t lastWholeBox = mask.lastWholeBox;
            const std::size_t wordsPerRow = static_cast<std::size_t>(mask.wordsPerRow);
            auto* const words = reinterpret_cast<unsigned char*>(mask.words.get());
            const StampRow* stamp = &mask.stamps[static_cast<std::size_t>((oy * width + ox) * (2 * rows + 1))];
            const std::size_t rowBytes = wordsPerRow * sizeof(uint64_t);
            // Box b is bit b % 8 of byte b / 8 of its row (the words are
            // little-endian): a row's boxes are set with one unaligned 8-byte
            // OR from the byte of the first.
            const auto orInto = [](unsigned char* at, uint64_t bits) {
                uint64_t word = 0;
                std::memcpy(&word, at, sizeof word);
                word |= bits;
                std::memcpy(at, &word, sizeof word);
            };
            if (x >= rows && x + rows <= lastWholeBox && y >= rows && static_cast<uint32_t>(y + rows) < boxesPerAxis) {
                // Away from the edges no row needs clamping: a stamp's boxes lie
                // within `rows` of the sample's, and a row with none ORs nothing.
                unsigned char* row = words + static_cast<std::size_t>(y - rows) * rowBytes;
                for (int32_t j = -rows; j <= rows; ++j, ++stamp, row += rowBytes) {
                    const int32_t firstBox = x + stamp->first;
                    orInto(row + (firstBox >> 3), stamp->bits << (firstBox & 7));
                }
                return;
            }
            for (int32_t j = -rows; j <= rows; ++j, ++stamp) {
                const int32_t row = y + j;
                if (static_cast<uint32_t>(row) >= boxesPerAxis) {
                    continue;
                }
                const int32_t firstBox = std::max(x + stamp->first, 0);
                const int32_t lastBox = std::min(x + stamp->last, lastWholeBox);
                if (firstBox <= lastBox) {
                    const uint64_t bits = (~uint64_t{0} >> (63 - (lastBox - firstBox))) << (firstBox & 7);
                    orInto(words + static_cast<std::size_t>(row) * rowBytes + (firstBox >> 3), bits);
                }
            }
            return;
        }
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
