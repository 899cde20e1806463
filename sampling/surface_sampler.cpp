// The search loop of the sphere and the hemisphere. Most of their candidates
// late in a phase lie where the coverage mask (index/face_mask.h) already
// settles them, and such a candidate never needs its division by its length
// nor its buckets. The candidates go BATCH at a time, each batch through four
// stages a batch apart, so that what the next stage reads has arrived from
// memory by then (while batch b is tested):
//   DrawAndFileRun  (batch b + 3)  the draws before their division (the rules'
//                                  DrawOdd) without a branch on the shell, their
//                                  boxes of the mask (FaceBoxesOfDraws), the
//                                  boxes' words fetched
//   ClassifyBatch   (batch b + 2)  which of them the mask settles (Covers), with
//                                  no branch on the answer; the rest divided
//                                  (Direction), their buckets located
//                                  (ShapeGrid::LocateBuckets), the columns fetched
//   GatherBatch     (batch b + 1)  for the unsettled: where their buckets lie
//                                  (ShapeGrid::Corner, from the columns), the
//                                  buckets fetched
//   SearchInBatches (batch b)      from one unsettled candidate straight to the
//                                  next: Covers once more (the mask has grown
//                                  since), else the gathered buckets'
//                                  BucketConflicts, then Insert
#include "sampling/surface_sampler.h"

#include <algorithm>
#include <bit>

#include "sampling/index/shape_grid.h"
#include "sampling/sampler.h"
#include "sampling/shape.h"

namespace quorvell {
namespace {

// The candidates go BATCH at a time, BATCHES_AHEAD batches in the ring: the
// one under test and the three stages ahead of it.
constexpr unsigned BATCH = 16;
constexpr unsigned BATCHES_AHEAD = 4;
constexpr unsigned RING = BATCH * BATCHES_AHEAD;  // candidate n in slot n % RING
static_assert(RING <= 64 && (RING & (RING - 1)) == 0 && BATCH % 4 == 0);

template <bool UPPER>
struct SurfaceRun {
    using Rules = SphereRules<UPPER>;
    using Grid = ShapeGrid<Rules>;

    static constexpr unsigned CORNERS = 8;

    // A candidate drawn ahead. Its point and buckets are worked out once it
    // is found uncovered (located), and where the buckets lie once their
    // columns have arrived (gathered).
    struct Upcoming {
        typename Rules::OddVector draw;
        uint32_t stateAfter;  // the random source's state after drawing it
        bool located;
        bool gathered;
        Point3 point;
        typename Grid::Place place;  // its box always; its buckets once located
        const typename Grid::Bucket* buckets[CORNERS];  // ShapeGrid::Corner of each, once gathered
    };

    Rules rules;
    RandomSource& random;
    Point3* samples;  // room for `count`
    int32_t count;
    float* acceptedAt;  // null, or room for `count`
    const std::function<bool(std::size_t)>* progress;  // null when nobody asks
    float minDistance;
    int32_t size = 0;
    int32_t pauseAt = 0;
    unsigned next = 0;   // candidates taken for testing so far
    unsigned drawn = 0;  // candidates drawn so far
    Upcoming ring[RING] = {};
    // Bit n % RING is set for a classified candidate n that the mask did not
    // settle (see ClassifyBatch).
    uint64_t unsettled = 0;
};

enum class SearchEnd { Paused, Shrunk, OutOfMemory };

// Files a candidate in the grid of this phase: its box, and nothing located.
template <bool UPPER>
void FileInMask(typename SurfaceRun<UPPER>::Upcoming& upcoming, const typename SurfaceRun<UPPER>::Grid& grid)
{
    const double coordinate[3] = {static_cast<double>(upcoming.draw.odd[0]), static_cast<double>(upcoming.draw.odd[1]),
                                  static_cast<double>(upcoming.draw.odd[2])};
    upcoming.place.box = FaceBoxOf(grid.faceMask, coordinate);
    upcoming.located = false;
    upcoming.gathered = false;
    if (grid.prefetch) {
        PrefetchLine(FaceMaskWord(grid.faceMask, upcoming.place.box));
    }
}

// Works out a candidate's point and its buckets, and fetches the columns
// that say where the buckets lie (its mask's word was fetched as it was
// drawn).
template <bool UPPER>
void Locate(typename SurfaceRun<UPPER>::Upcoming& upcoming, const typename SurfaceRun<UPPER>::Grid& grid)
{
    upcoming.point = SphereRules<UPPER>::Direction(upcoming.draw);
    grid.LocateBuckets(upcoming.point, upcoming.place);
    upcoming.located = true;
    if (grid.prefetch) {
        const auto& place = upcoming.place;
        const auto* row = &grid.columns[static_cast<std::size_t>(place.bucket[1]) * static_cast<std::size_t>(grid.buckets[0])];
        const auto* nextRow =
            &grid.columns[static_cast<std::size_t>(place.neighbour[1]) * static_cast<std::size_t>(grid.buckets[0])];
        PrefetchLine(&row[place.bucket[0]]);
        PrefetchLine(&row[place.neighbour[0]]);
        PrefetchLine(&nextRow[place.bucket[0]]);
        PrefetchLine(&nextRow[place.neighbour[0]]);
    }
}

// Looks up where the buckets of a located candidate lie (their columns read
// once, here, rather than at its test) and fetches them. The grid's buckets
// stay where they are for the whole phase.
// They are ShapeGrid::Corner's buckets, in its order, found column by column
// (each column serves two) and without a branch on which of its runs holds
// the bucket (on the sphere a coin toss between its two hemispheres).
template <bool UPPER>
void Gather(typename SurfaceRun<UPPER>::Upcoming& upcoming, const typename SurfaceRun<UPPER>::Grid& grid)
{
    using Grid = typename SurfaceRun<UPPER>::Grid;
    const typename Grid::Place& place = upcoming.place;
    const int32_t height[2] = {place.bucket[2], place.neighbour[2]};
    for (unsigned corner = 0; corner < 4; ++corner) {
        const int32_t x = (corner & 1u) != 0 ? place.neighbour[0] : place.bucket[0];
        const int32_t y = (corner & 2u) != 0 ? place.neighbour[1] : place.bucket[1];
        const typename Grid::Column& column =
            grid.columns[static_cast<std::size_t>(y) * static_cast<std::size_t>(grid.buckets[0]) +
                         static_cast<std::size_t>(x)];
        for (unsigned up = 0; up < 2; ++up) {
            const auto lower = static_cast<uint32_t>(height[up] - column.low[0]);
            const auto upper = static_cast<uint32_t>(height[up] - column.low[1]);
            const bool inLower = lower < static_cast<uint32_t>(column.size[0]);
            const bool inUpper = upper < static_cast<uint32_t>(column.size[1]);
            const std::size_t at = inLower ? static_cast<std::size_t>(column.first[0]) + lower
                                           : static_cast<std::size_t>(column.first[1]) + upper;
            const typename Grid::Bucket* bucket = &grid.cells[inLower || inUpper ? at : 0];
            bucket = inLower || inUpper ? bucket : &grid.empty;
            upcoming.buckets[corner + 4 * up] = bucket;
            if (grid.prefetch && bucket != &grid.empty) {
                PrefetchLine(bucket);
            }
        }
    }
    upcoming.gathered = true;
}

// The grid's Conflicts, from the gathered buckets.
template <bool UPPER>
bool GatheredConflicts(const typename SurfaceRun<UPPER>::Upcoming& upcoming,
                       const typename SurfaceRun<UPPER>::Grid& grid)
{
#if defined(__SSE2__)
    const auto lanes = SurfaceRun<UPPER>::Grid::LanesOf(upcoming.point);
#else
    const Point3& lanes = upcoming.point;
#endif
    for (unsigned corner = 0; corner < SurfaceRun<UPPER>::CORNERS; ++corner) {
        if (grid.BucketConflicts(upcoming.buckets[corner], lanes)) {
            return true;
        }
    }
    return false;
}

// Draws the next BATCH candidates into the ring. About half of the draws in
// the cube lie outside the shell, a branch that the processor cannot foresee:
// every draw is written to the slot of the next candidate, and the slot moves
// on only when the draw lies in the shell, so a draw outside is overwritten by
// the next one. The draws are taken CHUNK at a time (RandomSource::
// NextStates), each state worked out from the chunk's first rather than from
// the one before it, so that they do not wait on each other; the draws of a
// chunk after the last candidate needed are left untaken. The candidates, and
// the states after them, are those that DrawOdd gives one at a time.
constexpr int CHUNK = 8;

template <bool UPPER>
void DrawRun(SurfaceRun<UPPER>& run, RandomSource& random)
{
    using Rules = SphereRules<UPPER>;
    // The state is kept in a local: stored into the ring, which the compiler
    // cannot tell apart from the source's own state, it would be read back
    // from memory by every draw.
    RandomSource local = random;
    const unsigned end = run.drawn + BATCH;
    unsigned n = run.drawn;
    while (true) {
        uint32_t states[3 * CHUNK];
        local.NextStates(states);
        for (int c = 0; c < CHUNK; ++c) {
            auto& upcoming = run.ring[n % RING];
            const int32_t draws[3] = {RandomSource::DrawOf(states[3 * c]), RandomSource::DrawOf(states[3 * c + 1]),
                                      RandomSource::DrawOf(states[3 * c + 2])};
            upcoming.draw = Rules::OddOf(draws);
            upcoming.stateAfter = states[3 * c + 2];
            n += Rules::InShell(upcoming.draw) ? 1u : 0u;
            if (n == end) {
                local.state = states[3 * c + 2];
                random = local;
                run.drawn = end;
                return;
            }
        }
    }
}

// DrawRun, and the new candidates filed in the mask (the boxes that
// FileInMask gives), four at a time where the mask allows it
// (FaceBoxesOfDraws).
template <bool UPPER>
void DrawAndFileRun(SurfaceRun<UPPER>& run, RandomSource& random, const typename SurfaceRun<UPPER>::Grid& grid)
{
    const unsigned first = run.drawn;
    DrawRun(run, random);
    unsigned n = first;
#if defined(__SSE2__)
    if (FourAtATime(grid.faceMask)) {
        for (; n != first + BATCH; n += 4) {
            const auto& a = run.ring[n % RING].draw.odd;
            const auto& b = run.ring[(n + 1) % RING].draw.odd;
            const auto& c = run.ring[(n + 2) % RING].draw.odd;
            const auto& d = run.ring[(n + 3) % RING].draw.odd;
            uint64_t boxes[4];
            FaceBoxesOfDraws(grid.faceMask, _mm_set_epi32(d[0], c[0], b[0], a[0]), _mm_set_epi32(d[1], c[1], b[1], a[1]),
                             _mm_set_epi32(d[2], c[2], b[2], a[2]), boxes);
            for (unsigned k = 0; k < 4; ++k) {
                auto& upcoming = run.ring[(n + k) % RING];
                upcoming.place.box = boxes[k];
                upcoming.located = false;
                upcoming.gathered = false;
                if (grid.prefetch) {
                    PrefetchLine(FaceMaskWord(grid.faceMask, boxes[k]));
                }
            }
        }
    }
#endif
    for (; n != first + BATCH; ++n) {
        FileInMask<UPPER>(run.ring[n % RING], grid);
    }
}

// The unsettled candidates of the batch that starts at candidate `first`.
template <bool UPPER>
uint32_t UnsettledOf(const SurfaceRun<UPPER>& run, unsigned first)
{
    return static_cast<uint32_t>(run.unsettled >> (first % RING)) & ((uint32_t{1} << BATCH) - 1);
}

// Asks the mask which candidates of the batch that starts at `first` it
// settles (they conflict), without a branch on the answer; the rest are
// marked unsettled and located. A candidate settled now stays settled for as
// long as the grid lives.
template <bool UPPER>
void ClassifyBatch(SurfaceRun<UPPER>& run, const typename SurfaceRun<UPPER>::Grid& grid, unsigned first)
{
    uint64_t unsettled = 0;
    for (unsigned i = 0; i < BATCH; ++i) {
        unsettled |= uint64_t{!grid.Covers(run.ring[(first + i) % RING].place)} << i;
    }
    const unsigned shift = first % RING;
    run.unsettled = (run.unsettled & ~(((uint64_t{1} << BATCH) - 1) << shift)) | unsettled << shift;
    for (; unsettled != 0; unsettled &= unsettled - 1) {
        Locate<UPPER>(run.ring[(first + static_cast<unsigned>(std::countr_zero(unsettled))) % RING], grid);
    }
}

// Gathers the buckets of the candidates of the batch that starts at `first`
// that the mask still leaves unsettled.
template <bool UPPER>
void GatherBatch(SurfaceRun<UPPER>& run, const typename SurfaceRun<UPPER>::Grid& grid, unsigned first)
{
    for (uint32_t unsettled = UnsettledOf(run, first); unsettled != 0; unsettled &= unsettled - 1) {
        auto& upcoming = run.ring[(first + static_cast<unsigned>(std::countr_zero(unsettled))) % RING];
        if (!grid.Covers(upcoming.place)) {
            Gather<UPPER>(upcoming, grid);
        }
    }
}

// Runs searches until the list reaches `pauseAt` (Paused), a search reaches
// its last attempt (Shrunk: the minimum distance has then shrunk) or the grid
// cannot grow (OutOfMemory). While batch b is tested, batch b + 1 is gathered,
// b + 2 classified and b + 3 drawn; as b + 1 comes up, the stages move on by
// a batch (so a search that stops at the end of a batch moves them on when
// the loop starts again).
// A test then goes from one unsettled candidate straight to the next: the
// settled ones in between are rejected, one attempt each, with no branch of
// their own. Searches end, pause and shrink at exactly the candidates where a
// candidate-by-candidate loop would.
template <bool UPPER>
SearchEnd SearchInBatches(SurfaceRun<UPPER>& run, typename SurfaceRun<UPPER>::Grid& grid)
{
    RandomSource random = run.random;
    unsigned next = run.next;
    const auto leave = [&](SearchEnd end) {
        run.next = next;
        run.random = random;
        return end;
    };
    if (run.size >= run.pauseAt) {
        return leave(SearchEnd::Paused);
    }
    int32_t taken = 0;  // candidates taken by the current search
    while (true) {
        const unsigned first = next / BATCH * BATCH;
        const unsigned end = first + BATCH;
        if (run.drawn == first + (BATCHES_AHEAD - 1) * BATCH) {
            // The batch before this one is done: move the others on.
            GatherBatch(run, grid, first + BATCH);
            ClassifyBatch(run, grid, first + 2 * BATCH);
            DrawAndFileRun(run, random, grid);
        }
        uint32_t unsettled = UnsettledOf(run, first) & (~uint32_t{0} << (next - first));
        while (true) {
            unsigned candidate = 0;
            const BatchStep step = TakeSettled(first, end, unsettled, next, taken, candidate);
            if (step == BatchStep::BatchDone) {
                break;
            }
            if (step == BatchStep::LastAttempt) {
                run.minDistance = ShrinkMinDistance(run.minDistance);
                return leave(SearchEnd::Shrunk);
            }
            auto& upcoming = run.ring[candidate % RING];
            if (grid.Covers(upcoming.place)) {
                continue;
            }
            if (!upcoming.gathered) {
                if (!upcoming.located) {
                    Locate<UPPER>(upcoming, grid);
                }
                Gather<UPPER>(upcoming, grid);
            }
            if (!GatheredConflicts<UPPER>(upcoming, grid)) {
                if (!grid.Insert(upcoming.point)) {
                    return leave(SearchEnd::OutOfMemory);
                }
                if (run.acceptedAt != nullptr) {
                    run.acceptedAt[run.size] = run.minDistance;
                }
                run.samples[run.size] = upcoming.point;
                ++run.size;
                taken = 0;
                if (run.size >= run.pauseAt) {
                    return leave(SearchEnd::Paused);
                }
            }
        }
    }
}

// A fresh grid at the start of a phase: the candidates drawn ahead were filed
// in, classified by and gathered from the last phase's grid. They are filed
// again and brought back to where the stages of SearchInBatches expect them
// (the batch under test and the next: gathered; the one after: classified)
// for however far the stages have moved on. The batch under test may be
// partly tested: its tested candidates are filed again too (they are still
// in the ring), so that every candidate classified lies in this grid's mask,
// but they are never looked at again.
template <bool UPPER>
void RefileAhead(SurfaceRun<UPPER>& run, const typename SurfaceRun<UPPER>::Grid& grid)
{
    const unsigned first = run.next / BATCH * BATCH;
    for (unsigned n = first; n != run.drawn; ++n) {
        FileInMask<UPPER>(run.ring[n % RING], grid);
    }
    ClassifyBatch(run, grid, first);
    GatherBatch(run, grid, first);
    ClassifyBatch(run, grid, first + BATCH);
    if (run.drawn == first + BATCHES_AHEAD * BATCH) {
        GatherBatch(run, grid, first + BATCH);
        ClassifyBatch(run, grid, first + 2 * BATCH);
    }
}

template <bool UPPER>
Status GenerateOnSurface(RandomSource& random, std::span<Point3> out, const GenerateOptions& options)
{
    if (out.empty()) {
        return Status::Ok;
    }
    const SphereRules<UPPER> rules;
    SurfaceRun<UPPER> run{rules,
                          random,
                          out.data(),
                          static_cast<int32_t>(out.size()),
                          options.acceptedAt.empty() ? nullptr : options.acceptedAt.data(),
                          options.progress ? &options.progress : nullptr,
                          rules.StartDistance()};
    const uint32_t startState = random.state;
    ReportProgress(run);
    // Filed in the mask as each phase starts.
    while (run.drawn != (BATCHES_AHEAD - 1) * BATCH) {
        DrawRun(run, random);
    }

    Status status = Status::Ok;
    // One phase of one minimum distance: a grid sized for it, holding every
    // sample so far, serves the searches until one of them fails. (The grid
    // is made afresh for each phase; its mask keeps its memory.)
    typename SurfaceRun<UPPER>::Grid grid;
    while (run.size < run.count) {
        if (!RefillShapeGrid(grid, rules, run.minDistance, run.count, run.samples, run.size)) {
            status = Status::OutOfMemory;
            break;
        }
        RefileAhead(run, grid);
        SearchEnd end = SearchEnd::Paused;
        while ((end = SearchInBatches(run, grid)) == SearchEnd::Paused && run.size < run.count) {
            if (!ReportProgress(run)) {
                break;
            }
        }
        if (end == SearchEnd::OutOfMemory) {
            status = Status::OutOfMemory;
            break;
        }
        if (end == SearchEnd::Paused && run.size < run.count) {
            status = Status::Stopped;
            break;
        }
    }
    // The candidates drawn ahead were never used: leave the source where the
    // last used candidate left it.
    random.state = run.next == 0 ? startState : run.ring[(run.next - 1) % RING].stateAfter;
    return status;
}

}  // namespace

Status GenerateSurfaceSamples(RandomSource& random, std::span<Point3> out, const GenerateOptions& options)
{
    if (options.shape.kind == ShapeKind::Hemisphere) {
        return GenerateOnSurface<true>(random, out, options);
    }
    return GenerateOnSurface<false>(random, out, options);
}

}  // namespace quorvell
