// The search loop of the sphere and the hemisphere. Most of their candidates
// late in a phase lie where the coverage mask (index/face_mask.h) already
// settles them, and such a candidate never needs its division by its length
// nor its buckets: each candidate passes three stages on its way to its test,
// each some candidates ahead of it, so that what the next stage reads has
// arrived from memory by then:
//   DrawRun        (REFILL_AHEAD + 1  the draws before their division (the rules'
//                   to AHEAD ahead)   DrawOdd), RUN at a time without a branch on
//                                     the shell, their boxes of the mask
//                                     (FaceBoxOf), the boxes' words fetched
//   Locate         (LOCATE_AHEAD)     unless covered: divided (Direction), its
//                                     buckets located (ShapeGrid::LocateBuckets),
//                                     the columns fetched
//   Gather         (REST_AHEAD)       unless covered: where its buckets lie
//                                     (ShapeGrid::Corner, from the columns),
//                                     the buckets fetched
//   the test                          Covers, else the gathered buckets'
//                                     BucketConflicts, then Insert
#include "sampling/surface_sampler.h"

#include <algorithm>

#include "sampling/index/shape_grid.h"
#include "sampling/sampler.h"
#include "sampling/shape.h"

namespace quorvell {
namespace {

// Candidates are drawn RUN at a time once no more than REFILL_AHEAD lie ahead
// of the one being tested, so AHEAD at most.
constexpr unsigned RUN = 16;
constexpr unsigned REFILL_AHEAD = 40;
constexpr unsigned AHEAD = REFILL_AHEAD + RUN;
constexpr unsigned LOCATE_AHEAD = 32;
constexpr unsigned REST_AHEAD = 16;
constexpr unsigned RING = 64;  // a power of two, at least AHEAD
static_assert(RING >= AHEAD && REFILL_AHEAD >= LOCATE_AHEAD && LOCATE_AHEAD > REST_AHEAD);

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
    for (unsigned corner = 0; corner < SurfaceRun<UPPER>::CORNERS; ++corner) {
        if (grid.BucketConflicts(upcoming.buckets[corner], upcoming.point)) {
            return true;
        }
    }
    return false;
}

// Draws the next RUN candidates into the ring. About half of the draws in
// the cube lie outside the shell, a branch that the processor cannot foresee:
// every draw is written to the slot of the next candidate, and the slot moves
// on only when the draw lies in the shell, so a draw outside is overwritten by
// the next one. The candidates, and the states after them, are those that
// DrawOdd gives one at a time.
template <bool UPPER>
void DrawRun(SurfaceRun<UPPER>& run, RandomSource& random)
{
    using Rules = SphereRules<UPPER>;
    const unsigned first = run.drawn;
    for (unsigned n = first; n != first + RUN;) {
        auto& upcoming = run.ring[n % RING];
        int32_t draws[3];
        random.NextDraws(draws);
        upcoming.draw = Rules::OddOf(draws);
        upcoming.stateAfter = random.state;
        n += Rules::InShell(upcoming.draw) ? 1u : 0u;
    }
    run.drawn = first + RUN;
}

// DrawRun, and the new candidates filed in the mask, two at a time
// (FaceBoxesOf: the boxes that FileInMask gives).
template <bool UPPER>
void DrawAndFileRun(SurfaceRun<UPPER>& run, RandomSource& random, const typename SurfaceRun<UPPER>::Grid& grid)
{
    static_assert(RUN % 2 == 0);
    const unsigned first = run.drawn;
    DrawRun(run, random);
    for (unsigned n = first; n != first + RUN; n += 2) {
        auto& one = run.ring[n % RING];
        auto& other = run.ring[(n + 1) % RING];
        const double a[3] = {static_cast<double>(one.draw.odd[0]), static_cast<double>(one.draw.odd[1]),
                             static_cast<double>(one.draw.odd[2])};
        const double b[3] = {static_cast<double>(other.draw.odd[0]), static_cast<double>(other.draw.odd[1]),
                             static_cast<double>(other.draw.odd[2])};
        FaceBoxesOf(grid.faceMask, a, b, one.place.box, other.place.box);
        one.located = false;
        one.gathered = false;
        other.located = false;
        other.gathered = false;
        if (grid.prefetch) {
            PrefetchLine(FaceMaskWord(grid.faceMask, one.place.box));
            PrefetchLine(FaceMaskWord(grid.faceMask, other.place.box));
        }
    }
}

template <bool UPPER>
SearchEnd SearchUntilShrink(SurfaceRun<UPPER>& run, typename SurfaceRun<UPPER>::Grid& grid)
{
    RandomSource random = run.random;
    const auto leave = [&](SearchEnd end) {
        run.random = random;
        return end;
    };
    while (run.size < run.pauseAt) {
        for (int32_t attempts = 1;; ++attempts) {
            // The slots of the stages below are more than REFILL_AHEAD,
            // LOCATE_AHEAD and REST_AHEAD further on: never this one.
            auto& candidate = run.ring[run.next % RING];
            if (run.drawn - run.next <= REFILL_AHEAD) {
                DrawAndFileRun(run, random, grid);
            }
            auto& locating = run.ring[(run.next + LOCATE_AHEAD) % RING];
            if (!locating.located && !grid.Covers(locating.place)) {
                Locate<UPPER>(locating, grid);
            }
            auto& resting = run.ring[(run.next + REST_AHEAD) % RING];
            if (resting.located && !resting.gathered && !grid.Covers(resting.place)) {
                Gather<UPPER>(resting, grid);
            }
            ++run.next;
            if (attempts >= MAX_ATTEMPTS) {
                // The last candidate of a search is discarded whether it is
                // free or not, so it need not be tested.
                run.minDistance = ShrinkMinDistance(run.minDistance);
                return leave(SearchEnd::Shrunk);
            }
            if (grid.Covers(candidate.place)) {
                continue;
            }
            if (!candidate.gathered) {
                if (!candidate.located) {
                    Locate<UPPER>(candidate, grid);
                }
                Gather<UPPER>(candidate, grid);
            }
            if (!GatheredConflicts<UPPER>(candidate, grid)) {
                if (!grid.Insert(candidate.point)) {
                    return leave(SearchEnd::OutOfMemory);
                }
                if (run.acceptedAt != nullptr) {
                    run.acceptedAt[run.size] = run.minDistance;
                }
                run.samples[run.size] = candidate.point;
                ++run.size;
                break;
            }
        }
    }
    return leave(SearchEnd::Paused);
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
    while (run.drawn <= REFILL_AHEAD) {
        DrawRun(run, random);
    }

    Status status = Status::Ok;
    // One phase of one minimum distance: a grid sized for it, holding every
    // sample so far, serves the searches until one of them fails. (The grid
    // is made afresh for each phase; its mask keeps its memory.)
    typename SurfaceRun<UPPER>::Grid grid;
    while (run.size < run.count) {
        if (!ResetShapeGrid(grid, rules, run.minDistance, run.count)) {
            status = Status::OutOfMemory;
            break;
        }
        if (!InsertAll(grid, run.samples, run.size)) {
            status = Status::OutOfMemory;
            break;
        }
        // The candidates drawn ahead were placed in the last phase's grid.
        for (unsigned n = run.next; n != run.drawn; ++n) {
            FileInMask<UPPER>(run.ring[n % RING], grid);
        }
        SearchEnd end = SearchEnd::Paused;
        while ((end = SearchUntilShrink(run, grid)) == SearchEnd::Paused && run.size < run.count) {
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
