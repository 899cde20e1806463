#pragma once

#include <algorithm>

#include "common/array_memory.h"
#include "sampling/index/coverage_mask.h"
#include "sampling/index/prefetch.h"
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
    // The samples of the last phases not covered in the mask yet, packed as
    // InsertAll packs them, and the rejections by the grid since (see
    // NoteRejection).
    MemoryArray<uint32_t> deferred;
    int32_t deferredCount = 0;
    int32_t rejections = 0;
    // Marking a sample costs about what a few tests of the grid in place of
    // the mask do; the samples waiting are covered once the grid has
    // rejected one candidate for every this many of them.
    static constexpr int32_t COVER_AFTER_REJECTIONS_PER = 8;

    static LatticePoint<Dim> Unpacked(uint32_t packed)
    {
        return LatticePoint<Dim>{{static_cast<int32_t>(packed & 0xFFFFu), static_cast<int32_t>(packed >> 16)}};
    }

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

    // Inserts the samples of the last phases into a fresh index. Once the
    // cells outgrow the caches, inserting them in list order would write all
    // over the grid and the mask, a miss or more for each; so they are first
    // sorted by row of cells (a counting sort, the lattice points packed in
    // 32 bits), and each row's inserts then write near the last ones. The
    // index is the same in any order. False when memory runs out.
    // `latticePointOf` gives a sample's lattice point.
    //
    // Once the cells outgrow the caches, the samples of the last phases are
    // not covered in the mask yet: the mask only spares tests, and a phase
    // begins with most candidates free, which it cannot spare. Their cover
    // waits (`deferred`, in row order) until the phase has rejected a part of
    // them in tests of the grid (NoteRejection): a run that ends soon after a
    // phase begins, as 10^6 points of the disc do, never pays for it.
    template <typename Sample, typename LatticePointOf>
    bool InsertAll(const Sample* samples, int32_t count, const LatticePointOf& latticePointOf)
        requires COVERED
    {
        if (!grid.geometry.prefetch) {
            for (int32_t i = 0; i < count; ++i) {
                Insert(latticePointOf(samples[i]));
            }
            return true;
        }
        const auto rows = static_cast<std::size_t>(grid.geometry.cellsPerAxis);
        MemoryArray<uint32_t> ends = AllocateArray<uint32_t>(rows + 1);
        MemoryArray<uint32_t> packed = AllocateArray<uint32_t>(static_cast<std::size_t>(count));
        if (ends == nullptr || packed == nullptr) {
            return false;
        }
        std::fill_n(ends.get(), rows + 1, uint32_t{0});
        const auto rowOf = [&](const LatticePoint<Dim>& point) {
            return static_cast<std::size_t>(CellOf(grid.geometry, point.index[1]));
        };
        for (int32_t i = 0; i < count; ++i) {
            ++ends[rowOf(latticePointOf(samples[i])) + 1];
        }
        for (std::size_t row = 1; row <= rows; ++row) {
            ends[row] += ends[row - 1];
        }
        // ends[row] is now where the row starts; filing moves it to its end.
        for (int32_t i = 0; i < count; ++i) {
            const LatticePoint<Dim> point = latticePointOf(samples[i]);
            packed[ends[rowOf(point)]++] = static_cast<uint32_t>(point.index[0]) | static_cast<uint32_t>(point.index[1]) << 16;
        }
        for (int32_t i = 0; i < count; ++i) {
            InsertIntoSpatialGrid(grid, Unpacked(packed[static_cast<std::size_t>(i)]));
        }
        deferred = std::move(packed);
        deferredCount = count;
        rejections = 0;
        return true;
    }

    // A candidate that the mask left open was rejected by the grid: once
    // these outnumber a part of the samples whose cover waits, they are
    // covered (in row order, so that near ones write near each other).
    void NoteRejection()
        requires COVERED
    {
        if (deferredCount != 0 && ++rejections > deferredCount / COVER_AFTER_REJECTIONS_PER) {
            for (int32_t i = 0; i < deferredCount; ++i) {
                CoverAround(coverage, Unpacked(deferred[static_cast<std::size_t>(i)]));
            }
            deferred.reset();
            deferredCount = 0;
        }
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

    // Whether the coverage mask alone says that a candidate in the box conflicts.
    bool Covers(uint32_t box) const
        requires COVERED
    {
        return IsBoxCovered(coverage, box);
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
            PrefetchLine(&coverage.words[box >> 6]);
        }
    }

    // Asked only for candidates that Covers did not settle: the box is not
    // looked at again.
    void PrefetchRest(const LatticePoint<Dim>& point, uint32_t) const
        requires COVERED
    {
        if (grid.geometry.prefetch) {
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
