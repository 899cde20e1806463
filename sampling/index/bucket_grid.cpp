#include "sampling/index/bucket_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sampling/conflict_threshold.h"
#include "sampling/index/bucket_overflow.h"
#include "sampling/index/index_memory.h"
#include "sampling/index/prefetch.h"
#include "sampling/shape.h"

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

void PutIntoBucket(Bucket& bucket, const LatticePoint<3>& point)
{
    const int32_t slot = bucket.count++;
    bucket.x[slot] = static_cast<int16_t>(point.index[0]);
    bucket.y[slot] = static_cast<int16_t>(point.index[1]);
    bucket.z[slot] = static_cast<int16_t>(point.index[2]);
}

}  // namespace

// Sizes the grid's buckets for a geometry, and lets its old memory go.
void SizeBucketGrid(BucketGrid& grid, const GridGeometry& geometry)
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
}

bool ResetBucketGrid(BucketGrid& grid, const GridGeometry& geometry)
{
    SizeBucketGrid(grid, geometry);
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
    Bucket* bucket = BucketWithRoom(&grid.buckets[(at(2) * n + at(1)) * n + at(0)], grid.pool, grid.poolSize,
                                    grid.poolCapacity);
    if (bucket == nullptr) {
        return false;
    }
    PutIntoBucket(*bucket, point);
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

// The ball's grid: the cube's, with its rows' runs.
namespace {

// The ball's buckets are this much wider than the cube's 2 * reach + 1.
// Along each axis a candidate more than the reach from both faces of its
// bucket (a part 1 - 1 / 1.15, about 13%) needs no neighbour, so a test reads
// about 1.87^3 = 6.5 lines instead of 8, and the grid takes 1 / 1.15^3 = 0.66
// of the memory. A bucket holds 1.52 times the samples: at the end of a
// phase, where the ball's buckets of 2 * reach + 1 hold about 4.1, about 6.2
// of its 8 slots (wider buckets, such as 1.25 times, fill them and spill into
// the overflow pool, and were slower: 1.67 times the cube against 1.45).
constexpr double ROUND_BUCKET_WIDENING = 1.15;

// The draws r whose odd number 2r - 32767 lies in [-limit, limit].
void DrawsWithin(int64_t limit, int32_t& low, int32_t& high)
{
    low = static_cast<int32_t>(std::clamp<int64_t>((LATTICE_MAX - limit + 1) / 2, 0, LATTICE_MAX));
    high = static_cast<int32_t>(std::clamp<int64_t>((LATTICE_MAX + limit) / 2, 0, LATTICE_MAX));
}

// The least square of an odd number 2r - 32767 over the draws r of a bucket.
int64_t LeastOddSquare(const BucketGrid& grid, int32_t bucket)
{
    const int64_t first = 2 * int64_t{bucket} * grid.bucketWidth - LATTICE_MAX;
    const int64_t last = 2 * std::min<int64_t>(int64_t{bucket + 1} * grid.bucketWidth - 1, LATTICE_MAX) - LATTICE_MAX;
    return first <= 0 && last >= 0 ? 0 : std::min(first * first, last * last);
}

// The rows and steps of the window of a point, as OwnBucket and
// StepToNeighbour find them: the row of its own bucket and of its
// neighbours along y, z and both, and its bucket and neighbour along x.
struct RoundWindow {
    const Bucket* row[4];  // (y, z), (y', z), (y, z'), (y', z'), each at the point's own x
    std::ptrdiff_t x;      // the step to the neighbour along x
};

// The ball's buckets are wider than 2 * reach + 1 (ROUND_BUCKET_WIDENING):
// along an axis where the point lies more than the reach from both of its
// bucket's faces no neighbour is needed, and the step is 0 (the own bucket,
// tested again at no cost in memory). The reach crosses at most one face.
inline std::ptrdiff_t StepToRoundNeighbour(const BucketGrid& grid, const BucketWindow& window,
                                           const LatticePoint<3>& point, int axis, std::ptrdiff_t stride)
{
    const int32_t bucket = window.bucket[axis];
    const int32_t offset = point.index[axis] - bucket * grid.bucketWidth;
    const int32_t below = offset < grid.reach ? 1 : 0;
    const int32_t above = offset + grid.reach >= grid.bucketWidth ? 1 : 0;
    const int32_t direction = above - below;
    const int32_t exists = static_cast<uint32_t>(bucket + direction) < static_cast<uint32_t>(grid.bucketsPerAxis) ? 1 : 0;
    return static_cast<std::ptrdiff_t>(direction * exists) * stride;
}

RoundWindow RoundWindowOf(const RoundBucketGrid& round, const LatticePoint<3>& point)
{
    const BucketGrid& grid = round.grid;
    const BucketWindow window = OwnBucket(grid, point);
    const std::ptrdiff_t n = grid.bucketsPerAxis;
    const std::ptrdiff_t y = StepToRoundNeighbour(grid, window, point, 1, 1);
    const std::ptrdiff_t z = StepToRoundNeighbour(grid, window, point, 2, n);
    const std::ptrdiff_t row = window.bucket[1] + window.bucket[2] * n;
    const std::ptrdiff_t x = window.bucket[0];
    const Bucket* const buckets = grid.buckets.get();
    return RoundWindow{{buckets + (round.rowStart[row] + x), buckets + (round.rowStart[row + y] + x),
                        buckets + (round.rowStart[row + z] + x), buckets + (round.rowStart[row + y + z] + x)},
                       StepToRoundNeighbour(grid, window, point, 0, 1)};
}

}  // namespace

bool ResetRoundBucketGrid(RoundBucketGrid& round, const GridGeometry& geometry)
{
    BucketGrid& grid = round.grid;
    SizeBucketGrid(grid, geometry);
    grid.bucketWidth = static_cast<int32_t>(std::min<double>(
        std::ceil(static_cast<double>(grid.bucketWidth) * ROUND_BUCKET_WIDENING), LATTICE_SIZE));
    grid.bucketReciprocal = ((uint64_t{1} << 32) + static_cast<uint64_t>(grid.bucketWidth) - 1) /
                            static_cast<uint64_t>(grid.bucketWidth);
    grid.bucketsPerAxis = (LATTICE_SIZE + grid.bucketWidth - 1) / grid.bucketWidth;
    round.rowStart.reset();
    const int32_t n = grid.bucketsPerAxis;
    const auto rows = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    // First the run of buckets of each row that the ball passes through:
    // those with a draw whose odd numbers' sum of squares is at most 32767^2
    // (bounded from outside: the least squares along y and z, and along x
    // every draw within the square root, rounded up, of what is left).
    MemoryArray<int32_t> low = AllocateArray<int32_t>(rows);
    MemoryArray<int32_t> high = AllocateArray<int32_t>(rows);
    round.rowStart = AllocateIndexArray<std::ptrdiff_t>(rows);
    if (low == nullptr || high == nullptr || round.rowStart == nullptr) {
        return false;
    }
    for (int32_t z = 0; z < n; ++z) {
        for (int32_t y = 0; y < n; ++y) {
            const auto row = static_cast<std::size_t>(y) + static_cast<std::size_t>(z) * static_cast<std::size_t>(n);
            const int64_t left = ODD_RADIUS_SQUARED - LeastOddSquare(grid, y) - LeastOddSquare(grid, z);
            low[row] = n;
            high[row] = -1;
            if (left >= 0) {
                const auto limit = static_cast<int64_t>(std::sqrt(static_cast<double>(left))) + 2;
                int32_t first = 0;
                int32_t last = 0;
                DrawsWithin(limit, first, last);
                low[row] = BucketOf(grid, first);
                high[row] = BucketOf(grid, last);
            }
        }
    }
    // Then each row keeps the runs of the rows around it (the neighbours a
    // candidate reads), one bucket wider on each side.
    std::size_t total = 0;
    for (int32_t z = 0; z < n; ++z) {
        for (int32_t y = 0; y < n; ++y) {
            int32_t first = n;
            int32_t last = -1;
            for (int32_t nz = std::max(z - 1, 0); nz <= std::min(z + 1, n - 1); ++nz) {
                for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, n - 1); ++ny) {
                    const auto near = static_cast<std::size_t>(ny) + static_cast<std::size_t>(nz) * static_cast<std::size_t>(n);
                    first = std::min(first, low[near]);
                    last = std::max(last, high[near]);
                }
            }
            const auto row = static_cast<std::size_t>(y) + static_cast<std::size_t>(z) * static_cast<std::size_t>(n);
            if (first > last) {
                round.rowStart[row] = 0;
                continue;
            }
            first = std::max(first - 1, 0);
            last = std::min(last + 1, n - 1);
            round.rowStart[row] = static_cast<std::ptrdiff_t>(total) - first;
            total += static_cast<std::size_t>(last - first + 1);
        }
    }
    grid.prefetch = total * sizeof(Bucket) > PREFETCH_ABOVE_BYTES;
    grid.buckets = AllocateIndexArray<Bucket>(std::max<std::size_t>(total, 1));
    if (grid.buckets == nullptr) {
        return false;
    }
    std::memset(static_cast<void*>(grid.buckets.get()), 0, std::max<std::size_t>(total, 1) * sizeof(Bucket));
    return true;
}

bool InsertIntoRoundBucketGrid(RoundBucketGrid& round, const LatticePoint<3>& point)
{
    BucketGrid& grid = round.grid;
    const BucketWindow window = OwnBucket(grid, point);
    const std::ptrdiff_t row = window.bucket[1] + window.bucket[2] * static_cast<std::ptrdiff_t>(grid.bucketsPerAxis);
    Bucket* bucket = BucketWithRoom(grid.buckets.get() + (round.rowStart[row] + window.bucket[0]), grid.pool,
                                    grid.poolSize, grid.poolCapacity);
    if (bucket == nullptr) {
        return false;
    }
    PutIntoBucket(*bucket, point);
    return true;
}

bool InsertAllInRowOrder(RoundBucketGrid& round, const uint64_t* packed, int32_t count)
{
    const BucketGrid& grid = round.grid;
    const auto n = static_cast<std::size_t>(grid.bucketsPerAxis);
    const auto rowOf = [&](uint64_t point) {
        const auto y = static_cast<std::size_t>(BucketOf(grid, static_cast<int32_t>((point >> 16) & 0xFFFFu)));
        const auto z = static_cast<std::size_t>(BucketOf(grid, static_cast<int32_t>(point >> 32)));
        return y + z * n;
    };
    // A counting sort by row.
    MemoryArray<uint32_t> ends = AllocateArray<uint32_t>(n * n + 1);
    MemoryArray<uint64_t> sorted = AllocateArray<uint64_t>(static_cast<std::size_t>(count));
    if (ends == nullptr || sorted == nullptr) {
        return false;
    }
    std::fill_n(ends.get(), n * n + 1, uint32_t{0});
    for (int32_t i = 0; i < count; ++i) {
        ++ends[rowOf(packed[i]) + 1];
    }
    for (std::size_t row = 1; row <= n * n; ++row) {
        ends[row] += ends[row - 1];
    }
    // ends[row] is now where the row starts; filing moves it to its end.
    for (int32_t i = 0; i < count; ++i) {
        sorted[ends[rowOf(packed[i])]++] = packed[i];
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t point = sorted[static_cast<std::size_t>(i)];
        const LatticePoint<3> unpacked{{static_cast<int32_t>(point & 0xFFFFu), static_cast<int32_t>((point >> 16) & 0xFFFFu),
                                        static_cast<int32_t>(point >> 32)}};
        if (!InsertIntoRoundBucketGrid(round, unpacked)) {
            return false;
        }
    }
    return true;
}

bool ConflictsInRoundBucketGrid(const RoundBucketGrid& round, const LatticePoint<3>& point)
{
    const BucketGrid& grid = round.grid;
    const RoundWindow window = RoundWindowOf(round, point);
    const PointLanes lanes = LanesOf(grid, point);
    // The own bucket first, then those across one edge, two, three.
    const std::ptrdiff_t x = window.x;
    const Bucket* const order[8] = {window.row[0],     window.row[0] + x, window.row[1],     window.row[2],
                                    window.row[1] + x, window.row[2] + x, window.row[3],     window.row[3] + x};
    for (const Bucket* bucket : order) {
        if (BucketConflicts(grid, bucket, point, lanes)) {
            return true;
        }
    }
    return false;
}

void PrefetchRoundBucketGrid(const RoundBucketGrid& round, const LatticePoint<3>& point)
{
    const RoundWindow window = RoundWindowOf(round, point);
    for (const Bucket* row : window.row) {
        PrefetchLine(row);
        PrefetchLine(row + window.x);
    }
}

// The box's grid. Everything below mirrors the cube's grid above, with each
// axis's own bucket width and a distance weighed by each axis's step.
namespace {

// Distances in the box's grid are measured in steps of its longest axis
// (the longest extent over 32767). A coordinate is within 2^-24 of its
// extent of draw * extent / 32767, which is 2^-24 * 32767 < 0.002 steps of
// its own axis and so at most that many of the longest; a difference of two
// within 0.004, a distance within sqrt(3) * 0.004 < 0.007 steps of the one
// the draws give; the rounding of the distance to float moves it by less
// than 2.4e-7 of itself, at most 0.004 steps, since the minimum distance is
// at most half the longest extent (16384 steps). A distance of draws more
// than BOX_LATTICE_MARGIN from the minimum distance decides the test alone.
// The sum of squares is formed in float from steps rounded to float: it is
// within a relative 4.2e-7 of the exact sum of the weighed squares, which the
// relative margin on the bounds covers.
constexpr double BOX_LATTICE_MARGIN = 0.05;
constexpr double BOX_RELATIVE_MARGIN = 1e-6;
// A conflicting sample's draws lie within (distance + 0.008) * longest /
// extent draws of the candidate's along each axis: reached with room.
constexpr double BOX_REACH_MARGIN = 0.01;

// The most buckets for each sample of the run (beyond a few thousand in all):
// as the minimum distance nears the lattice's spacing buckets twice its
// width would outnumber the samples by far; wider ones hold more samples.
constexpr double BOX_BUCKETS_PER_SAMPLE = 4.0;
constexpr double BOX_FEWEST_BUCKETS = 4096.0;

inline int32_t BoxBucketOf(const BoxBucketGrid& grid, int axis, int32_t n)
{
    return static_cast<int32_t>((static_cast<uint64_t>(n) * grid.bucketReciprocal[axis]) >> 32);
}

// The own bucket of some draws, and along each axis the step to its
// neighbour (as OwnBucket and StepToNeighbour above).
struct BoxWindow {
    std::size_t own;
    std::ptrdiff_t step[3];
};

BoxWindow BoxWindowOf(const BoxBucketGrid& grid, const LatticePoint<3>& draws)
{
    BoxWindow window{};
    std::ptrdiff_t stride = 1;
    for (int axis = 0; axis < 3; ++axis) {
        const int32_t bucket = BoxBucketOf(grid, axis, draws.index[axis]);
        window.own += static_cast<std::size_t>(bucket) * static_cast<std::size_t>(stride);
        const int32_t below = draws.index[axis] - bucket * grid.bucketWidth[axis] < grid.reach[axis] ? 1 : 0;
        const int32_t direction = 1 - 2 * below;
        const int32_t exists =
            static_cast<uint32_t>(bucket + direction) < static_cast<uint32_t>(grid.bucketsAlong[axis]) ? 1 : 0;
        window.step[axis] = static_cast<std::ptrdiff_t>(direction * exists) * stride;
        stride *= grid.bucketsAlong[axis];
    }
    return window;
}

// The exact test against one sample, as the box's rules make it.
[[gnu::noinline]] bool ConflictsWithBoxSample(const BoxBucketGrid& grid, const LatticePoint<3>& draws, int32_t x,
                                              int32_t y, int32_t z)
{
    const float* xs = grid.coordinates;
    const float* ys = xs + LATTICE_SIZE;
    const float* zs = ys + LATTICE_SIZE;
    const double dx = static_cast<double>(xs[draws.index[0]]) - static_cast<double>(xs[x]);
    const double dy = static_cast<double>(ys[draws.index[1]]) - static_cast<double>(ys[y]);
    const double dz = static_cast<double>(zs[draws.index[2]]) - static_cast<double>(zs[z]);
    return static_cast<float>((dx * dx + dy * dy) + dz * dz) <= grid.threshold;
}

// Which slots in use lie below the sure bound (sure) and at or below the
// possible one (possible), one bit per slot.
struct BoxSlots {
    unsigned sure;
    unsigned possible;
};

#if defined(__SSE2__)
struct BoxLanes {
    __m128i draw[3];
    __m128 step[3];
    __m128 sure;
    __m128 possible;
};

BoxLanes BoxLanesOf(const BoxBucketGrid& grid, const LatticePoint<3>& draws)
{
    BoxLanes lanes{};
    for (int axis = 0; axis < 3; ++axis) {
        lanes.draw[axis] = _mm_set1_epi16(static_cast<int16_t>(draws.index[axis]));
        lanes.step[axis] = _mm_set1_ps(grid.step[axis]);
    }
    lanes.sure = _mm_set1_ps(grid.sureBound);
    lanes.possible = _mm_set1_ps(grid.possibleBound);
    return lanes;
}

// Draws differ by at most 32767, so each difference fits 16 bits; it is
// widened to 32 bits (by its sign), made a float (exactly) and weighed.
inline void WeighedSquares(const int16_t* values, __m128i draw, __m128 step, __m128& low, __m128& high)
{
    const __m128i difference = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(values)), draw);
    const __m128 lowSteps =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(difference, difference), 16)), step);
    const __m128 highSteps =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(difference, difference), 16)), step);
    low = _mm_mul_ps(lowSteps, lowSteps);
    high = _mm_mul_ps(highSteps, highSteps);
}

inline BoxSlots BoxSlotsOf(const Bucket& bucket, const BoxLanes& lanes)
{
    __m128 xLow, xHigh, yLow, yHigh, zLow, zHigh;
    WeighedSquares(bucket.x, lanes.draw[0], lanes.step[0], xLow, xHigh);
    WeighedSquares(bucket.y, lanes.draw[1], lanes.step[1], yLow, yHigh);
    WeighedSquares(bucket.z, lanes.draw[2], lanes.step[2], zLow, zHigh);
    const __m128 low = _mm_add_ps(_mm_add_ps(xLow, yLow), zLow);
    const __m128 high = _mm_add_ps(_mm_add_ps(xHigh, yHigh), zHigh);
    // Slots beyond the count hold stale draws.
    const unsigned inUse = (1u << bucket.count) - 1u;
    const unsigned sure = static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(low, lanes.sure))) |
                          static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(high, lanes.sure))) << 4;
    const unsigned possible = static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(low, lanes.possible))) |
                              static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(high, lanes.possible))) << 4;
    return BoxSlots{sure & inUse, possible & inUse};
}
#else
struct BoxLanes {
    int32_t draw[3];
    float step[3];
    float sure;
    float possible;
};

BoxLanes BoxLanesOf(const BoxBucketGrid& grid, const LatticePoint<3>& draws)
{
    return BoxLanes{{draws.index[0], draws.index[1], draws.index[2]},
                    {grid.step[0], grid.step[1], grid.step[2]},
                    grid.sureBound,
                    grid.possibleBound};
}

inline BoxSlots BoxSlotsOf(const Bucket& bucket, const BoxLanes& lanes)
{
    BoxSlots slots{0, 0};
    const int16_t* values[3] = {bucket.x, bucket.y, bucket.z};
    for (int32_t slot = 0; slot < bucket.count; ++slot) {
        float squares[3];
        for (int axis = 0; axis < 3; ++axis) {
            const float steps = static_cast<float>(values[axis][slot] - lanes.draw[axis]) * lanes.step[axis];
            squares[axis] = steps * steps;
        }
        const float sum = (squares[0] + squares[1]) + squares[2];
        slots.sure |= sum < lanes.sure ? 1u << slot : 0u;
        slots.possible |= sum <= lanes.possible ? 1u << slot : 0u;
    }
    return slots;
}
#endif

// Whether a sample of the bucket, or of its overflow buckets, conflicts.
[[gnu::always_inline]] inline bool BoxBucketConflicts(const BoxBucketGrid& grid, const Bucket* bucket,
                                                      const LatticePoint<3>& draws, const BoxLanes& lanes)
{
    while (true) {
        const BoxSlots slots = BoxSlotsOf(*bucket, lanes);
        if (slots.possible != 0) {
            if (slots.sure != 0) {
                return true;
            }
            for (unsigned possible = slots.possible; possible != 0; possible &= possible - 1) {
                const int slot = __builtin_ctz(possible);
                if (ConflictsWithBoxSample(grid, draws, bucket->x[slot], bucket->y[slot], bucket->z[slot])) {
                    return true;
                }
            }
        }
        if (bucket->overflow == 0) {
            return false;
        }
        bucket = &grid.pool[static_cast<std::size_t>(bucket->overflow - 1)];
    }
}

}  // namespace

bool ResetBoxBucketGrid(BoxBucketGrid& grid, const float (&extent)[3], float minDistance, int64_t count,
                        const float* coordinates)
{
    grid.buckets.reset();
    grid.pool.reset();
    grid.poolSize = 0;
    grid.poolCapacity = 0;
    grid.coordinates = coordinates;
    grid.threshold = ConflictThreshold(minDistance);
    const double longest = std::max({static_cast<double>(extent[0]), static_cast<double>(extent[1]),
                                      static_cast<double>(extent[2])});
    // The minimum distance in steps of the longest axis: at most 16384.
    const double steps = static_cast<double>(minDistance) * LATTICE_MAX / longest;
    for (int axis = 0; axis < 3; ++axis) {
        const double ratio = longest / static_cast<double>(extent[axis]);
        const double reach = std::floor((steps + BOX_REACH_MARGIN) * ratio) + 1.0;
        grid.reach[axis] = static_cast<int32_t>(std::min(reach, static_cast<double>(LATTICE_SIZE)));
        grid.bucketWidth[axis] = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{grid.reach[axis]} + 1, LATTICE_SIZE));
        grid.step[axis] = static_cast<float>(static_cast<double>(extent[axis]) / longest);
    }
    // Wider buckets (along the axis that has the most) until the grid is
    // within its budget; a bucket wider than 2 * reach + 1 finds its samples
    // the same way.
    const double budget = std::max(BOX_FEWEST_BUCKETS, BOX_BUCKETS_PER_SAMPLE * static_cast<double>(count));
    double total = 0.0;
    while (true) {
        total = 1.0;
        int widest = 0;
        for (int axis = 0; axis < 3; ++axis) {
            grid.bucketsAlong[axis] = (LATTICE_SIZE + grid.bucketWidth[axis] - 1) / grid.bucketWidth[axis];
            total *= grid.bucketsAlong[axis];
            widest = grid.bucketsAlong[axis] > grid.bucketsAlong[widest] ? axis : widest;
        }
        if (total <= budget) {
            break;
        }
        grid.bucketWidth[widest] = std::min(LATTICE_SIZE, grid.bucketWidth[widest] + grid.bucketWidth[widest] / 4 + 1);
    }
    for (int axis = 0; axis < 3; ++axis) {
        grid.bucketReciprocal[axis] = ((uint64_t{1} << 32) + static_cast<uint64_t>(grid.bucketWidth[axis]) - 1) /
                                      static_cast<uint64_t>(grid.bucketWidth[axis]);
    }
    const double sure = steps - BOX_LATTICE_MARGIN;
    grid.sureBound = sure <= 0.0 ? -1.0f : static_cast<float>(sure * sure * (1.0 - BOX_RELATIVE_MARGIN));
    const double possible = steps + BOX_LATTICE_MARGIN;
    grid.possibleBound = static_cast<float>(possible * possible * (1.0 + BOX_RELATIVE_MARGIN));
    const auto buckets = static_cast<std::size_t>(total);
    grid.prefetch = buckets * sizeof(Bucket) > PREFETCH_ABOVE_BYTES;
    grid.buckets = AllocateIndexArray<Bucket>(buckets);
    if (grid.buckets == nullptr) {
        return false;
    }
    std::memset(static_cast<void*>(grid.buckets.get()), 0, buckets * sizeof(Bucket));
    return true;
}

bool InsertIntoBoxBucketGrid(BoxBucketGrid& grid, const LatticePoint<3>& draws)
{
    const BoxWindow window = BoxWindowOf(grid, draws);
    Bucket* bucket = BucketWithRoom(&grid.buckets[window.own], grid.pool, grid.poolSize, grid.poolCapacity);
    if (bucket == nullptr) {
        return false;
    }
    PutIntoBucket(*bucket, draws);
    return true;
}

bool ConflictsInBoxBucketGrid(const BoxBucketGrid& grid, const LatticePoint<3>& draws)
{
    const BoxWindow window = BoxWindowOf(grid, draws);
    const BoxLanes lanes = BoxLanesOf(grid, draws);
    const Bucket* const own = &grid.buckets[window.own];
    if (BoxBucketConflicts(grid, own, draws, lanes)) {
        return true;
    }
    const std::ptrdiff_t x = window.step[0];
    const std::ptrdiff_t y = window.step[1];
    const std::ptrdiff_t z = window.step[2];
    for (const std::ptrdiff_t offset : {x, y, z, x + y, x + z, y + z, x + y + z}) {
        if (BoxBucketConflicts(grid, own + offset, draws, lanes)) {
            return true;
        }
    }
    return false;
}

void PrefetchBoxBucketGrid(const BoxBucketGrid& grid, const LatticePoint<3>& draws)
{
    const BoxWindow window = BoxWindowOf(grid, draws);
    const std::ptrdiff_t x = window.step[0];
    const std::ptrdiff_t y = window.step[1];
    const std::ptrdiff_t z = window.step[2];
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
