#pragma once

#include <cstdint>

#include "sampling/index/bucket_grid.h"
#include "sampling/lattice.h"
#include "sampling/shape.h"

namespace quorvell {

// The index of the box in three dimensions, as the shapes' search loop
// (sampling/shaped_sampler.cpp) asks it: the box's bucket grid
// (BoxBucketGrid), which files candidates and samples by their draws. A
// candidate's place is its draws; a sample of the list is filed by the draws
// that give its coordinates (DrawOf).
struct BoxBucketIndex {
    static constexpr bool COVERED = false;     // no coverage mask
    static constexpr bool AXIS_TABLES = true;  // candidates located by their draws
    static constexpr bool PLACE_IS_DRAWS = true;  // and tested by them alone
    using Place = LatticePoint<3>;

    BoxBucketGrid grid;
    double drawsPerUnit[3] = {};  // 32767 over each extent

    // The draw whose coordinate (BoxRules::Scaled) is `coordinate` along an axis.
    int32_t DrawOf(float coordinate, int axis) const { return ScaledLatticeIndex(coordinate, drawsPerUnit[axis]); }

    Place Locate(const Point3& sample) const
    {
        return Place{{DrawOf(sample.x, 0), DrawOf(sample.y, 1), DrawOf(sample.z, 2)}};
    }

    void LocateDrawsInto(const LatticePoint<3>& draws, Place& place) const { place = draws; }
    bool Covers(const Place&) const { return false; }
    bool Conflicts(const Point3&, const Place& place) const { return ConflictsInBoxBucketGrid(grid, place); }
    void Prefetch(const Place& place) const
    {
        if (grid.prefetch) {
            PrefetchBoxBucketGrid(grid, place);
        }
    }
    void PrefetchRest(const Place&) const {}
    bool Insert(const Point3& sample) { return InsertIntoBoxBucketGrid(grid, Locate(sample)); }
};

// Sizes the index for a minimum distance, for a run of at most `count`
// samples, and empties it; `coordinates` are the box's coordinate of each
// draw, LATTICE_SIZE per axis (BoxBucketGrid::coordinates). False when its
// memory cannot be allocated.
inline bool ResetBoxBucketIndex(BoxBucketIndex& index, const BoxRules<3>& rules, float minDistance, int64_t count,
                                const float* coordinates)
{
    for (int axis = 0; axis < 3; ++axis) {
        index.drawsPerUnit[axis] = COORDINATE_DIVISOR / static_cast<double>(rules.extent[axis]);
    }
    return ResetBoxBucketGrid(index.grid, rules.extent, minDistance, count, coordinates);
}

// Files the samples of the last phases (false when memory runs out), each
// one's bucket fetched a few samples ahead of its insert.
inline bool InsertAll(BoxBucketIndex& index, const Point3* samples, int32_t count)
{
    constexpr int32_t AHEAD = 16;
    for (int32_t i = 0; i < count; ++i) {
        if (i + AHEAD < count) {
            index.Prefetch(index.Locate(samples[i + AHEAD]));
        }
        if (!index.Insert(samples[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvell
