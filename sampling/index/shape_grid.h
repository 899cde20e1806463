#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/array_memory.h"
#include "sampling/index/bit_row.h"
#include "sampling/index/bucket_overflow.h"
#include "sampling/index/face_mask.h"
#include "sampling/index/index_memory.h"
#include "sampling/index/prefetch.h"
#include "sampling/lattice.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvell {

// floor and ceil to an integer, for values well inside the int32 range:
// std::floor is a library call on processors without SSE4.1, and the grid
// floors several times per sample.
inline int32_t FloorToInt(double value)
{
    const auto truncated = static_cast<int32_t>(value);
    return truncated - (value < truncated ? 1 : 0);
}

inline int32_t CeilToInt(double value)
{
    const auto truncated = static_cast<int32_t>(value);
    return truncated + (value > truncated ? 1 : 0);
}

// The index of every shape but the cube (whose lattice indexes are tuned for
// its own coordinates): a grid of buckets over the positions that the shape's
// rules give (sampling/shape.h), each bucket at least twice the minimum
// distance wide, so that every sample near a candidate lies in the
// candidate's own bucket or in the next one along each axis, on the side of
// the bucket's middle where the candidate lies: 2, 4 or 8 buckets, the own one
// first. The test itself is the shape's (Measure <= Bound), on the samples as
// they were accepted; the grid only narrows it.
// - Flat shapes (the 2-D box longer than 32 to 1): every bucket is kept.
// - The sphere and hemisphere (SURFACE): only the buckets that the sphere
//   passes through are kept. Each column of buckets along z keeps one or two
//   runs of buckets, those that the sphere crosses above and below the
//   column's square (with a margin); a bucket outside them holds no sample
//   and reads as empty. So memory follows the sphere's area, not the cube's
//   volume.
// In two dimensions a coverage mask sits in front of the buckets, as in the
// cube's grid: one bit for each small square box, set once every position in
// the box lies surely within the minimum distance of an accepted sample (at
// most the distance times 1 - 1e-5, far beyond what the float roundings of
// the test move). Late in a phase most candidates lie in such a box and are
// rejected with one read. The sphere and hemisphere have the same in front of
// their buckets, over the six faces of the cube that the sphere projects onto
// (FaceMask, face_mask.h).
template <typename Rules>
struct ShapeGrid {
    static constexpr int AXES = Rules::INDEX_AXES;
    static constexpr bool SURFACE = requires { Rules::SURFACE; };
    static constexpr bool COVERED = AXES == 2 && !SURFACE;
    using Sample = typename Rules::Sample;

    // One cache line: as many samples as fit, then the count and the place of
    // the overflow bucket that continues it (in the pool, plus one; 0: none).
    struct alignas(64) Bucket {
        static constexpr int SLOTS = static_cast<int>((64 - 2 * sizeof(int32_t)) / sizeof(Sample));
        Sample samples[SLOTS];
        int32_t count;
        int32_t overflow;
    };
    static_assert(sizeof(Bucket) == 64);

    // The runs of buckets kept in one column of a surface grid: run r holds
    // buckets z = low[r] .. low[r] + size[r] - 1, from buckets[first[r]].
    struct Column {
        int32_t low[2];
        int32_t size[2];
        int32_t first[2];
    };

    Rules rules;
    float bound = 0.0f;            // the rules' Bound of the minimum distance
    double low[3] = {};            // the position of the grid's first edge along each axis
    double scale[3] = {};          // buckets per unit of position
    int32_t buckets[3] = {1, 1, 1};  // along each axis
    bool prefetch = false;
    MemoryArray<Bucket> cells;     // flat: every bucket; surface: the runs of every column
    std::size_t cellCount = 0;     // the buckets of cells in use
    std::size_t cellCapacity = 0;  // the buckets of cells allocated, kept from phase to phase
    MemoryArray<Column> columns;   // surface only
    std::size_t columnCapacity = 0;  // the columns allocated, kept from phase to phase
    MemoryArray<Bucket> pool;      // overflow buckets
    int32_t poolSize = 0;
    int32_t poolCapacity = 0;
    Bucket empty{};                // what a surface bucket outside the runs reads as
    FaceMask faceMask;             // surface only: the coverage mask over the faces

    // The coverage mask (COVERED): boxes of boxWidth along both axes, row by
    // row, each row wordsPerRow 64-bit words.
    double boxScale = 0.0;         // boxes per unit of position
    double boxWidth = 0.0;
    int32_t boxes[2] = {0, 0};     // along each axis
    int32_t wordsPerRow = 0;
    double sureRadius = 0.0;       // a position this near a sample surely conflicts with it
    MemoryArray<uint64_t> mask;

    // Where a position lies, in buckets: the bucket and which neighbour; and
    // in two dimensions (and on the surface) its box of the mask, as the
    // box's bit in the mask.
    struct Place {
        int32_t bucket[3];
        int32_t neighbour[3];
        uint64_t box;
    };

    Place Locate(const Sample& sample) const
    {
        Place place{};
        LocateInto(sample, place);
        return place;
    }

    // Locate, written field by field into the place where it is kept: a
    // Place built apart and then copied is read back as a whole before its
    // fields have been written, which stalls every candidate.
    // Positions never lie below the grid's first edge, so truncation floors.
    void LocateInto(const Sample& sample, Place& place) const
    {
        int32_t box[2] = {0, 0};
        for (int axis = 0; axis < AXES; ++axis) {
            LocateAlong(axis, rules.Position(sample, axis), place.bucket[axis], place.neighbour[axis],
                        box[axis < 2 ? axis : 0]);
        }
        if constexpr (COVERED) {
            place.box = BoxBit(box[0], box[1]);
        }
        if constexpr (SURFACE) {
            place.box = FaceBoxOf(faceMask, sample);
        }
    }

    // Along one axis: the bucket of a position, its neighbour and (COVERED,
    // the first two axes) its box of the mask.
    void LocateAlong(int axis, float position, int32_t& bucket, int32_t& neighbour, int32_t& box) const
    {
        const double at = (static_cast<double>(position) - low[axis]) * scale[axis];
        const auto whole = static_cast<int32_t>(at);
        bucket = std::min(whole, buckets[axis] - 1);
        // The side of the bucket's middle (a clamped bucket's side does not
        // matter: its neighbour across the edge holds nothing).
        const int32_t step = at - whole < 0.5 ? -1 : 1;
        neighbour = bucket + step;
        neighbour = neighbour < 0 || neighbour == buckets[axis] ? bucket : neighbour;
        if constexpr (COVERED) {
            if (axis < 2) {
                const double boxAt = (static_cast<double>(position) - low[axis]) * boxScale;
                box = std::min(static_cast<int32_t>(boxAt), boxes[axis] - 1);
            }
        }
    }

    uint64_t BoxBit(int32_t x, int32_t y) const
    {
        return (static_cast<uint64_t>(y) * static_cast<uint64_t>(wordsPerRow) << 6) + static_cast<uint64_t>(x);
    }

    // Shapes whose every coordinate is a function of one draw (AXIS_DRAWS:
    // the box) keep, for each axis and each of its LATTICE_SIZE draws, what
    // LocateAlong gives for the draw's coordinate, packed as bucket |
    // (neighbour - bucket + 1) << 21 | box << 23 (bucket and box below 2^20;
    // without a mask, 32 bits hold it), so that a candidate drawn as draws
    // is located by a read per axis (LocateDrawsInto), with the very values
    // that LocateInto works out for its coordinates.
    static constexpr bool AXIS_TABLES = requires { Rules::AXIS_DRAWS; };
    using AxisPlace = std::conditional_t<COVERED, uint64_t, uint32_t>;
    static constexpr int BUCKET_BITS = 21;
    static constexpr int BOX_SHIFT = BUCKET_BITS + 2;
    MemoryArray<AxisPlace> axisPlaces;  // AXIS_TABLES: LATTICE_SIZE entries per axis

    static AxisPlace PackAxisPlace(int32_t bucket, int32_t neighbour, int32_t box)
    {
        AxisPlace packed = static_cast<AxisPlace>(bucket) | static_cast<AxisPlace>(neighbour - bucket + 1) << BUCKET_BITS;
        if constexpr (COVERED) {
            packed |= static_cast<AxisPlace>(box) << BOX_SHIFT;
        }
        return packed;
    }

    template <typename Point>
    void LocateDrawsInto(const Point& draws, Place& place) const
        requires AXIS_TABLES
    {
        uint64_t box[2] = {0, 0};
        for (int axis = 0; axis < AXES; ++axis) {
            const AxisPlace entry = axisPlaces[static_cast<std::size_t>(axis) * LATTICE_SIZE +
                                               static_cast<std::size_t>(draws.index[axis])];
            const auto bucket = static_cast<int32_t>(entry & ((AxisPlace{1} << BUCKET_BITS) - 1));
            place.bucket[axis] = bucket;
            place.neighbour[axis] = bucket + static_cast<int32_t>((entry >> BUCKET_BITS) & 3u) - 1;
            if constexpr (COVERED) {
                if (axis < 2) {
                    box[axis] = entry >> BOX_SHIFT;
                }
            }
        }
        if constexpr (COVERED) {
            place.box = (box[1] * static_cast<uint64_t>(wordsPerRow) << 6) + box[0];
        }
    }

    // The buckets part of a place (its box left as it is).
    void LocateBuckets(const Sample& sample, Place& place) const
    {
        int32_t box = 0;
        for (int axis = 0; axis < AXES; ++axis) {
            LocateAlong(axis, rules.Position(sample, axis), place.bucket[axis], place.neighbour[axis], box);
        }
    }

    // Whether the mask alone settles that a candidate at the place conflicts.
    bool Covers(const Place& place) const
    {
        if constexpr (COVERED) {
            return ((mask[place.box >> 6] >> (place.box & 63)) & 1u) != 0;
        } else if constexpr (SURFACE) {
            return IsFaceBoxCovered(faceMask, place.box);
        } else {
            return false;
        }
    }

    // Sets the bits of the boxes that lie wholly within sureRadius of a
    // sample: row by row of boxes, the boxes between the two points where the
    // circle crosses the row's farther edge.
    void CoverAround(const Sample& sample)
    {
        const double x = static_cast<double>(rules.Position(sample, 0)) - low[0];
        const double y = static_cast<double>(rules.Position(sample, 1)) - low[1];
        // Rows beyond the mask have nothing to set.
        const int32_t rowLow = std::max(FloorToInt((y - sureRadius) * boxScale), 0);
        const int32_t rowHigh = std::min(FloorToInt((y + sureRadius) * boxScale), boxes[1] - 1);
        for (int32_t row = rowLow; row <= rowHigh; ++row) {
            const double bottom = row * boxWidth;
            const double farthest = std::max(std::fabs(bottom - y), std::fabs(bottom + boxWidth - y));
            const double reach = sureRadius * sureRadius - farthest * farthest;
            if (reach <= 0.0) {
                continue;
            }
            const double half = std::sqrt(reach);
            // Boxes first..last lie wholly within [x - half, x + half].
            const int32_t first = std::max(CeilToInt((x - half) * boxScale), 0);
            const int32_t last = std::min(FloorToInt((x + half) * boxScale) - 1, boxes[0] - 1);
            if (first > last) {
                continue;
            }
            SetBits(&mask[static_cast<std::size_t>(row) * static_cast<std::size_t>(wordsPerRow)], first, last);
        }
    }

    // Where the bucket of a place lies in memory, for ordering inserts: in
    // buckets from the first; a surface grid: its column's number (columns
    // lie in memory in the order of their numbers, so this orders them as
    // their buckets lie, without reading the column).
    std::size_t MemoryOrder(const Place& place) const
    {
        const auto x = static_cast<std::size_t>(place.bucket[0]);
        const auto y = static_cast<std::size_t>(place.bucket[1]);
        const auto z = static_cast<std::size_t>(place.bucket[2]);
        const auto nx = static_cast<std::size_t>(buckets[0]);
        if constexpr (SURFACE) {
            return y * nx + x;
        } else {
            return (z * static_cast<std::size_t>(buckets[1]) + y) * nx + x;
        }
    }

    // The highest MemoryOrder, plus one.
    std::size_t MemoryOrders() const
    {
        if constexpr (SURFACE) {
            return static_cast<std::size_t>(buckets[0]) * static_cast<std::size_t>(buckets[1]);
        } else {
            return cellCount;
        }
    }

    const Bucket* BucketAt(int32_t x, int32_t y, int32_t z) const
    {
        if constexpr (SURFACE) {
            const Column& column = columns[static_cast<std::size_t>(y) * static_cast<std::size_t>(buckets[0]) +
                                           static_cast<std::size_t>(x)];
            for (int run = 0; run < 2; ++run) {
                const auto offset = static_cast<uint32_t>(z - column.low[run]);
                if (offset < static_cast<uint32_t>(column.size[run])) {
                    return &cells[static_cast<std::size_t>(column.first[run]) + offset];
                }
            }
            return &empty;
        } else {
            return &cells[(static_cast<std::size_t>(z) * static_cast<std::size_t>(buckets[1]) +
                           static_cast<std::size_t>(y)) *
                              static_cast<std::size_t>(buckets[0]) +
                          static_cast<std::size_t>(x)];
        }
    }

    // The bucket of one corner of the window: bit a of `corner` picks the
    // neighbour along axis a.
    const Bucket* Corner(const Place& place, unsigned corner) const
    {
        int32_t at[3] = {0, 0, 0};
        for (int axis = 0; axis < AXES; ++axis) {
            at[axis] = ((corner >> axis) & 1u) != 0 ? place.neighbour[axis] : place.bucket[axis];
        }
        return BucketAt(at[0], at[1], at[2]);
    }

    bool BucketConflicts(const Bucket* bucket, const Sample& candidate) const
    {
#if defined(__SSE2__)
        if constexpr (FOUR_SLOTS) {
            return BucketConflicts(bucket, LanesOf(candidate));
        }
#endif
        while (true) {
            for (int32_t slot = 0; slot < bucket->count; ++slot) {
                if (rules.Measure(candidate, bucket->samples[slot]) <= bound) {
                    return true;
                }
            }
            if (bucket->overflow == 0) {
                return false;
            }
            bucket = &pool[static_cast<std::size_t>(bucket->overflow - 1)];
        }
    }

#if defined(__SSE2__)
    // The sphere's buckets hold four samples: their Measures are worked out
    // four at a time, with no branch on the count (which the processor could
    // not foresee).
    static constexpr bool FOUR_SLOTS = SURFACE && Bucket::SLOTS == 4;

    // A candidate's coordinates, each in both lanes.
    struct Lanes {
        __m128d x;
        __m128d y;
        __m128d z;
    };

    static Lanes LanesOf(const Point3& candidate)
    {
        return {_mm_set1_pd(static_cast<double>(candidate.x)), _mm_set1_pd(static_cast<double>(candidate.y)),
                _mm_set1_pd(static_cast<double>(candidate.z))};
    }

    // Whether a sample of the bucket's slots (past its count: none) conflicts
    // with the candidate: each slot's Measure by its own operations, the
    // differences' squares in double as (dx dx + dy dy) + dz dz, rounded to
    // float, against the bound; two slots a vector.
    bool SlotsConflict(const Bucket* bucket, const Lanes& candidate) const
    {
        const auto* floats = reinterpret_cast<const float*>(bucket->samples);
        const __m128 a = _mm_load_ps(floats);      // x0 y0 z0 x1
        const __m128 b = _mm_load_ps(floats + 4);  // y1 z1 x2 y2
        const __m128 c = _mm_load_ps(floats + 8);  // z2 x3 y3 z3
        const __m128d p0 = _mm_cvtps_pd(a);                    // x0 y0
        const __m128d p1 = _mm_cvtps_pd(_mm_movehl_ps(a, a));  // z0 x1
        const __m128d p2 = _mm_cvtps_pd(b);                    // y1 z1
        const __m128d p3 = _mm_cvtps_pd(_mm_movehl_ps(b, b));  // x2 y2
        const __m128d p4 = _mm_cvtps_pd(c);                    // z2 x3
        const __m128d p5 = _mm_cvtps_pd(_mm_movehl_ps(c, c));  // y3 z3
        const auto measures = [&](__m128d x, __m128d y, __m128d z) {
            const __m128d dx = _mm_sub_pd(candidate.x, x);
            const __m128d dy = _mm_sub_pd(candidate.y, y);
            const __m128d dz = _mm_sub_pd(candidate.z, z);
            return _mm_cvtpd_ps(_mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)), _mm_mul_pd(dz, dz)));
        };
        // _mm_shuffle_pd(p, q, k) is (p[k & 1], q[k >> 1]).
        const __m128 first = measures(_mm_shuffle_pd(p0, p1, 2), _mm_shuffle_pd(p0, p2, 1), _mm_shuffle_pd(p1, p2, 2));
        const __m128 second = measures(_mm_shuffle_pd(p3, p4, 2), _mm_shuffle_pd(p3, p5, 1), _mm_shuffle_pd(p4, p5, 2));
        const __m128 near = _mm_cmple_ps(_mm_movelh_ps(first, second), _mm_set1_ps(bound));
        const __m128i filled = _mm_cmpgt_epi32(_mm_set1_epi32(bucket->count), _mm_setr_epi32(0, 1, 2, 3));
        return _mm_movemask_ps(_mm_and_ps(near, _mm_castsi128_ps(filled))) != 0;
    }

    bool BucketConflicts(const Bucket* bucket, const Lanes& candidate) const
    {
        while (true) {
            if (SlotsConflict(bucket, candidate)) {
                return true;
            }
            if (bucket->overflow == 0) {
                return false;
            }
            bucket = &pool[static_cast<std::size_t>(bucket->overflow - 1)];
        }
    }
#endif

    bool Conflicts(const Sample& candidate, const Place& place) const
    {
        for (unsigned corner = 0; corner < (1u << AXES); ++corner) {
            if (BucketConflicts(Corner(place, corner), candidate)) {
                return true;
            }
        }
        return false;
    }

    // A surface grid fetches its mask's word and the columns first (they say
    // where the buckets are), then, once they have arrived and unless the mask
    // settles the candidate, the buckets; a flat grid fetches its buckets at
    // once.
    void Prefetch(const Place& place) const
    {
        if (!prefetch) {
            return;
        }
        if constexpr (COVERED) {
            PrefetchLine(&mask[place.box >> 6]);
            return;
        }
        if constexpr (SURFACE) {
            PrefetchLine(FaceMaskWord(faceMask, place.box));
        }
        for (unsigned corner = 0; corner < (1u << AXES); ++corner) {
            if constexpr (SURFACE) {
                const int32_t x = (corner & 1u) != 0 ? place.neighbour[0] : place.bucket[0];
                const int32_t y = (corner & 2u) != 0 ? place.neighbour[1] : place.bucket[1];
                if ((corner & 4u) == 0) {
                    PrefetchLine(&columns[static_cast<std::size_t>(y) * static_cast<std::size_t>(buckets[0]) +
                                          static_cast<std::size_t>(x)]);
                }
            } else {
                PrefetchLine(Corner(place, corner));
            }
        }
    }

    void PrefetchRest(const Place& place) const
    {
        if constexpr (COVERED) {
            if (prefetch && !Covers(place)) {
                for (unsigned corner = 0; corner < 4; ++corner) {
                    PrefetchLine(Corner(place, corner));
                }
            }
        }
        if constexpr (SURFACE) {
            if (prefetch && !Covers(place)) {
                for (unsigned corner = 0; corner < (1u << AXES); ++corner) {
                    PrefetchLine(Corner(place, corner));
                }
            }
        }
    }

    // False when an overflow bucket was needed and could not be allocated.
    bool Insert(const Sample& sample)
    {
        // Only its bucket (its box of the mask is not needed here).
        Place place{};
        LocateBuckets(sample, place);
        auto* bucket = const_cast<Bucket*>(BucketAt(place.bucket[0], place.bucket[1], place.bucket[2]));
        if (bucket == &empty) {
            // Never: the runs hold every bucket a sample can lie in.
            return false;
        }
        bucket = BucketWithRoom(bucket, pool, poolSize, poolCapacity);
        if (bucket == nullptr) {
            return false;
        }
        bucket->samples[bucket->count++] = sample;
        if constexpr (COVERED) {
            CoverAround(sample);
        }
        if constexpr (SURFACE) {
            CoverAroundOnFaces(faceMask, sample);
        }
        return true;
    }
};

// Fills a fresh grid with the samples of the last phases (false when memory
// runs out). Once the grid outgrows the caches, inserting them in list order
// would write all over it, a miss or more for each: they are first sorted by
// where their bucket lies in memory (a counting sort over groups of about 16
// buckets), so that each insert writes near the last ones. Whether a
// candidate conflicts does not depend on the order of the samples in a
// bucket, so the grid answers as if they were inserted in list order.
template <typename Rules>
bool InsertAll(ShapeGrid<Rules>& grid, const typename Rules::Sample* samples, int32_t count);

// Sizes a grid for a minimum distance, for a run of at most `count` samples,
// and empties it; false when its memory cannot be allocated.
template <typename Rules>
bool ResetShapeGrid(ShapeGrid<Rules>& grid, const Rules& rules, float minDistance, int64_t count);

// ResetShapeGrid and then InsertAll of the samples, the same grid, its buckets
// cleared as they are filled (once it outgrows the caches, a clearing of them
// all, and then the filling, would each go through memory).
template <typename Rules>
bool RefillShapeGrid(ShapeGrid<Rules>& grid, const Rules& rules, float minDistance, int64_t count,
                     const typename Rules::Sample* samples, int32_t size);

}  // namespace quorvell
