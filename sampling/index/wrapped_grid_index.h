#pragma once

#include <cstdint>

#include "sampling/index/bucket_grid.h"
#include "sampling/index/grid_index.h"
#include "sampling/index/spatial_grid.h"
#include "sampling/lattice.h"

namespace quorvell {

// The periodic square and cube: the cube's indexes over the 32768 values
// k / 32768 of each axis, whose opposite edges (faces) are joined. The index
// holds the samples where they lie; a candidate within the reach of an edge
// is also looked up at its images one period across that edge (index
// k + 32768 or k - 32768, whose coordinates PeriodicLatticeCoordinates
// holds). The distance to an image is exact, as every coordinate is, and the
// shortest one across the joins is that to the image on the near side along
// each axis: so the candidate conflicts exactly when some image does (a
// farther image conflicts only when the nearest one does). An image never
// lies farther than the reach beyond the lattice.

// Whether a candidate lies within the reach of an edge of the lattice.
template <int Dim>
bool NearAnEdge(const LatticePoint<Dim>& point, int32_t reach)
{
    bool near = false;
    for (int axis = 0; axis < Dim; ++axis) {
        near |= point.index[axis] < reach || point.index[axis] >= LATTICE_SIZE - reach;
    }
    return near;
}

// Whether `conflicts` holds for one of the candidate's images across the
// joins (along each axis: itself, and one period across each edge within the
// reach; every combination but the candidate itself).
template <int Dim, typename ImageConflicts>
bool AnImageConflicts(const LatticePoint<Dim>& point, int32_t reach, const ImageConflicts& conflicts)
{
    int32_t shifts[Dim][3];
    int counts[Dim];
    int combinations = 1;
    for (int axis = 0; axis < Dim; ++axis) {
        const int32_t index = point.index[axis];
        counts[axis] = 0;
        shifts[axis][counts[axis]++] = 0;
        if (index < reach) {
            shifts[axis][counts[axis]++] = LATTICE_SIZE;
        }
        if (index >= LATTICE_SIZE - reach) {
            shifts[axis][counts[axis]++] = -LATTICE_SIZE;
        }
        combinations *= counts[axis];
    }
    // Combination 0 is the candidate itself.
    for (int combination = 1; combination < combinations; ++combination) {
        LatticePoint<Dim> image = point;
        int rest = combination;
        for (int axis = 0; axis < Dim; ++axis) {
            image.index[axis] += shifts[axis][rest % counts[axis]];
            rest /= counts[axis];
        }
        if (conflicts(image)) {
            return true;
        }
    }
    return false;
}

// The periodic square: GridIndex (the grid's SSE2 queries take an image as
// they take a point at the edge). The coverage mask covers boxes near
// samples within the square only; across a join the grid decides.
template <typename Inner>
struct WrappedGridIndex {
    Inner inner;
    int32_t reach = 0;

    bool ImagesConflict(const LatticePoint<2>& point) const
    {
        return NearAnEdge(point, reach) &&
               AnImageConflicts(point, reach, [&](const LatticePoint<2>& image) { return ConflictsInSpatialGrid(inner.grid, image); });
    }

    bool Conflicts(const LatticePoint<2>& point) const { return inner.Conflicts(point) || ImagesConflict(point); }

    bool Conflicts(const LatticePoint<2>& point, uint32_t box) const
    {
        return inner.Conflicts(point, box) || ImagesConflict(point);
    }

    bool Insert(const LatticePoint<2>& point) { return inner.Insert(point); }

    template <typename Sample, typename LatticePointOf>
    bool InsertAll(const Sample* samples, int32_t count, const LatticePointOf& latticePointOf)
    {
        return inner.InsertAll(samples, count, latticePointOf);
    }

    // The inner grid's InsertAll leaves the cover of the samples to wait for
    // rejections: they are counted as the inner grid counts them.
    void NoteRejection() { inner.NoteRejection(); }

    uint32_t Locate(const LatticePoint<2>& point) const { return inner.Locate(point); }
    bool Covers(uint32_t box) const { return inner.Covers(box); }
    void Prefetch(const LatticePoint<2>& point) const { inner.Prefetch(point); }
    void PrefetchRest(const LatticePoint<2>& point) const { inner.PrefetchRest(point); }
    void Prefetch(const LatticePoint<2>& point, uint32_t box) const { inner.Prefetch(point, box); }
    void PrefetchRest(const LatticePoint<2>& point, uint32_t box) const { inner.PrefetchRest(point, box); }

    bool Reset(const GridGeometry& geometry)
    {
        reach = geometry.reach;
        return inner.Reset(geometry);
    }
};

// The periodic cube: BucketIndex, with the images tested one sample at a time
// (ImageConflictsInBucketGrid): few candidates lie near a face.
struct WrappedBucketIndex {
    BucketIndex inner;

    bool Conflicts(const LatticePoint<3>& point) const
    {
        const int32_t reach = inner.grid.reach;
        return inner.Conflicts(point) ||
               (NearAnEdge(point, reach) &&
                AnImageConflicts(point, reach, [&](const LatticePoint<3>& image) { return ImageConflictsInBucketGrid(inner.grid, image); }));
    }

    bool Insert(const LatticePoint<3>& point) { return inner.Insert(point); }
    void Prefetch(const LatticePoint<3>& point) const { inner.Prefetch(point); }
    void PrefetchRest(const LatticePoint<3>& point) const { inner.PrefetchRest(point); }
    bool Reset(const GridGeometry& geometry) { return inner.Reset(geometry); }
};

}  // namespace quorvell
