// The search loop of the shapes, in the order a candidate meets it:
//   GenerateShaped       draws the first candidates ahead, runs one phase per
//                        minimum distance in a fresh ShapeGrid (the 3-D box:
//                        BoxBucketIndex, index/box_bucket_index.h)
//   SearchUntilShrink    one candidate at a time: draw ahead (the rules' Draw),
//                        Prefetch, PrefetchRest, test (ShapeGrid::Conflicts), Insert
//   SearchInBatches      grids with a coverage mask (the 2-D box whose
//                        longer extent is over MAX_BOX_RATIO times the
//                        shorter; the others go through the square's
//                        loop, GenerateSamples): BATCH
//                        candidates at a time, as the cube's 2-D loop
//                        (sampling/sampler.cpp): DrawBatch (draw, Locate,
//                        Prefetch), ClassifyBatch (Covers, PrefetchRest), then a
//                        test only for the candidates the mask did not settle
#include "sampling/shaped_sampler.h"

#include <algorithm>
#include <bit>

#include "common/array_memory.h"
#include "sampling/index/box_bucket_index.h"
#include "sampling/index/box_grid_index.h"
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

// Grids with a coverage mask go through the candidates BATCH at a time, three
// batches ahead of the tests (see SearchInBatches).
constexpr unsigned BATCH = 16;
constexpr unsigned BATCHES_AHEAD = 3;
static_assert(RING % BATCH == 0 && RING / BATCH >= BATCHES_AHEAD && BATCHES_AHEAD >= 2 && BATCH <= 32);

// The index of each shape's phases: the 3-D box files its candidates by their
// draws in a bucket grid of their own (BoxBucketIndex); every other shape
// that comes here has a ShapeGrid.
template <typename Rules>
struct GridFor {
    using Type = ShapeGrid<Rules>;
};

template <>
struct GridFor<BoxRules<3>> {
    using Type = BoxBucketIndex;
};

template <typename Rules>
using GridOf = typename GridFor<Rules>::Type;

template <typename Rules>
constexpr bool IN_BATCHES = GridOf<Rules>::COVERED;

template <typename Rules>
constexpr unsigned FIRST_DRAWS = IN_BATCHES<Rules> ? BATCHES_AHEAD * BATCH : LOOKAHEAD;

// Shapes whose coordinates are each a function of one draw (the box) draw
// candidates as draws, and look up their coordinates (ShapedRun::coordinates)
// and their places in the grid (ShapeGrid::LocateDrawsInto).
template <typename Rules>
constexpr bool BY_DRAWS = GridOf<Rules>::AXIS_TABLES;

// Grids whose place of a candidate is its draws (the 3-D box's), and which
// test it by them alone: the candidate's coordinates are looked up only once
// it is accepted (the table of coordinates is larger than the processor's
// nearest caches, and most candidates are rejected), and its place does not
// change from one phase's grid to the next.
template <typename Rules>
constexpr bool PLACED_BY_DRAWS = requires { GridOf<Rules>::PLACE_IS_DRAWS; };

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
    Sample ring[RING] = {};  // the candidates (PLACED_BY_DRAWS: unused, see places)
    typename GridOf<Rules>::Place places[RING] = {};  // where the grid files each (see Locate)
    uint32_t stateAfter[RING] = {};  // the random source's state after drawing each
    // In batches: bit n % RING is set for a classified candidate n that the
    // grid's coverage did not settle (see ClassifyBatch).
    uint64_t unsettled = 0;
    // BY_DRAWS: the coordinate of each draw along each axis, LATTICE_SIZE
    // per axis, as the rules' Draw makes it.
    MemoryArray<float> coordinates = {};
};

enum class SearchEnd { Paused, Shrunk, OutOfMemory };

template <typename Rules>
void DrawAhead(ShapedRun<Rules>& run, RandomSource& random)
{
    const unsigned slot = run.drawn % RING;
    if constexpr (PLACED_BY_DRAWS<Rules>) {
        run.places[slot] = run.rules.DrawDraws(random);
    } else {
        run.ring[slot] = run.rules.Draw(random);
    }
    run.stateAfter[slot] = random.state;
    ++run.drawn;
}

// BY_DRAWS: the sample of some draws, as the rules' Draw makes it.
template <typename Rules, typename Draws>
typename Rules::Sample SampleOfDraws(const ShapedRun<Rules>& run, const Draws& draws)
{
    typename Rules::Sample sample{};
    sample.x = run.coordinates[static_cast<std::size_t>(draws.index[0])];
    sample.y = run.coordinates[LATTICE_SIZE + static_cast<std::size_t>(draws.index[1])];
    if constexpr (Rules::Dim == 3) {
        sample.z = run.coordinates[2 * LATTICE_SIZE + static_cast<std::size_t>(draws.index[2])];
    }
    return sample;
}

// The candidate in a slot of the ring.
template <typename Rules>
typename Rules::Sample CandidateAt(const ShapedRun<Rules>& run, unsigned slot)
{
    if constexpr (PLACED_BY_DRAWS<Rules>) {
        return SampleOfDraws(run, run.places[slot]);
    } else {
        return run.ring[slot];
    }
}

template <typename Rules>
SearchEnd SearchUntilShrink(ShapedRun<Rules>& run, GridOf<Rules>& grid)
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
            const unsigned ahead = run.drawn % RING;
            DrawAndLocate(run, grid, random);
            grid.Prefetch(run.places[ahead]);
            grid.PrefetchRest(run.places[(run.next + LOOKAHEAD / 2) % RING]);
            ++run.next;
            if (attempts >= MAX_ATTEMPTS) {
                // The last candidate of a search is discarded whether it is
                // free or not, so it need not be tested.
                run.minDistance = ShrinkMinDistance(run.minDistance);
                return leave(SearchEnd::Shrunk);
            }
            if (!grid.Covers(run.places[slot]) && !grid.Conflicts(run.ring[slot], run.places[slot])) {
                const Sample candidate = CandidateAt(run, slot);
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

// Draws the next candidate into its slot of the ring and locates it in the grid.
template <typename Rules>
void DrawAndLocate(ShapedRun<Rules>& run, const GridOf<Rules>& grid, RandomSource& random)
{
    const unsigned slot = run.drawn % RING;
    if constexpr (BY_DRAWS<Rules>) {
        const auto draws = run.rules.DrawDraws(random);
        if constexpr (!PLACED_BY_DRAWS<Rules>) {
            run.ring[slot] = SampleOfDraws(run, draws);
        }
        grid.LocateDrawsInto(draws, run.places[slot]);
    } else {
        run.ring[slot] = run.rules.Draw(random);
        grid.LocateInto(run.ring[slot], run.places[slot]);
    }
    run.stateAfter[slot] = random.state;
    ++run.drawn;
}

// Draws the candidates of the batch that starts at candidate `first` into the
// ring, locates them and prefetches what their tests read first.
template <typename Rules>
void DrawBatch(ShapedRun<Rules>& run, const GridOf<Rules>& grid, RandomSource& random, unsigned first)
{
    run.drawn = first;
    for (unsigned n = first; n != first + BATCH; ++n) {
        DrawAndLocate(run, grid, random);
        grid.Prefetch(run.places[n % RING]);
    }
}

// Asks the grid which candidates of the batch that starts at `first` its mask
// settles (Covers: they conflict), without a branch on the answer; the rest
// are marked unsettled and what their tests will read is fetched. A candidate
// settled now stays settled for as long as the grid lives.
template <typename Rules>
void ClassifyBatch(ShapedRun<Rules>& run, const GridOf<Rules>& grid, unsigned first)
{
    uint64_t unsettled = 0;
    for (unsigned i = 0; i < BATCH; ++i) {
        unsettled |= uint64_t{!grid.Covers(run.places[(first + i) % RING])} << i;
    }
    const unsigned shift = first % RING;
    run.unsettled = (run.unsettled & ~(((uint64_t{1} << BATCH) - 1) << shift)) | unsettled << shift;
    for (; unsettled != 0; unsettled &= unsettled - 1) {
        grid.PrefetchRest(run.places[(first + static_cast<unsigned>(std::countr_zero(unsettled))) % RING]);
    }
}

// The search loop of grids with a coverage mask, which settles most
// candidates: while batch b is tested, batch b + 1 is classified and batch
// b + 2 drawn, located and prefetched. A test goes from one unsettled
// candidate straight to the next; the settled ones in between are rejected,
// one attempt each, with no branch of their own. Searches end, pause and
// shrink at exactly the candidates where SearchUntilShrink would.
template <typename Rules>
SearchEnd SearchInBatches(ShapedRun<Rules>& run, GridOf<Rules>& grid)
{
    RandomSource random = run.random;
    const auto leave = [&](SearchEnd end) {
        run.random = random;
        return end;
    };
    if (run.size >= run.pauseAt) {
        return leave(SearchEnd::Paused);
    }
    int32_t taken = 0;  // candidates taken by the current search
    while (true) {
        const unsigned first = run.next / BATCH * BATCH;
        const unsigned end = first + BATCH;
        if (run.drawn == first + (BATCHES_AHEAD - 1) * BATCH) {
            // The batch before this one is done: move the others on.
            ClassifyBatch(run, grid, first + BATCH);
            DrawBatch(run, grid, random, first + (BATCHES_AHEAD - 1) * BATCH);
            run.drawn = first + BATCHES_AHEAD * BATCH;
        }
        auto unsettled = static_cast<uint32_t>(run.unsettled >> (first % RING)) & ((uint32_t{1} << BATCH) - 1);
        unsettled &= ~uint32_t{0} << (run.next - first);
        while (true) {
            const unsigned candidate =
                unsettled != 0 ? first + static_cast<unsigned>(std::countr_zero(unsettled)) : end;
            // The settled candidates before it: rejected, one attempt each.
            const auto settled = static_cast<int32_t>(candidate - run.next);
            if (taken + settled >= MAX_ATTEMPTS) {
                run.next += static_cast<unsigned>(MAX_ATTEMPTS - taken);
                run.minDistance = ShrinkMinDistance(run.minDistance);
                return leave(SearchEnd::Shrunk);
            }
            taken += settled;
            run.next = candidate;
            if (candidate == end) {
                break;
            }
            unsettled &= unsettled - 1;
            ++run.next;
            if (++taken >= MAX_ATTEMPTS) {
                run.minDistance = ShrinkMinDistance(run.minDistance);
                return leave(SearchEnd::Shrunk);
            }
            const unsigned slot = candidate % RING;
            if (!grid.Conflicts(run.ring[slot], run.places[slot])) {
                if (!grid.Insert(run.ring[slot])) {
                    return leave(SearchEnd::OutOfMemory);
                }
                if (run.acceptedAt != nullptr) {
                    run.acceptedAt[run.size] = run.minDistance;
                }
                run.samples[run.size] = run.ring[slot];
                ++run.size;
                taken = 0;
                if (run.size >= run.pauseAt) {
                    return leave(SearchEnd::Paused);
                }
            }
        }
    }
}

// Sizes a phase's grid for the run's minimum distance and count, and fills
// it with the samples so far.
template <typename Rules>
bool RefillGrid(GridOf<Rules>& grid, const ShapedRun<Rules>& run)
{
    if constexpr (std::is_same_v<GridOf<Rules>, BoxBucketIndex>) {
        return ResetBoxBucketIndex(grid, run.rules, run.minDistance, run.count, run.coordinates.get()) &&
               InsertAll(grid, run.samples, run.size);
    } else {
        return RefillShapeGrid(grid, run.rules, run.minDistance, run.count, run.samples, run.size);
    }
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
    if constexpr (BY_DRAWS<Rules>) {
        run.coordinates = AllocateArray<float>(static_cast<std::size_t>(Rules::Dim) * LATTICE_SIZE);
        if (run.coordinates == nullptr) {
            return Status::OutOfMemory;
        }
        for (int axis = 0; axis < Rules::Dim; ++axis) {
            for (int32_t draw = 0; draw < LATTICE_SIZE; ++draw) {
                run.coordinates[static_cast<std::size_t>(axis) * LATTICE_SIZE + static_cast<std::size_t>(draw)] =
                    rules.Scaled(draw, axis);
            }
        }
    }
    ReportProgress(run);
    while (run.drawn < FIRST_DRAWS<Rules>) {
        DrawAhead(run, random);
    }

    Status status = Status::Ok;
    while (run.size < run.count) {
        // One phase of one minimum distance: a grid sized for it, holding
        // every sample so far, serves the searches until one of them fails.
        GridOf<Rules> grid;
        if (!RefillGrid(grid, run)) {
            status = Status::OutOfMemory;
            break;
        }
        // The candidates drawn ahead were located in the last phase's grid.
        for (unsigned n = run.next; n != run.drawn; ++n) {
            if constexpr (!PLACED_BY_DRAWS<Rules>) {
                run.places[n % RING] = grid.Locate(run.ring[n % RING]);
            }
            grid.Prefetch(run.places[n % RING]);
        }
        if constexpr (IN_BATCHES<Rules>) {
            // The batch under test and the next one are classified (the first
            // may be partly tested already; its tested candidates are not
            // looked at).
            const unsigned first = run.next / BATCH * BATCH;
            ClassifyBatch(run, grid, first);
            ClassifyBatch(run, grid, first + BATCH);
        }
        const auto search = [&] {
            if constexpr (IN_BATCHES<Rules>) {
                return SearchInBatches(run, grid);
            } else {
                return SearchUntilShrink(run, grid);
            }
        };
        SearchEnd end = SearchEnd::Paused;
        while ((end = search()) == SearchEnd::Paused && run.size < run.count) {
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
// (surface_sampler.cpp); a 2-D box whose longer extent is at most
// MAX_BOX_RATIO times its shorter one goes through the square's loop over its
// own lattice (BoxGridIndex), every other box through its bucket grid.
template <typename Sample>
Status GenerateWithShape(RandomSource& random, std::span<Sample> out, const GenerateOptions& options)
{
    switch (options.shape.kind) {
    case ShapeKind::Disc:
    case ShapeKind::Ball:
        return GenerateSamples(random, out, options);
    case ShapeKind::Periodic:
        return GenerateSamples(random, out, options);
    case ShapeKind::Box:
        // A 2-D box whose longer extent is at most MAX_BOX_RATIO times its
        // shorter one: the square's grid over its lattice (BoxGridIndex).
        if constexpr (std::is_same_v<Sample, Point2>) {
            double steps[2] = {1.0, 1.0};
            if (BoxLatticeSteps(options.shape.extent, steps)) {
                return GenerateSamples(random, out, options);
            }
        }
        break;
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

Status GenerateBoxByBuckets(RandomSource& random, std::span<Point2> out, const GenerateOptions& options)
{
    const BoxRules<2> rules{{}, {options.shape.extent[0], options.shape.extent[1], 1.0f}};
    return GenerateShaped(rules, random, out, options);
}

}  // namespace quorvell
