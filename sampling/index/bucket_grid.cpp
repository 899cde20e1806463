#include "sampling/index/bucket_grid.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sampling/index/index_memory.h"
#include "sampling/index/prefetch.h"

namespace quorvell {
namespace {

// A grid whose buckets take more memory than this is prefetched.
constexpr std::size_t PREFETCH_ABOVE_BYTES = std::size_t{4} << 20;


// n / bucketWidth for 0 <= n < 2^16, exactly as CellOf in spatial_grid.h
// (bucketWidth <= 2^15, so the same proof holds).
inline int32_t BucketOf(const BucketGrid& grid, int32_t n)
{
    return static_cast<int32_t>((static_cast<uint64_t>(n) * grid.bucketReciprocal) >> 32);
}

// The buckets near a point: its own, and along each axis the next one on the
// side of the bucket's middle where the point lies. A bucket is 2 * reach + 1
// wide, so the reach crosses at most that one edge along each axis: the own
// bucket and these neighbours, 8 in all, hold every sample within the reach.
// At the grid's edge the neighbour is the own bucket again (step 0), which
// costs a repeated test but no branch.
struct BucketWindow {
    int32_t bucket[3];
    std::size_t own;
};

BucketWindow OwnBucket(const BucketGrid& grid, const LatticePoint<3>& point)
{
    BucketWindow window;
    for (int axis = 0; axis < 3; ++axis) {
        window.bucket[axis] = BucketOf(grid, point.index[axis]);
    }
    const auto n = static_cast<std::size_t>(grid.bucketsPerAxis);
    window.own = (static_cast<std::size_t>(window.bucket[2]) * n + static_cast<std::size_t>(window.bucket[1])) * n +
                 static_cast<std::size_t>(window.bucket[0]);
    return window;
}

// The step from the own bucket to the neighbour along an axis whose buckets
// lie `stride` apart.
inline std::ptrdiff_t StepToNeighbour(const BucketGrid& grid, const BucketWindow& window, const LatticePoint<3>& point,
                                      int axis, std::ptrdiff_t stride)
{
    // In arithmetic rather than branches: the side is a coin toss.
    const int32_t bucket = window.bucket[axis];
    const int32_t below = point.index[axis] - bucket * grid.bucketWidth < grid.reach ? 1 : 0;
    const int32_t direction = 1 - 2 * below;
    const int32_t exists = static_cast<uint32_t>(bucket + direction) < static_cast<uint32_t>(grid.bucketsPerAxis) ? 1 : 0;
    return static_cast<std::ptrdiff_t>(direction * exists) * stride;
}

// The exact conflict test against one sample, through the threshold on the
// sum of squares rounded to float; summed as (dx*dx + dy*dy) + dz*dz. Seldom
// needed, and kept out of line so that the bucket loop keeps its registers.
[[gnu::noinline]] bool ConflictsWithSample(const BucketGrid& grid, const LatticePoint<3>& point, int32_t x, int32_t y, int32_t z)
{
    const float* coordinates = grid.coordinates;
    const double dx = static_cast<double>(coordinates[point.index[0]]) - static_cast<double>(coordinates[x]);
    const double dy = static_cast<double>(coordinates[point.index[1]]) - static_cast<double>(coordinates[y]);
    const double dz = static_cast<double>(coordinates[point.index[2]]) - static_cast<double>(coordinates[z]);
    return static_cast<float>((dx * dx + dy * dy) + dz * dz) <= grid.threshold;
}

// The squared lattice distances from a point to the samples of a bucket, and
// which slots in use lie within a bound, one mask bit per slot (bit 2 * slot).
// The squared lattice distance settles a test unless it lies between the
// geometry's two bounds (see LATTICE_MARGIN in spatial_grid.cpp); only then
// does the exact test decide.
#if defined(__SSE2__)
// Lattice indices are 0 to 32767, so each difference fits 16 bits (never
// -32768), and _mm_madd_epi16 forms dx*dx + dy*dy exactly in 32 bits (at most
// 2 * 32767^2 < 2^31). Adding dz*dz can pass 2^31 but not 2^32, so the sums
// are compared as unsigned numbers: both sides with the sign bit flipped.
struct PointLanes {
    __m128i x, y, z;
    __m128i sureBound;      // (surelyConflicting + 1), sign flipped: a sum below it surely conflicts
    __m128i possibleBound;  // (possiblyConflicting + 1), sign flipped
};

PointLanes LanesOf(const BucketGrid& grid, const LatticePoint<3>& point)
{
    const auto flipped = [](int64_t bound) {
        return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(bound + 1) ^ 0x80000000u));
    };
    return PointLanes{_mm_set1_epi16(static_cast<int16_t>(point.index[0])),
                      _mm_set1_epi16(static_cast<int16_t>(point.index[1])),
                      _mm_set1_epi16(static_cast<int16_t>(point.index[2])), flipped(grid.surelyConflicting),
                      flipped(grid.possiblyConflicting)};
}

struct BucketDistances {
    __m128i low;   // slots 0 to 3, sign flipped
    __m128i high;  // slots 4 to 7
    unsigned inUse;
};

inline BucketDistances DistancesTo(const Bucket& bucket, const PointLanes& lanes)
{
    const __m128i dx = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(bucket.x)), lanes.x);
    const __m128i dy = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(bucket.y)), lanes.y);
    const __m128i dz = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(bucket.z)), lanes.z);
    const __m128i zero = _mm_setzero_si128();
    const __m128i sign = _mm_set1_epi32(INT32_MIN);
    const __m128i xyLow = _mm_unpacklo_epi16(dx, dy);
    const __m128i xyHigh = _mm_unpackhi_epi16(dx, dy);
    const __m128i zLow = _mm_unpacklo_epi16(dz, zero);
    const __m128i zHigh = _mm_unpackhi_epi16(dz, zero);
    // Slots beyond the count hold stale values.
    return BucketDistances{
        _mm_xor_si128(_mm_add_epi32(_mm_madd_epi16(xyLow, xyLow), _mm_madd_epi16(zLow, zLow)), sign),
        _mm_xor_si128(_mm_add_epi32(_mm_madd_epi16(xyHigh, xyHigh), _mm_madd_epi16(zHigh, zHigh)), sign),
        ((1u << (2 * bucket.count)) - 1u) & 0x5555u};
}

inline unsigned SlotsBelow(const BucketDistances& distances, __m128i bound)
{
    const __m128i below = _mm_packs_epi32(_mm_cmpgt_epi32(bound, distances.low), _mm_cmpgt_epi32(bound, distances.high));
    return static_cast<unsigned>(_mm_movemask_epi8(below)) & distances.inUse;
}

inline unsigned SurelyConflicting(const BucketDistances& distances, const PointLanes& lanes)
{
    return SlotsBelow(distances, lanes.sureBound);
}

inline unsigned PossiblyConflicting(const BucketDistances& distances, const PointLanes& lanes)
{
    return SlotsBelow(distances, lanes.possibleBound);
}
#else
struct PointLanes {
    const LatticePoint<3>* point;
    int64_t sure;
    int64_t possible;
};

PointLanes LanesOf(const BucketGrid& grid, const LatticePoint<3>& point)
{
    return PointLanes{&point, grid.surelyConflicting, grid.possiblyConflicting};
}

struct BucketDistances {
    int64_t squared[Bucket::SLOTS];
    int32_t count;
};

inline BucketDistances DistancesTo(const Bucket& bucket, const PointLanes& lanes)
{
    BucketDistances distances{};
    distances.count = bucket.count;
    for (int32_t slot = 0; slot < bucket.count; ++slot) {
        const int64_t dx = bucket.x[slot] - lanes.point->index[0];
        const int64_t dy = bucket.y[slot] - lanes.point->index[1];
        const int64_t dz = bucket.z[slot] - lanes.point->index[2];
        distances.squared[slot] = dx * dx + dy * dy + dz * dz;
    }
    return distances;
}

inline unsigned SlotsAtMost(const BucketDistances& distances, int64_t bound)
{
    unsigned slots = 0;
    for (int32_t slot = 0; slot < distances.count; ++slot) {
        slots |= distances.squared[slot] <= bound ? 1u << (2 * slot) : 0u;
    }
    return slots;
}

inline unsigned SurelyConflicting(const BucketDistances& distances, const PointLanes& lanes)
{
    return SlotsAtMost(distances, lanes.sure);
}

inline unsigned PossiblyConflicting(const BucketDistances& distances, const PointLanes& lanes)
{
    return SlotsAtMost(distances, lanes.possible);
}
#endif

// Whether a sample of the bucket, or of its overflow buckets, conflicts.
[[gnu::always_inline]] inline bool BucketConflicts(const BucketGrid& grid, const Bucket* bucket, const LatticePoint<3>& point,
                     const PointLanes& lanes)
{
    while (true) {
        const BucketDistances distances = DistancesTo(*bucket, lanes);
        unsigned possible = PossiblyConflicting(distances, lanes);
        if (possible != 0) {
            if (SurelyConflicting(distances, lanes) != 0) {
                return true;
            }
            for (; possible != 0; possible &= possible - 1) {
                const int slot = __builtin_ctz(possible) / 2;
                if (ConflictsWithSample(grid, point, bucket->x[slot], bucket->y[slot], bucket->z[slot])) {
                    return true;
                }
            }
        }
        if (bucket->overflow == 0) {
            return false;
        }
        bucket = &grid.pool[bucket->overflow - 1];
    }
}

}  // namespace

bool ResetBucketGrid(BucketGrid& grid, const GridGeometry& geometry)
{
    grid.buckets.reset();
    grid.pool.reset();
    grid.poolSize = 0;
    grid.poolCapacity = 0;
    grid.reach = geometry.reach;
    grid.bucketWidth = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{geometry.reach} + 1, LATTICE_SIZE));
    grid.bucketReciprocal = ((uint64_t{1} << 32) + static_cast<uint64_t>(grid.bucketWidth) - 1) /
                            static_cast<uint64_t>(grid.bucketWidth);
    grid.bucketsPerAxis = (LATTICE_SIZE + grid.bucketWidth - 1) / grid.bucketWidth;
    grid.threshold = geometry.threshold;
    grid.coordinates = geometry.coordinates;
    grid.surelyConflicting = geometry.surelyConflicting;
    grid.possiblyConflicting = geometry.possiblyConflicting;
    const std::size_t count = static_cast<std::size_t>(grid.bucketsPerAxis) *
                              static_cast<std::size_t>(grid.bucketsPerAxis) *
                              static_cast<std::size_t>(grid.bucketsPerAxis);
    grid.prefetch = count * sizeof(Bucket) > PREFETCH_ABOVE_BYTES;
    grid.buckets = AllocateIndexArray<Bucket>(count);
    if (grid.buckets == nullptr) {
        return false;
    }
    std::memset(static_cast<void*>(grid.buckets.get()), 0, count * sizeof(Bucket));
    return true;
}

bool InsertIntoBucketGrid(BucketGrid& grid, const LatticePoint<3>& point)
{
    const auto n = static_cast<std::size_t>(grid.bucketsPerAxis);
    const auto at = [&](int axis) { return static_cast<std::size_t>(BucketOf(grid, point.index[axis])); };
    Bucket* bucket = &grid.buckets[(at(2) * n + at(1)) * n + at(0)];
    while (bucket->count == Bucket::SLOTS) {
        if (bucket->overflow == 0) {
            if (grid.poolSize == grid.poolCapacity) {
                // The pool moves as it grows: hold the bucket by its place.
                const bool inPool = grid.pool != nullptr && bucket >= grid.pool.get() &&
                                    bucket < grid.pool.get() + grid.poolCapacity;
                const std::ptrdiff_t place = inPool ? bucket - grid.pool.get() : 0;
                const int32_t capacity = std::max(64, 2 * grid.poolCapacity);
                MemoryArray<Bucket> pool = AllocateIndexArray<Bucket>(static_cast<std::size_t>(capacity));
                if (pool == nullptr) {
                    return false;
                }
                if (grid.poolSize > 0) {
                    std::memcpy(static_cast<void*>(pool.get()), grid.pool.get(),
                                static_cast<std::size_t>(grid.poolSize) * sizeof(Bucket));
                }
                grid.pool = std::move(pool);
                grid.poolCapacity = capacity;
                if (inPool) {
                    bucket = grid.pool.get() + place;
                }
            }
            std::memset(static_cast<void*>(&grid.pool[grid.poolSize]), 0, sizeof(Bucket));
            bucket->overflow = ++grid.poolSize;
        }
        bucket = &grid.pool[bucket->overflow - 1];
    }
    const int32_t slot = bucket->count++;
    bucket->x[slot] = static_cast<int16_t>(point.index[0]);
    bucket->y[slot] = static_cast<int16_t>(point.index[1]);
    bucket->z[slot] = static_cast<int16_t>(point.index[2]);
    return true;
}

bool ConflictsInBucketGrid(const BucketGrid& grid, const LatticePoint<3>& point)
{
    // The own bucket settles about half the tests, before the neighbours are
    // even located.
    const BucketWindow window = OwnBucket(grid, point);
    const PointLanes lanes = LanesOf(grid, point);
    const Bucket* const own = &grid.buckets[window.own];
    if (BucketConflicts(grid, own, point, lanes)) {
        return true;
    }
    const auto n = static_cast<std::ptrdiff_t>(grid.bucketsPerAxis);
    const std::ptrdiff_t x = StepToNeighbour(grid, window, point, 0, 1);
    const std::ptrdiff_t y = StepToNeighbour(grid, window, point, 1, n);
    const std::ptrdiff_t z = StepToNeighbour(grid, window, point, 2, n * n);
    // Those across one edge first, then two, then three.
    for (const std::ptrdiff_t offset : {x, y, z, x + y, x + z, y + z, x + y + z}) {
        if (BucketConflicts(grid, own + offset, point, lanes)) {
            return true;
        }
    }
    return false;
}

bool ImageConflictsInBucketGrid(const BucketGrid& grid, const LatticePoint<3>& image)
{
    int32_t low[3];
    int32_t high[3];
    for (int axis = 0; axis < 3; ++axis) {
        const int32_t index = image.index[axis];
        if (index + grid.reach < 0 || index - grid.reach > LATTICE_MAX) {
            return false;
        }
        low[axis] = BucketOf(grid, std::max(index - grid.reach, 0));
        high[axis] = BucketOf(grid, std::min(index + grid.reach, LATTICE_MAX));
    }
    const auto n = static_cast<std::size_t>(grid.bucketsPerAxis);
    for (int32_t z = low[2]; z <= high[2]; ++z) {
        for (int32_t y = low[1]; y <= high[1]; ++y) {
            for (int32_t x = low[0]; x <= high[0]; ++x) {
                const Bucket* bucket = &grid.buckets[(static_cast<std::size_t>(z) * n + static_cast<std::size_t>(y)) * n +
                                                     static_cast<std::size_t>(x)];
                while (true) {
                    for (int32_t slot = 0; slot < bucket->count; ++slot) {
                        if (ConflictsWithSample(grid, image, bucket->x[slot], bucket->y[slot], bucket->z[slot])) {
                            return true;
                        }
                    }
                    if (bucket->overflow == 0) {
                        break;
                    }
                    bucket = &grid.pool[bucket->overflow - 1];
                }
            }
        }
    }
    return false;
}

void PrefetchBucketGrid(const BucketGrid& grid, const LatticePoint<3>& point)
{
    const BucketWindow window = OwnBucket(grid, point);
    const auto n = static_cast<std::ptrdiff_t>(grid.bucketsPerAxis);
    const std::ptrdiff_t x = StepToNeighbour(grid, window, point, 0, 1);
    const std::ptrdiff_t y = StepToNeighbour(grid, window, point, 1, n);
    const std::ptrdiff_t z = StepToNeighbour(grid, window, point, 2, n * n);
    const Bucket* const own = &grid.buckets[window.own];
    PrefetchLine(own);
    PrefetchLine(own + x);
    PrefetchLine(own + y);
    PrefetchLine(own + x + y);
    PrefetchLine(own + z);
    PrefetchLine(own + x + z);
    PrefetchLine(own + y + z);
    PrefetchLine(own + x + y + z);
}

}  // namespace quorvell
