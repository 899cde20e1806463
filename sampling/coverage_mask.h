#pragma once

#include <cstdint>
#include <memory>

#include "sampling/point_list.h"
#include "sampling/spatial_grid.h"

namespace quorvell {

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
    std::unique_ptr<uint64_t[], FreeMemory> words;
};

// Sizes the mask for a grid geometry and clears it. Returns false when its
// memory cannot be allocated.
template <int Dim>
bool ResetCoverageMask(CoverageMask<Dim>& mask, const GridGeometry& geometry);

// Covers the boxes that lie wholly within the sure-conflict distance of a sample.
template <int Dim>
void CoverAround(CoverageMask<Dim>& mask, const LatticePoint<Dim>& sample);

template <int Dim>
bool IsCovered(const CoverageMask<Dim>& mask, const LatticePoint<Dim>& point);

template <int Dim>
void PrefetchCoverage(const CoverageMask<Dim>& mask, const LatticePoint<Dim>& point);

}  // namespace quorvell
