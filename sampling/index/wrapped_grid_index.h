#pragma once

#include <cstdint>

#include "sampling/index/grid_index.h"
#include "sampling/index/spatial_grid.h"
#include "sampling/lattice.h"

namespace quorvell {

// The periodic square: the cube's 2-D index over the 32768 values k / 32768
// of each axis, whose opposite edges are joined. The grid and its coverage
// mask hold the samples where they lie; a candidate within the reach of an
// edge is also looked up at its images one period across that edge (index
// k + 32768 or k - 32768, whose coordinates PeriodicLatticeCoordinates
// holds). The distance to an image is exact, as every coordinate is, and the
// shortest one across the joins is that to the image on the near side along
// each axis: so the candidate conflicts exactly when some image does. An
// image never lies farther than the reach beyond the lattice, so its window of
// cells is the clamped one of a point at the edge. The mask covers boxes near
// samples within the square only; across a join the grid decides.
template <typename Inner>
struct WrappedGridIndex {
    Inner inner;
    int32_t reach = 0;

    // Whether one of the candidate's images across the joins conflicts.
    bool ImagesConflict(const LatticePoint<2>& point) const
    {
        int32_t shifts[2][3];
        int counts[2];
        for (int axis = 0; axis < 2; ++axis) {
            const int32_t index = point.index[axis];
            counts[axis] = 0;
            shifts[axis][counts[axis]++] = 0;
            if (index < reach) {
                shifts[axis][counts[axis]++] = LATTICE_SIZE;
            }
            if (index >= LATTICE_SIZE - reach) {
                shifts[axis][counts[axis]++] = -LATTICE_SIZE;
            }
        }
        for (int i = 0; i < counts[0]; ++i) {
            for (int j = 0; j < counts[1]; ++j) {
                if (i == 0 && j == 0) {
                    continue;  // the candidate itself
                }
                const LatticePoint<2> image{{point.index[0] + shifts[0][i], point.index[1] + shifts[1][j]}};
                if (ConflictsInSpatialGrid(inner.grid, image)) {
                    return true;
                }
            }
        }
        return false;
    }

    bool NearAnEdge(const LatticePoint<2>& point) const
    {
        return point.index[0] < reach || point.index[0] >= LATTICE_SIZE - reach || point.index[1] < reach ||
               point.index[1] >= LATTICE_SIZE - reach;
    }

    bool Conflicts(const LatticePoint<2>& point) const
    {
        return inner.Conflicts(point) || (NearAnEdge(point) && ImagesConflict(point));
    }

    bool Conflicts(const LatticePoint<2>& point, uint32_t box) const
    {
        return inner.Conflicts(point, box) || (NearAnEdge(point) && ImagesConflict(point));
    }

    bool Insert(const LatticePoint<2>& point) { return inner.Insert(point); }

    template <typename Sample, typename LatticePointOf>
    bool InsertAll(const Sample* samples, int32_t count, const LatticePointOf& latticePointOf)
    {
        return inner.InsertAll(samples, count, latticePointOf);
    }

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

}  // namespace quorvell
