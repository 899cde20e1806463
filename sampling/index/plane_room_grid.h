#pragma once

#include <cstddef>
#include <cstdint>

#include "common/array_memory.h"
#include "sampling/index/nearby_list.h"
#include "sampling/index/spatial_grid.h"
#include "sampling/lattice.h"

namespace quorvell {

// The accepted samples of the Maximal progression in the unit square, for
// its questions (a RoomQuery, maximal_schedule.h). The 2-D Classic sampler's
// spatial grid (spatial_grid.h): cells so small that each holds at most one
// sample, its offsets packed in the cell, so that the cells near a point or a
// box are a few short rows of one array, read without following any chain
// (the neighbour grid's cells, at least a reach wide, chain their samples).
// Its cells depend on the minimum distance, so it is filled anew at each
// level, from the samples so far; 16-bit cells once the offsets fit them,
// 32-bit cells before. The throws ask the Classic grid's own test.
struct PlaneRoomGrid {
    SpatialGrid<2, uint16_t> narrow;
    SpatialGrid<2, uint32_t> wide;
    bool narrowCells = false;
    MemoryArray<uint32_t> samples;  // each sample's x | y << 16, for the next level's fill
    MemoryArray<int32_t> nearby;    // the samples gathered by Near, axis by axis
    std::size_t capacity = 0;
    int32_t size = 0;
    float minDistance = 0.0f;
    uint32_t sureBelow = 0;      // WholeBelow of the geometry's sure bound
    uint32_t possibleBelow = 0;  // and of its possible one
    const float* coordinates = LatticeCoordinates();

    // Room for `count` samples; false when the memory cannot be had.
    bool Reserve(std::size_t count);

    bool Begin(float distance);
    bool Conflicts(const LatticePoint<2>& point) const;
    bool Covers(const LatticeBox<2>& box) const;
    bool CoversByPair(const LatticeBox<2>& box) const;
    bool Insert(const LatticePoint<2>& point);
    // The samples within reach of some point of `box`, for questions about
    // the points and boxes inside it until the next Insert or Near.
    NearbyList<2, PlaneRoomGrid> Near(const LatticeBox<2>& box) const;
};

}  // namespace quorvell
