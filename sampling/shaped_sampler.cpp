// The search loop of the shapes, in the order a candidate meets it:
//   GenerateShaped       draws the first candidates ahead, runs one phase per
//                        minimum distance in a fresh ShapeGrid
//   SearchUntilShrink    one candidate at a time: draw ahead (the rules' Draw),
//                        Prefetch, PrefetchRest, test (ShapeGrid::Conflicts), Insert
#include "sampling/shaped_sampler.h"

#include <algorithm>

#include "common/array_memory.h"
#include "sampling/index/shape_grid.h"
#include "sampling/lattice.h"
#include "sampling/sampler.h"
#include "sampling/shape.h"
#include "sampling/surface_sampler.h"

namespace quorvell {
namespace {

// Candidates are drawn this far ahead of their test, so that the buckets they
// will read can be fetched meanwhile (the draws do not depend on which
// candidates are accepted); RING is a power of two above it.
constexpr unsigned LOOKAHEAD = 32;
constexpr unsigned RING = 64;

template <typename Rules>
struct ShapedRun {
    using Sample = typename Rules::Sample;

    Rules rules;
    RandomSource& random;
    Sample* samples;  // room for `count`
    int32_t count;
    float* acceptedAt;  // null, or room for `count`
    const std::function<bool(std::size_t)>* progress;  // null when nobody asks
    float minDistance;
    int32_t size = 0;
    int32_t pauseAt = 0;
    unsigned next = 0;   // candidates taken for testing so far
    unsigned drawn = 0;  // candidates drawn so far
    Sample ring[RING] = {};
    typename ShapeGrid<Rules>::Place places[RING] = {};  // where the grid files each (see Locate)
    uint32_t stateAfter[RING] = {};  // the random source's state after drawing each
};

enum class SearchEnd { Paused, Shrunk, OutOfMemory };

template <typename Rules>
void DrawAhead(ShapedRun<Rules>& run, RandomSource& random)
{
    const unsigned slot = run.drawn % RING;
    run.ring[slot] = run.rules.Draw(random);
    run.stateAfter[slot] = random.state;
    ++run.drawn;
}

template <typename Rules>
SearchEnd SearchUntilShrink(ShapedRun<Rules>& run, ShapeGrid<Rules>& grid)
{
    using Sample = typename Rules::Sample;
    RandomSource random = run.random;
    const auto leave = [&](SearchEnd end) {
        run.random = random;
        return end;
    };
    while (run.size < run.pauseAt) {
        for (int32_t attempts = 1;; ++attempts) {
            // Never the slot drawn into below: that is LOOKAHEAD further on.
            const unsigned slot = run.next % RING;
            const Sample candidate = run.ring[slot];
            const unsigned ahead = run.drawn % RING;
            DrawAhead(run, random);
            run.places[ahead] = grid.Locate(run.ring[ahead]);
            grid.Prefetch(run.places[ahead]);
            grid.PrefetchRest(run.places[(run.next + LOOKAHEAD / 2) % RING]);
            ++run.next;
            if (attempts >= MAX_ATTEMPTS) {
                // The last candidate of a search is discarded whether it is
                // free or not, so it need not be tested.
                run.minDistance = ShrinkMinDistance(run.minDistance);
                return leave(SearchEnd::Shrunk);
            }
            if (!grid.Covers(run.places[slot]) && !grid.Conflicts(candidate, run.places[slot])) {
                if (!grid.Insert(candidate)) {
                    return leave(SearchEnd::OutOfMemory);
                }
                if (run.acceptedAt != nullptr) {
                    run.acceptedAt[run.size] = run.minDistance;
                }
                run.samples[run.size] = candidate;
                ++run.size;
                break;
            }
        }
    }
    return leave(SearchEnd::Paused);
}

// As the cube's run: tells the callback how far the run has come every
// PROGRESS_INTERVAL samples and sets where the search pauses next; false when
// the callback asks to stop.
template <typename Rules>
bool ReportProgress(ShapedRun<Rules>& run)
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

template <typename Rules>
Status GenerateShaped(const Rules& rules, RandomSource& random, std::span<typename Rules::Sample> out,
                      const GenerateOptions& options)
{
    if (out.empty()) {
        return Status::Ok;
    }
    ShapedRun<Rules> run{rules,
                         random,
                         out.data(),
                         static_cast<int32_t>(out.size()),
                         options.acceptedAt.empty() ? nullptr : options.acceptedAt.data(),
                         options.progress ? &options.progress : nullptr,
                         rules.StartDistance()};
    const uint32_t startState = random.state;
    ReportProgress(run);
    while (run.drawn < LOOKAHEAD) {
        DrawAhead(run, random);
    }

    Status status = Status::Ok;
    while (run.size < run.count) {
        // One phase of one minimum distance: a grid sized for it, holding
        // every sample so far, serves the searches until one of them fails.
        ShapeGrid<Rules> grid;
        if (!ResetShapeGrid(grid, rules, run.minDistance, run.count)) {
            status = Status::OutOfMemory;
            break;
        }
        if (!InsertAll(grid, run.samples, run.size)) {
            status = Status::OutOfMemory;
            break;
        }
        // The candidates drawn ahead were located in the last phase's grid.
        for (unsigned n = run.next; n != run.drawn; ++n) {
            run.places[n % RING] = grid.Locate(run.ring[n % RING]);
            grid.Prefetch(run.places[n % RING]);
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
    random.state = run.next == 0 ? startState : run.stateAfter[(run.next - 1) % RING];
    return status;
}

// The cosine-weighted hemisphere: the disc's set, lifted.
Status GenerateLifted(RandomSource& random, std::span<Point3> out, const GenerateOptions& options)
{
    MemoryArray<Point2> disc = AllocateArray<Point2>(out.size());
    if (disc == nullptr) {
        return Status::OutOfMemory;
    }
    GenerateOptions discOptions = options;
    discOptions.shape = Shape{ShapeKind::Disc};
    std::size_t reported = 0;
    if (options.progress) {
        discOptions.progress = [&](std::size_t done) {
            reported = done;
            return options.progress(done);
        };
    }
    const Status status = GenerateSamples(random, std::span(disc.get(), out.size()), discOptions);
    // A run out of memory leaves a prefix of unknown length: none is lifted.
    const std::size_t valid = status == Status::Ok ? out.size() : status == Status::Stopped ? reported : 0;
    for (std::size_t i = 0; i < valid; ++i) {
        out[i] = LiftedOdd(2 * SignedLatticeIndex(disc[i].x) - LATTICE_MAX, 2 * SignedLatticeIndex(disc[i].y) - LATTICE_MAX);
    }
    return status;
}

// The disc, the ball and the periodic shape keep the cube's lattice points,
// and so its indexes (GenerateSamples, with the points placed by
// SignedLatticeScale or PeriodicLatticeScale); the cosine-weighted hemisphere
// lifts the disc's set; the sphere and the hemisphere have their own loop
// (surface_sampler.cpp); the box goes through its bucket grid.
template <typename Sample>
Status GenerateWithShape(RandomSource& random, std::span<Sample> out, const GenerateOptions& options)
{
    switch (options.shape.kind) {
    case ShapeKind::Disc:
    case ShapeKind::Ball:
        return GenerateSamples(random, out, options);
    case ShapeKind::Periodic:
        return GenerateSamples(random, out, options);
    case ShapeKind::CosineHemisphere:
        if constexpr (std::is_same_v<Sample, Point3>) {
            return GenerateLifted(random, out, options);
        }
        return Status::ShapeMismatch;
    case ShapeKind::Sphere:
    case ShapeKind::Hemisphere:
        if constexpr (std::is_same_v<Sample, Point3>) {
            return GenerateSurfaceSamples(random, out, options);
        }
        return Status::ShapeMismatch;
    default:
        break;
    }
    return WithShapeRules<sizeof(Sample) / sizeof(float)>(
        options.shape, [&](const auto& rules) -> Status {
            using Rules = std::remove_cvref_t<decltype(rules)>;
            if constexpr (std::is_same_v<typename Rules::Sample, Sample> && !Rules::LATTICE &&
                          !requires { Rules::SURFACE; }) {
                return GenerateShaped(rules, random, out, options);
            } else {
                return Status::ShapeMismatch;
            }
        });
}

}  // namespace

Status GenerateShapedSamples(RandomSource& random, std::span<float> out, const GenerateOptions& options)
{
    return GenerateWithShape(random, out, options);
}

Status GenerateShapedSamples(RandomSource& random, std::span<Point2> out, const GenerateOptions& options)
{
    return GenerateWithShape(random, out, options);
}

Status GenerateShapedSamples(RandomSource& random, std::span<Point3> out, const GenerateOptions& options)
{
    return GenerateWithShape(random, out, options);
}

}  // namespace quorvell
