// The search loop of the sphere and the hemisphere. Most of their candidates
// late in a phase lie where the coverage mask (index/face_mask.h) already
// settles them, and such a candidate never needs its division by its length
// nor its buckets: each candidate passes three stages on its way to its test,
// each some candidates ahead of it, so that what the next stage reads has
// arrived from memory by then:
//   DrawAhead      (AHEAD ahead)      the draw before its division (the rules'
//                                     DrawOdd), its box of the mask (FaceBoxOf),
//                                     the box's word fetched
//   LocateAhead    (AHEAD / 3 * 2)    unless covered: divided (Direction), its
//                                     buckets located (ShapeGrid::LocateBuckets),
//                                     the columns fetched (ShapeGrid::Prefetch)
//   PrefetchRest   (AHEAD / 3)        unless covered: the buckets fetched
//   the test                          Covers, else Conflicts, then Insert
#include "sampling/surface_sampler.h"

#include <algorithm>

#include "sampling/index/shape_grid.h"
#include "sampling/sampler.h"
#include "sampling/shape.h"

namespace quorvell {
namespace {

constexpr unsigned AHEAD = 48;
constexpr unsigned LOCATE_AHEAD = 32;
constexpr unsigned REST_AHEAD = 16;
constexpr unsigned RING = 64;  // a power of two above AHEAD
static_assert(RING > AHEAD && AHEAD > LOCATE_AHEAD && LOCATE_AHEAD > REST_AHEAD);

template <bool UPPER>
struct SurfaceRun {
    using Rules = SphereRules<UPPER>;
    using Grid = ShapeGrid<Rules>;

    // A candidate drawn ahead. Its point and buckets are worked out once it
    // is found uncovered (located).
    struct Upcoming {
        typename Rules::OddVector draw;
        uint32_t stateAfter;  // the random source's state after drawing it
        bool located;
        Point3 point;
        typename Grid::Place place;  // its box always; its buckets once located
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
    if (grid.prefetch) {
        PrefetchLine(FaceMaskWord(grid.faceMask, upcoming.place.box));
    }
}

template <bool UPPER>
void Locate(typename SurfaceRun<UPPER>::Upcoming& upcoming, const typename SurfaceRun<UPPER>::Grid& grid)
{
    upcoming.point = SphereRules<UPPER>::Direction(upcoming.draw);
    grid.LocateBuckets(upcoming.point, upcoming.place);
    upcoming.located = true;
}

template <bool UPPER>
void DrawAhead(SurfaceRun<UPPER>& run, RandomSource& random)
{
    auto& upcoming = run.ring[run.drawn % RING];
    upcoming.draw = run.rules.DrawOdd(random);
    upcoming.stateAfter = random.state;
    ++run.drawn;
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
            // The slots of the stages below are AHEAD, LOCATE_AHEAD and
            // REST_AHEAD further on: never this one.
            auto& candidate = run.ring[run.next % RING];
            auto& drawnNow = run.ring[run.drawn % RING];
            DrawAhead(run, random);
            FileInMask<UPPER>(drawnNow, grid);
            auto& locating = run.ring[(run.next + LOCATE_AHEAD) % RING];
            if (!locating.located && !grid.Covers(locating.place)) {
                Locate<UPPER>(locating, grid);
                grid.Prefetch(locating.place);
            }
            const auto& resting = run.ring[(run.next + REST_AHEAD) % RING];
            if (resting.located) {
                grid.PrefetchRest(resting.place);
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
            if (!candidate.located) {
                Locate<UPPER>(candidate, grid);
            }
            if (!grid.Conflicts(candidate.point, candidate.place)) {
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
    while (run.drawn < AHEAD) {
        DrawAhead(run, random);
    }

    Status status = Status::Ok;
    while (run.size < run.count) {
        // One phase of one minimum distance: a grid sized for it, holding
        // every sample so far, serves the searches until one of them fails.
        typename SurfaceRun<UPPER>::Grid grid;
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
