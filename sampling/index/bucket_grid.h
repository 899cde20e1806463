#pragma once

#include <cstdint>

#include "common/array_memory.h"
#include "sampling/index/spatial_grid.h"
#include "sampling/lattice.h"

namespace quorvell {

// Three dimensions: a grid of buckets, each a cube 2 * reach + 1 lattice
// values wide, so that every sample near a candidate lies in the candidate's
// own bucket or in the next one along each axis: at most 8 buckets, the own
// one first. A bucket is one cache line holding up to 8 samples as three rows
// of 16-bit lattice indices (x, y, z), tested together with SSE2; the few
// samples beyond 8 continue in an overflow bucket. At the densest a bucket
// holds about 4 samples, so the grid takes about 16 bytes per sample, and a
// rejection usually reads one line.
struct alignas(64) Bucket {
    static constexpr int SLOTS = 8;
    int16_t x[SLOTS];
    int16_t y[SLOTS];
    int16_t z[SLOTS];
    int32_t count;     // slots in use, 0 to SLOTS
    int32_t overflow;  // index of the next bucket of this one's samples in the overflow pool, or -1
    uint8_t unused[8];
};
static_assert(sizeof(Bucket) == 64);

struct BucketGrid {
    int32_t reach = 0;          // as GridGeometry::reach
    int32_t bucketWidth = 1;    // lattice values along each axis of a bucket: 2 * reach + 1, at most LATTICE_SIZE
    uint64_t bucketReciprocal = 0;  // ceil(2^32 / bucketWidth): n / bucketWidth is (n * this) >> 32
    int32_t bucketsPerAxis = 0;
    float threshold = 0.0f;
    int64_t surelyConflicting = -1;
    int64_t possiblyConflicting = 0;
    bool prefetch = false;
    const float* coordinates = nullptr;  // as GridGeometry::coordinates
    MemoryArray<Bucket> buckets;
    MemoryArray<Bucket> pool;   // overflow buckets
    int32_t poolSize = 0;
    int32_t poolCapacity = 0;
};

// Sizes the grid for a geometry's minimum distance and empties it; false when
// its memory cannot be allocated.
bool ResetBucketGrid(BucketGrid& grid, const GridGeometry& geometry);

// False when an overflow bucket was needed and could not be allocated.
bool InsertIntoBucketGrid(BucketGrid& grid, const LatticePoint<3>& point);

bool ConflictsInBucketGrid(const BucketGrid& grid, const LatticePoint<3>& point);

void PrefetchBucketGrid(const BucketGrid& grid, const LatticePoint<3>& point);

// Whether a sample conflicts with a point that may lie up to the reach beyond
// the lattice (a periodic candidate's image, whose coordinates the grid's
// table holds): every sample of the buckets within the reach, through the
// exact test alone.
bool ImageConflictsInBucketGrid(const BucketGrid& grid, const LatticePoint<3>& image);

// The box in three dimensions: the same buckets over the box's draws, each
// axis with its own lattice step (the extent over 32767), so a bucket is as
// many draws wide along each axis as make about twice the minimum distance in
// the box's units. Its tests weigh each axis's draw differences by its step,
// in floats and four slots at a time; as in the cube's grid a scaled squared
// lattice distance settles a test unless it lies between two bounds, and
// then the exact test decides, on the coordinates the box gives each draw.
struct BoxBucketGrid {
    int32_t reach[3] = {};        // a conflict lies within this many draws along each axis
    int32_t bucketWidth[3] = {1, 1, 1};  // draws along each axis of a bucket: at least 2 * reach + 1
    uint64_t bucketReciprocal[3] = {};   // ceil(2^32 / bucketWidth), as BucketGrid's
    int32_t bucketsAlong[3] = {1, 1, 1};
    // Each axis's step in units of the longest axis's step (extent over the
    // longest extent), and the bounds on the squared distance in those units.
    float step[3] = {};
    float sureBound = -1.0f;      // a sum below this surely conflicts
    float possibleBound = 0.0f;   // a sum above this surely does not
    float threshold = 0.0f;       // ConflictThreshold of the minimum distance
    bool prefetch = false;
    const float* coordinates = nullptr;  // the box's coordinate of each draw, LATTICE_SIZE per axis
    MemoryArray<Bucket> buckets;
    MemoryArray<Bucket> pool;     // overflow buckets
    int32_t poolSize = 0;
    int32_t poolCapacity = 0;
};

// Sizes the grid for a box of the extents (finite, within [2^-32, 2^32]) at a
// minimum distance of at most half the longest extent, for a run of at most
// `count` samples (wider buckets where more than about 4 a sample would be
// needed), and empties it; `coordinates` as BoxBucketGrid::coordinates. False
// when its memory cannot be allocated.
bool ResetBoxBucketGrid(BoxBucketGrid& grid, const float (&extent)[3], float minDistance, int64_t count,
                        const float* coordinates);

// False when an overflow bucket was needed and could not be allocated.
bool InsertIntoBoxBucketGrid(BoxBucketGrid& grid, const LatticePoint<3>& draws);

// Whether a sample conflicts with a candidate of these draws: the sum of
// squares of the coordinates' differences (dx*dx + dy*dy) + dz*dz, rounded
// to float, at most the threshold.
bool ConflictsInBoxBucketGrid(const BoxBucketGrid& grid, const LatticePoint<3>& draws);

void PrefetchBoxBucketGrid(const BoxBucketGrid& grid, const LatticePoint<3>& draws);

// The three-dimensional index: the bucket grid of one minimum distance.
struct BucketIndex {
    BucketGrid grid;

    bool Conflicts(const LatticePoint<3>& point) const { return ConflictsInBucketGrid(grid, point); }
    bool Insert(const LatticePoint<3>& point) { return InsertIntoBucketGrid(grid, point); }
    void Prefetch(const LatticePoint<3>& point) const
    {
        if (grid.prefetch) {
            PrefetchBucketGrid(grid, point);
        }
    }
    void PrefetchRest(const LatticePoint<3>&) const {}
    bool Reset(const GridGeometry& geometry) { return ResetBucketGrid(grid, geometry); }
};

// The ball: the cube's grid over the signed lattice (SignedLatticeScale),
// keeping only the buckets that candidates in the ball can read (those that
// the ball passes through and their neighbours), about 0.6 of the cube's: each
// row of buckets along x keeps its run from its first to its last such
// bucket, the runs one after another in memory. Its buckets are 1.15 times
// as wide as the cube's (ROUND_BUCKET_WIDENING in bucket_grid.cpp), so that a
// candidate well inside its bucket along an axis reads no neighbour along it;
// its samples and tests are otherwise the cube's grid's, as are its answers.
// It takes less memory to empty, and the buckets read lie closer together.
struct RoundBucketGrid {
    BucketGrid grid;  // its buckets: the rows' runs
    // For each row (y, z), at y + z * bucketsPerAxis: where the row's bucket
    // x = 0 would lie among the grid's buckets (its run starts at its first
    // kept bucket; the place may lie before the grid's first bucket).
    MemoryArray<std::ptrdiff_t> rowStart;
};

bool ResetRoundBucketGrid(RoundBucketGrid& round, const GridGeometry& geometry);

// Inserts points packed as x | y << 16 | z << 32 (each in the ball) in the
// order of their rows of buckets, which is the order of the rows' runs in
// memory: each insert then writes near the last one, where in list order
// each would write anywhere in a grid beyond the caches. The grid's answers
// do not depend on the order. False when memory runs out.
bool InsertAllInRowOrder(RoundBucketGrid& round, const uint64_t* packed, int32_t count);

// The point must lie in the ball (its odd draws' sum of squares at most
// 32767^2).
bool InsertIntoRoundBucketGrid(RoundBucketGrid& round, const LatticePoint<3>& point);
bool ConflictsInRoundBucketGrid(const RoundBucketGrid& round, const LatticePoint<3>& point);
void PrefetchRoundBucketGrid(const RoundBucketGrid& round, const LatticePoint<3>& point);

struct RoundBucketIndex {
    RoundBucketGrid round;

    bool Conflicts(const LatticePoint<3>& point) const { return ConflictsInRoundBucketGrid(round, point); }
    bool Insert(const LatticePoint<3>& point) { return InsertIntoRoundBucketGrid(round, point); }

    // The samples of the last phases, into a fresh grid: in row order
    // (InsertAllInRowOrder) once the grid outgrows the caches. False when
    // memory runs out. `latticePointOf` gives a sample's lattice point.
    template <typename Sample, typename LatticePointOf>
    bool InsertAll(const Sample* samples, int32_t count, const LatticePointOf& latticePointOf)
    {
        if (!round.grid.prefetch) {
            for (int32_t i = 0; i < count; ++i) {
                if (!Insert(latticePointOf(samples[i]))) {
                    return false;
                }
            }
            return true;
        }
        MemoryArray<uint64_t> packed = AllocateArray<uint64_t>(static_cast<std::size_t>(count));
        if (packed == nullptr) {
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            const LatticePoint<3> point = latticePointOf(samples[i]);
            packed[static_cast<std::size_t>(i)] = static_cast<uint64_t>(point.index[0]) |
                                                  static_cast<uint64_t>(point.index[1]) << 16 |
                                                  static_cast<uint64_t>(point.index[2]) << 32;
        }
        return InsertAllInRowOrder(round, packed.get(), count);
    }
    void Prefetch(const LatticePoint<3>& point) const
    {
        if (round.grid.prefetch) {
            PrefetchRoundBucketGrid(round, point);
        }
    }
    void PrefetchRest(const LatticePoint<3>&) const {}
    bool Reset(const GridGeometry& geometry) { return ResetRoundBucketGrid(round, geometry); }
};

}  // namespace quorvell
