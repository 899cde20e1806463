#pragma once

#include "sampling/index/coverage_mask.h"
#include "sampling/index/spatial_grid.h"

namespace quorvell {

// Two dimensions: a grid that finds the samples near a candidate, rebuilt for
// each minimum distance, behind a coverage mask that settles most rejections
// with one read. (The grid and the mask are written for any dimension; three
// dimensions use the bucket grid of bucket_grid.h, where the own bucket
// settles about half the tests in one cache line and a mask would need boxes
// so fine, and marking so costly, that it saves nothing.)
template <int Dim, typename Cell>
struct GridIndex {
    static constexpr bool COVERED = Dim == 2;
    SpatialGrid<Dim, Cell> grid;
    CoverageMask<Dim> coverage;

    bool Conflicts(const LatticePoint<Dim>& point) const
    {
        if constexpr (COVERED) {
            if (IsCovered(coverage, point)) {
                return true;
            }
        }
        return ConflictsInSpatialGrid(grid, point);
    }

    bool Insert(const LatticePoint<Dim>& point)
    {
        InsertIntoSpatialGrid(grid, point);
        if constexpr (COVERED) {
            CoverAround(coverage, point);
        }
        return true;
    }

    void Prefetch(const LatticePoint<Dim>& point) const
    {
        // Small indexes stay in the caches and gain nothing from it.
        if (!grid.geometry.prefetch) {
            return;
        }
        if constexpr (COVERED) {
            PrefetchCoverage(coverage, point);
        } else {
            PrefetchSpatialGrid(grid, point);
        }
    }

    // Most candidates are covered by the time they are tested and never read
    // the grid: its cells are fetched only for those not covered yet. (A box
    // covered now stays covered, so none is skipped that the test will read.)
    void PrefetchRest(const LatticePoint<Dim>& point) const
    {
        if constexpr (COVERED) {
            if (grid.geometry.prefetch && !IsCovered(coverage, point)) {
                PrefetchSpatialGrid(grid, point);
            }
        }
    }

    // Two dimensions: the place of a candidate is its box in the coverage
    // mask (BoxNumber), so that the mask is located once per candidate instead
    // of once per question.
    uint32_t Locate(const LatticePoint<Dim>& point) const
        requires COVERED
    {
        return BoxNumber(coverage, point);
    }

    bool Conflicts(const LatticePoint<Dim>& point, uint32_t box) const
        requires COVERED
    {
        return IsBoxCovered(coverage, box) || ConflictsInSpatialGrid(grid, point);
    }

    void Prefetch(const LatticePoint<Dim>&, uint32_t box) const
        requires COVERED
    {
        if (grid.geometry.prefetch) {
            __builtin_prefetch(&coverage.words[box >> 6]);
        }
    }

    void PrefetchRest(const LatticePoint<Dim>& point, uint32_t box) const
        requires COVERED
    {
        if (grid.geometry.prefetch && !IsBoxCovered(coverage, box)) {
            PrefetchSpatialGrid(grid, point);
        }
    }

    // Sizes the index for a geometry and empties it; false when its memory
    // cannot be allocated.
    bool Reset(const GridGeometry& geometry)
    {
        return ResetSpatialGrid(grid, geometry) && (!COVERED || ResetCoverageMask(coverage, geometry));
    }
};

}  // namespace quorvell
