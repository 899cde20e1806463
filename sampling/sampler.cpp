// The hot path of generation, in the order a candidate meets it:
//   GenerateIndexed (this file)         draws the first candidates ahead, runs phases
//   RunPhase / RunIndexPhase            one phase per minimum distance: a fresh index,
//                                       2-D: filled in row order (GridIndex::InsertAll)
//   SearchPhase / SearchUntilShrink     the search loop: draw ahead, Locate, Prefetch,
//                                       PrefetchRest, test (Conflicts), Insert
//   SampleIndex, LocatingIndex (index/sample_index.h)  what the loop asks of an index
//   OccupancyIndex (index/lattice_occupancy.h)  1-D: nearest occupied value on each side
//   GridIndex (index/grid_index.h)      2-D: Locate gives the candidate's box in the
//                                       coverage mask once (BoxNumber), IsBoxCovered
//                                       (index/coverage_mask.h), then ConflictsInSpatialGrid
//                                       (index/spatial_grid.cpp), a row of cells at a time
//                                       in SSE2; Insert marks the mask by stamps (CoverAround)
//   BucketIndex (index/bucket_grid.h)   3-D: ConflictsInBucketGrid (index/bucket_grid.cpp),
//                                       the own bucket, then up to 7 more, 8 samples a
//                                       cache line tested together in SSE2
//   ConflictThreshold (conflict_threshold.cpp)  the exact test without its square root
#include "sampling/sampler.h"

#include <algorithm>

#include "sampling/index/bucket_grid.h"
#include "sampling/index/grid_index.h"
#include "sampling/index/lattice_occupancy.h"
#include "sampling/index/sample_index.h"
#include "sampling/lattice.h"

namespace quorvell {
namespace {

// How many candidates are drawn ahead of the one being tested. The draws do
// not depend on which candidates are accepted, so the cells that upcoming
// candidates will read can be fetched from memory while earlier ones are
// tested: first what a test reads first (Prefetch, LOOKAHEAD ahead), then,
// once that has arrived, the rest (PrefetchRest, LOOKAHEAD / 2 ahead).
// 32 keeps PrefetchRest 16 candidates ahead, where the grid was fetched
// before there were two steps; at 10^7 points in 2-D it gains a little over 16.
constexpr unsigned LOOKAHEAD = 32;
constexpr unsigned RING = 64;  // a power of two above LOOKAHEAD

// One dimension's index is 4 KiB, always in the first-level cache: there is
// nothing to fetch, so its candidates are drawn as they are tested, and the
// random source then stands after the last candidate used.
template <int Dim>
constexpr bool DRAWS_AHEAD = Dim > 1;

template <int Dim>
struct UpcomingCandidate {
    LatticePoint<Dim> point;
    uint32_t place;  // where a LocatingIndex files it (see RunIndexPhase)
};

template <typename Sample>
constexpr int DIMENSION_OF = sizeof(Sample) / sizeof(float);

// One generation: the list, the minimum distance and the candidates drawn ahead.
template <typename Sample>
struct Generation {
    static constexpr int Dim = DIMENSION_OF<Sample>;

    RandomSource& random;
    Sample* samples;  // room for `count`
    int32_t count;
    float* acceptedAt;  // null, or room for `count`
    const std::function<bool(std::size_t)>* progress;  // null when nobody asks
    int32_t size = 0;  // samples accepted so far
    int32_t pauseAt = 0;  // the search loop returns when `size` reaches this
    const float* coordinates = LatticeCoordinates();
    float minDistance = INITIAL_MIN_DISTANCE;
    UpcomingCandidate<Dim> ring[RING] = {};
    unsigned next = 0;  // candidates drawn for testing so far; the ring slot of the next is next % RING
};

// Coordinates are drawn in the order x, y, z.
template <int Dim>
UpcomingCandidate<Dim> DrawCandidate(RandomSource& random)
{
    UpcomingCandidate<Dim> candidate{};
    for (int axis = 0; axis < Dim; ++axis) {
        candidate.point.index[axis] = random.Next();
    }
    return candidate;
}

enum class SearchEnd { Paused, Shrunk, OutOfMemory };

// Runs searches until the list reaches `pauseAt` (Paused), a search reaches
// its last attempt (Shrunk: the minimum distance has then shrunk) or the
// index cannot grow (OutOfMemory).
template <typename Sample, SampleIndex<Generation<Sample>::Dim> Index>
SearchEnd SearchUntilShrink(Generation<Sample>& run, Index& index)
{
    constexpr int Dim = Generation<Sample>::Dim;
    // The loop works on local copies of the draw position and the random
    // state, kept in registers, and stores them back when it returns.
    unsigned next = run.next;
    RandomSource random = run.random;
    const auto leave = [&](SearchEnd end) {
        run.next = next;
        run.random = random;
        return end;
    };
    while (run.size < run.pauseAt) {
        for (int32_t attempts = 1;; ++attempts) {
            const UpcomingCandidate<Dim>* candidate = nullptr;
            UpcomingCandidate<Dim> drawn;
            if constexpr (DRAWS_AHEAD<Dim>) {
                // Never the slot drawn into below: that is LOOKAHEAD further on.
                candidate = &run.ring[next % RING];
                UpcomingCandidate<Dim>& ahead = run.ring[(next + LOOKAHEAD) % RING];
                ahead = DrawCandidate<Dim>(random);
                const UpcomingCandidate<Dim>& sooner = run.ring[(next + LOOKAHEAD / 2) % RING];
                if constexpr (LocatingIndex<Index, Dim>) {
                    ahead.place = index.Locate(ahead.point);
                    index.Prefetch(ahead.point, ahead.place);
                    index.PrefetchRest(sooner.point, sooner.place);
                } else {
                    index.Prefetch(ahead.point);
                    index.PrefetchRest(sooner.point);
                }
            } else {
                drawn = DrawCandidate<Dim>(random);
                candidate = &drawn;
            }
            ++next;

            if (attempts >= MAX_ATTEMPTS) {
                // The last candidate of a search is discarded whether it is
                // free or not, so it need not be tested.
                run.minDistance = ShrinkMinDistance(run.minDistance);
                return leave(SearchEnd::Shrunk);
            }
            bool conflicts = false;
            if constexpr (LocatingIndex<Index, Dim>) {
                conflicts = index.Conflicts(candidate->point, candidate->place);
            } else {
                conflicts = index.Conflicts(candidate->point);
            }
            if (!conflicts) {
                if (!index.Insert(candidate->point)) {
                    return leave(SearchEnd::OutOfMemory);
                }
                if (run.acceptedAt != nullptr) {
                    run.acceptedAt[run.size] = run.minDistance;
                }
                run.samples[run.size] = ToSample(candidate->point, run.coordinates);
                ++run.size;
                break;
            }
        }
    }
    return leave(SearchEnd::Paused);
}

enum class PhaseEnd { ListFull, Shrunk, OutOfMemory, Stopped };

// Tells the progress callback how far the run has come, every
// PROGRESS_INTERVAL samples, and sets where the search loop pauses next.
// False when the callback asks to stop.
template <typename Sample>
bool ReportProgress(Generation<Sample>& run)
{
    if (run.progress == nullptr) {
        run.pauseAt = run.count;
        return true;
    }
    if (run.size > 0 && !(*run.progress)(static_cast<std::size_t>(run.size))) {
        return false;
    }
    run.pauseAt = static_cast<int32_t>(
        std::min<int64_t>(run.count, int64_t{run.size} + static_cast<int64_t>(PROGRESS_INTERVAL)));
    return true;
}

// The searches of one minimum distance, pausing to report progress.
template <typename Sample, typename Index>
PhaseEnd SearchPhase(Generation<Sample>& run, Index& index)
{
    while (true) {
        switch (SearchUntilShrink(run, index)) {
        case SearchEnd::Shrunk:
            return PhaseEnd::Shrunk;
        case SearchEnd::OutOfMemory:
            return PhaseEnd::OutOfMemory;
        case SearchEnd::Paused:
            break;
        }
        if (run.size >= run.count) {
            return PhaseEnd::ListFull;
        }
        if (!ReportProgress(run)) {
            return PhaseEnd::Stopped;
        }
    }
}

// One phase of one minimum distance: an index sized for it, holding every
// sample accepted so far, serves the searches until one of them fails.
template <typename Sample, typename Index>
PhaseEnd RunIndexPhase(Generation<Sample>& run, const GridGeometry& geometry)
{
    Index index;
    if (!index.Reset(geometry)) {
        return PhaseEnd::OutOfMemory;
    }
    if constexpr (requires { index.InsertAll(run.samples, run.size); }) {
        if (!index.InsertAll(run.samples, run.size)) {
            return PhaseEnd::OutOfMemory;
        }
    } else {
        for (int32_t i = 0; i < run.size; ++i) {
            if (!index.Insert(ToLatticePoint(run.samples[i]))) {
                return PhaseEnd::OutOfMemory;
            }
        }
    }
    // The upcoming candidates were located in, and prefetched from, the
    // index of the last phase.
    constexpr int Dim = Generation<Sample>::Dim;
    for (unsigned i = 0; i < LOOKAHEAD; ++i) {
        UpcomingCandidate<Dim>& upcoming = run.ring[(run.next + i) % RING];
        if constexpr (LocatingIndex<Index, Dim>) {
            upcoming.place = index.Locate(upcoming.point);
            index.Prefetch(upcoming.point, upcoming.place);
        } else {
            index.Prefetch(upcoming.point);
        }
    }
    for (unsigned i = 0; i < LOOKAHEAD / 2; ++i) {
        const UpcomingCandidate<Dim>& upcoming = run.ring[(run.next + i) % RING];
        if constexpr (LocatingIndex<Index, Dim>) {
            index.PrefetchRest(upcoming.point, upcoming.place);
        } else {
            index.PrefetchRest(upcoming.point);
        }
    }
    return SearchPhase(run, index);
}

// Three dimensions: the bucket grid. Two: the grid with the narrowest cell
// type that holds the geometry's packed offsets.
template <typename Sample>
PhaseEnd RunPhase(Generation<Sample>& run)
{
    constexpr int Dim = Generation<Sample>::Dim;
    const GridGeometry geometry = ComputeGridGeometry(Dim, run.minDistance);
    if constexpr (Dim == 3) {
        return RunIndexPhase<Sample, BucketIndex>(run, geometry);
    } else {
        if (CellFits<Dim, uint16_t>(geometry)) {
            return RunIndexPhase<Sample, GridIndex<Dim, uint16_t>>(run, geometry);
        }
        // 2 * 15 offset bits always fit 32.
        return RunIndexPhase<Sample, GridIndex<Dim, uint32_t>>(run, geometry);
    }
}

template <typename Sample>
Status GenerateIndexed(RandomSource& random, std::span<Sample> out, const GenerateOptions& options)
{
    if (out.empty()) {
        return Status::Ok;
    }
    Generation<Sample> run{random, out.data(), static_cast<int32_t>(out.size()),
                           options.acceptedAt.empty() ? nullptr : options.acceptedAt.data(),
                           options.progress ? &options.progress : nullptr};
    ReportProgress(run);
    if constexpr (DRAWS_AHEAD<Generation<Sample>::Dim>) {
        for (unsigned i = 0; i < LOOKAHEAD; ++i) {
            run.ring[i] = DrawCandidate<Generation<Sample>::Dim>(random);
        }
    }

    PhaseEnd end = PhaseEnd::Shrunk;
    if constexpr (Generation<Sample>::Dim == 1) {
        OccupancyIndex index{{}, run.minDistance};
        while (end == PhaseEnd::Shrunk) {
            end = SearchPhase(run, index);
        }
    } else {
        while (end == PhaseEnd::Shrunk) {
            end = RunPhase(run);
        }
    }
    // The LOOKAHEAD candidates drawn ahead were never used: leave the source
    // where the last used candidate left it.
    if constexpr (DRAWS_AHEAD<Generation<Sample>::Dim>) {
        for (unsigned draw = 0; draw < LOOKAHEAD * Generation<Sample>::Dim; ++draw) {
            random.Back();
        }
    }
    switch (end) {
    case PhaseEnd::OutOfMemory:
        return Status::OutOfMemory;
    case PhaseEnd::Stopped:
        return Status::Stopped;
    default:
        return Status::Ok;
    }
}

}  // namespace

Status GenerateSamples(RandomSource& random, std::span<float> out, const GenerateOptions& options)
{
    return GenerateIndexed(random, out, options);
}

Status GenerateSamples(RandomSource& random, std::span<Point2> out, const GenerateOptions& options)
{
    return GenerateIndexed(random, out, options);
}

Status GenerateSamples(RandomSource& random, std::span<Point3> out, const GenerateOptions& options)
{
    return GenerateIndexed(random, out, options);
}

}  // namespace quorvell
