// The hot path of generation, in the order a candidate meets it:
//   GenerateIndexed (this file)         draws the first candidates ahead, runs phases
//   RunPhase / RunIndexPhase            one phase per minimum distance: a fresh index,
//                                       2-D: filled in row order (GridIndex::InsertAll)
//   SearchPhase                         the searches of a phase, pausing for progress
//   SearchInBatches (2-D)               16 candidates at a time: DrawBatch (draw, Locate,
//                                       Prefetch), ClassifyBatch (Covers, PrefetchRest),
//                                       then a test (Conflicts) only for the candidates
//                                       that the coverage did not settle, Insert
//   SearchUntilShrink (1-D, 3-D)        one candidate at a time: draw ahead, Prefetch,
//                                       PrefetchRest, test (Conflicts), Insert
//   SampleIndex, LocatingIndex (index/sample_index.h)  what the loop asks of an index
//   OccupancyIndex (index/lattice_occupancy.h)  1-D: nearest occupied value on each side
//                                       (WrappedOccupancyIndex: the periodic line)
//   GridIndex (index/grid_index.h)      2-D: Locate gives the candidate's box in the
//                                       coverage mask once (BoxNumber), Covers: IsBoxCovered
//                                       (index/coverage_mask.h), then ConflictsInSpatialGrid
//                                       (index/spatial_grid.cpp), a row of cells at a time
//                                       in SSE2; Insert marks the mask by stamps (CoverAround);
//                                       a phase's rebuilt samples are marked once the grid
//                                       has rejected enough candidates (NoteRejection)
//   WrappedGridIndex, WrappedBucketIndex (index/wrapped_grid_index.h)  the periodic
//                                       square and cube: GridIndex or BucketIndex, and
//                                       candidates near an edge at their images
//   BoxGridIndex (index/box_grid_index.h)  the 2-D box whose longer extent is at
//                                       most 32 times its shorter one: GridIndex's
//                                       grid and mask over the box's lattice, in steps
//                                       of its shorter axis (longer along the other)
//   BucketIndex (index/bucket_grid.h)   3-D: ConflictsInBucketGrid (index/bucket_grid.cpp),
//                                       the own bucket, then up to 7 more, 8 samples a
//                                       cache line tested together in SSE2 (the ball:
//                                       RoundBucketIndex, only the rows' runs of buckets
//                                       that its candidates can read, 1.15 times as wide)
//   ConflictThreshold (conflict_threshold.cpp)  the exact test without its square root
#include "sampling/sampler.h"

#include <algorithm>
#include <bit>

#include "common/array_memory.h"
#include "sampling/index/box_grid_index.h"
#include "sampling/index/bucket_grid.h"
#include "sampling/index/grid_index.h"
#include "sampling/index/lattice_occupancy.h"
#include "sampling/index/sample_index.h"
#include "sampling/index/wrapped_grid_index.h"
#include "sampling/lattice.h"
#include "sampling/shape.h"

namespace quorvell {
namespace {

// How many candidates three dimensions draw ahead of the one being tested.
// The draws do not depend on which candidates are accepted, so the cells that
// upcoming candidates will read can be fetched from memory while earlier ones
// are tested: first what a test reads first (Prefetch, LOOKAHEAD ahead), then,
// once that has arrived, the rest (PrefetchRest, LOOKAHEAD / 2 ahead).
constexpr unsigned LOOKAHEAD = 32;
constexpr unsigned RING = 64;  // a power of two above LOOKAHEAD: the ring of candidates drawn ahead
// The round shapes draw this many candidates at once (DrawRun), when no more
// than LOOKAHEAD lie ahead of the one being tested.
constexpr unsigned ROUND_RUN = 16;
static_assert(LOOKAHEAD + ROUND_RUN < RING);

// Two dimensions go through the candidates BATCH at a time, three batches
// ahead of the tests (see SearchInBatches).
constexpr unsigned BATCH = 16;
constexpr unsigned BATCHES_AHEAD = 3;
static_assert(RING % BATCH == 0 && RING / BATCH >= BATCHES_AHEAD && BATCHES_AHEAD >= 2 && BATCH <= 32);

// One dimension's index is 4 KiB, always in the first-level cache: there is
// nothing to fetch, so its candidates are drawn as they are tested, and the
// random source then stands after the last candidate used.
template <int Dim>
constexpr bool DRAWS_AHEAD = Dim > 1;

template <int Dim>
constexpr bool IN_BATCHES = Dim == 2;

template <int Dim>
constexpr unsigned FIRST_DRAWS = IN_BATCHES<Dim> ? BATCHES_AHEAD * BATCH : DRAWS_AHEAD<Dim> ? LOOKAHEAD : 0;

// The candidates drawn ahead, candidate n in slot n % RING.
template <int Dim>
struct UpcomingCandidates {
    LatticePoint<Dim> points[RING];
    uint32_t places[RING];  // where a LocatingIndex files each (see RunIndexPhase)
    uint32_t states[RING];  // round shapes: the random source's state after drawing each
    // In batches: bit n % RING is set for a classified candidate n that the
    // index's coverage did not settle (see ClassifyBatch).
    uint64_t unsettled;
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
    // The round shapes (disc, ball) draw the cube's lattice points, keep
    // those inside (see DrawPoint) and place them by SignedLatticeScale.
    bool round = false;
    // The periodic shapes draw the cube's lattice points, place them by
    // PeriodicLatticeScale and look across the joins.
    bool periodic = false;
    // The 2-D box whose longer extent is at most MAX_BOX_RATIO times its
    // shorter one draws the cube's lattice points, places them by its own coordinates
    // along each axis and is served by the box's grid (BoxGridIndex); null
    // otherwise.
    const BoxLattice* box = nullptr;
    const float* coordinates = LatticeCoordinates();
    float minDistance = INITIAL_MIN_DISTANCE;
    UpcomingCandidates<Dim> ring = {};
    unsigned next = 0;   // candidates taken for testing so far
    unsigned drawn = 0;  // candidates drawn so far
};

// Coordinates are drawn in the order x, y, z. A round shape draws again,
// within the call, while the point's odd draws 2r - 32767 lie outside the
// unit disc or ball, as RoundRules::Draw (shape.h) does.
template <int Dim>
bool InsideRound(const LatticePoint<Dim>& point)
{
    int64_t squared = 0;
    for (int axis = 0; axis < Dim; ++axis) {
        const int64_t odd = 2 * point.index[axis] - LATTICE_MAX;
        squared += odd * odd;
    }
    return squared <= ODD_RADIUS_SQUARED;
}

template <int Dim>
LatticePoint<Dim> DrawPoint(RandomSource& random, bool round)
{
    while (true) {
        LatticePoint<Dim> point{};
        for (int axis = 0; axis < Dim; ++axis) {
            point.index[axis] = random.Next();
        }
        if (!round || InsideRound(point)) {
            return point;
        }
    }
}

// The lattice point of a sample of the list.
template <typename Sample>
LatticePoint<Generation<Sample>::Dim> LatticePointOf(const Generation<Sample>& run, const Sample& sample)
{
    LatticePoint<Generation<Sample>::Dim> point{};
    if constexpr (Generation<Sample>::Dim == 2) {
        if (run.box != nullptr) {
            point.index[0] = BoxDrawOf(*run.box, sample.x, 0);
            point.index[1] = BoxDrawOf(*run.box, sample.y, 1);
            return point;
        }
    }
    if (!run.round && !run.periodic) {
        return ToLatticePoint(sample);
    }
    for (int axis = 0; axis < Generation<Sample>::Dim; ++axis) {
        const float coordinate = Coordinate(sample, axis);
        point.index[axis] = run.round ? SignedLatticeIndex(coordinate) : PeriodicLatticeIndex(coordinate);
    }
    return point;
}

// Draws the next candidate into its slot of the ring.
template <typename Sample>
void DrawInto(Generation<Sample>& run, RandomSource& random, unsigned slot)
{
    run.ring.points[slot] = DrawPoint<Generation<Sample>::Dim>(random, run.round);
    if (run.round) {
        run.ring.states[slot] = random.state;
    }
}

// Draws candidates first .. first + count - 1 into the ring. A round shape
// keeps about 79% (disc) or 52% (ball) of its draws, a branch that the
// processor cannot foresee: here every draw is written to the slot of the
// next candidate, and the slot moves on only when the draw lies inside, so a
// draw outside is overwritten by the next one. The draws are taken
// ROUND_CHUNK candidates' worth at a time (RandomSource::NextStates), each
// state worked out from the chunk's first rather than from the one before it,
// so that they do not wait on each other; the draws of a chunk after the
// last candidate needed are left untaken. The candidates, and the states
// after them, are those that DrawInto gives one at a time.
constexpr int ROUND_CHUNK = 8;

template <typename Sample>
void DrawRun(Generation<Sample>& run, RandomSource& random, unsigned first, unsigned count)
{
    constexpr int Dim = Generation<Sample>::Dim;
    if (!run.round) {
        for (unsigned n = first; n != first + count; ++n) {
            DrawInto(run, random, n % RING);
        }
        return;
    }
    // The state is kept in a local: stored into the ring, which the compiler
    // cannot tell apart from the source's own state, it would be read back
    // from memory by every draw.
    RandomSource local = random;
    const unsigned end = first + count;
    unsigned n = first;
    while (true) {
        uint32_t states[ROUND_CHUNK * Dim];
        local.NextStates(states);
        for (int c = 0; c < ROUND_CHUNK; ++c) {
            LatticePoint<Dim> point;
            for (int axis = 0; axis < Dim; ++axis) {
                point.index[axis] = RandomSource::DrawOf(states[c * Dim + axis]);
            }
            const unsigned slot = n % RING;
            const uint32_t after = states[c * Dim + Dim - 1];
            run.ring.points[slot] = point;
            run.ring.states[slot] = after;
            n += InsideRound(point) ? 1u : 0u;
            if (n == end) {
                local.state = after;
                random = local;
                return;
            }
        }
    }
}

// Files an accepted candidate as the next sample of the list.
template <typename Sample>
void Accept(Generation<Sample>& run, const LatticePoint<Generation<Sample>::Dim>& point)
{
    if (run.acceptedAt != nullptr) {
        run.acceptedAt[run.size] = run.minDistance;
    }
    if constexpr (Generation<Sample>::Dim == 2) {
        if (run.box != nullptr) {
            run.samples[run.size] = Point2{run.box->coordinates[0][point.index[0]], run.box->coordinates[1][point.index[1]]};
            ++run.size;
            return;
        }
    }
    run.samples[run.size] = ToSample(point, run.coordinates);
    ++run.size;
}

enum class SearchEnd { Paused, Shrunk, OutOfMemory };

// Runs searches until the list reaches `pauseAt` (Paused), a search reaches
// its last attempt (Shrunk: the minimum distance has then shrunk) or the
// index cannot grow (OutOfMemory).
template <typename Sample, SampleIndex<Generation<Sample>::Dim> Index>
SearchEnd SearchUntilShrink(Generation<Sample>& run, Index& index)
{
    constexpr int Dim = Generation<Sample>::Dim;
    // The loop works on local copies of the draw positions and the random
    // state, kept in registers, and stores them back when it returns.
    unsigned next = run.next;
    unsigned drawn = run.drawn;
    RandomSource random = run.random;
    const auto leave = [&](SearchEnd end) {
        run.next = next;
        run.drawn = drawn;
        run.random = random;
        return end;
    };
    while (run.size < run.pauseAt) {
        for (int32_t attempts = 1;; ++attempts) {
            const LatticePoint<Dim>* point = nullptr;
            LatticePoint<Dim> drawnNow;
            if constexpr (DRAWS_AHEAD<Dim>) {
                // Never the slot drawn into below: that is LOOKAHEAD or more
                // further on, and less than RING.
                point = &run.ring.points[next % RING];
                if (!run.round) {
                    LatticePoint<Dim>& ahead = run.ring.points[drawn % RING];
                    DrawInto(run, random, drawn % RING);
                    ++drawn;
                    index.Prefetch(ahead);
                } else if (drawn - next <= LOOKAHEAD) {
                    // Round shapes draw ROUND_RUN at a time (see DrawRun).
                    DrawRun(run, random, drawn, ROUND_RUN);
                    for (unsigned n = drawn; n != drawn + ROUND_RUN; ++n) {
                        index.Prefetch(run.ring.points[n % RING]);
                    }
                    drawn += ROUND_RUN;
                }
                index.PrefetchRest(run.ring.points[(next + LOOKAHEAD / 2) % RING]);
            } else {
                drawnNow = DrawPoint<Dim>(random, false);
                point = &drawnNow;
            }
            ++next;

            if (attempts >= MAX_ATTEMPTS) {
                // The last candidate of a search is discarded whether it is
                // free or not, so it need not be tested.
                run.minDistance = ShrinkMinDistance(run.minDistance);
                return leave(SearchEnd::Shrunk);
            }
            if (!index.Conflicts(*point)) {
                if (!index.Insert(*point)) {
                    return leave(SearchEnd::OutOfMemory);
                }
                Accept(run, *point);
                break;
            }
        }
    }
    return leave(SearchEnd::Paused);
}

// Draws the candidates of the batch that starts at candidate `first` into the
// ring, locates them and prefetches what their tests read first.
template <typename Sample, typename Index>
void DrawBatch(Generation<Sample>& run, const Index& index, RandomSource& random, unsigned first)
{
    DrawRun(run, random, first, BATCH);
    for (unsigned n = first; n != first + BATCH; ++n) {
        const unsigned slot = n % RING;
        run.ring.places[slot] = index.Locate(run.ring.points[slot]);
        index.Prefetch(run.ring.points[slot], run.ring.places[slot]);
    }
}

// Asks the index which candidates of the batch that starts at `first` its
// coverage settles (Covers: they conflict), without a branch on the answer;
// the rest are marked unsettled and what their tests will read is fetched.
// A candidate settled now stays settled for as long as the index lives.
template <typename Sample, typename Index>
void ClassifyBatch(Generation<Sample>& run, const Index& index, unsigned first)
{
    uint64_t unsettled = 0;
    for (unsigned i = 0; i < BATCH; ++i) {
        unsettled |= uint64_t{!index.Covers(run.ring.places[(first + i) % RING])} << i;
    }
    const unsigned shift = first % RING;
    run.ring.unsettled = (run.ring.unsettled & ~(((uint64_t{1} << BATCH) - 1) << shift)) | unsettled << shift;
    for (; unsettled != 0; unsettled &= unsettled - 1) {
        const unsigned slot = (first + static_cast<unsigned>(std::countr_zero(unsettled))) % RING;
        index.PrefetchRest(run.ring.points[slot], run.ring.places[slot]);
    }
}

// The search loop of two dimensions, where the coverage mask settles most
// candidates: the candidates go BATCH at a time. While batch b is tested,
// batch b + 1 is classified (ClassifyBatch) and batch b + 2 drawn, located and
// prefetched (DrawBatch); as b + 1 comes up, b + 2 is classified and b + 3
// drawn (so a search that stops at the end of a batch moves them on when the
// loop starts again).
// A test then goes from one unsettled candidate straight to the next: the
// settled ones in between are rejected, one attempt each, with no branch of
// their own. Searches end, pause and shrink at exactly the candidates where
// the candidate-by-candidate loop of SearchUntilShrink would.
template <typename Sample, LocatingIndex<Generation<Sample>::Dim> Index>
SearchEnd SearchInBatches(Generation<Sample>& run, Index& index)
{
    unsigned next = run.next;
    RandomSource random = run.random;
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
            ClassifyBatch(run, index, first + BATCH);
            DrawBatch(run, index, random, first + (BATCHES_AHEAD - 1) * BATCH);
            run.drawn = first + BATCHES_AHEAD * BATCH;
        }
        auto unsettled = static_cast<uint32_t>(run.ring.unsettled >> (first % RING)) & ((uint32_t{1} << BATCH) - 1);
        unsettled &= ~uint32_t{0} << (next - first);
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
            const unsigned slot = candidate % RING;
            if (!index.Conflicts(run.ring.points[slot], run.ring.places[slot])) {
                if (!index.Insert(run.ring.points[slot])) {
                    return leave(SearchEnd::OutOfMemory);
                }
                Accept(run, run.ring.points[slot]);
                taken = 0;
                if (run.size >= run.pauseAt) {
                    return leave(SearchEnd::Paused);
                }
            } else if constexpr (requires { index.NoteRejection(); }) {
                index.NoteRejection();
            }
        }
    }
}

enum class PhaseEnd { ListFull, Shrunk, OutOfMemory, Stopped };

// The searches of one minimum distance, pausing to report progress.
template <typename Sample, typename Index>
PhaseEnd SearchPhase(Generation<Sample>& run, Index& index)
{
    while (true) {
        SearchEnd end = SearchEnd::Paused;
        if constexpr (IN_BATCHES<Generation<Sample>::Dim>) {
            end = SearchInBatches(run, index);
        } else {
            end = SearchUntilShrink(run, index);
        }
        switch (end) {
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
template <typename Sample, typename Index, typename Geometry>
PhaseEnd RunIndexPhase(Generation<Sample>& run, const Geometry& geometry)
{
    Index index;
    if (!index.Reset(geometry)) {
        return PhaseEnd::OutOfMemory;
    }
    const auto latticePointOf = [&run](const Sample& sample) { return LatticePointOf(run, sample); };
    if constexpr (requires { index.InsertAll(run.samples, run.size, latticePointOf); }) {
        if (!index.InsertAll(run.samples, run.size, latticePointOf)) {
            return PhaseEnd::OutOfMemory;
        }
    } else {
        for (int32_t i = 0; i < run.size; ++i) {
            if (!index.Insert(latticePointOf(run.samples[i]))) {
                return PhaseEnd::OutOfMemory;
            }
        }
    }
    // The upcoming candidates were located in, and prefetched from, the
    // index of the last phase.
    constexpr int Dim = Generation<Sample>::Dim;
    for (unsigned n = run.next; n != run.drawn; ++n) {
        const unsigned slot = n % RING;
        if constexpr (IN_BATCHES<Dim>) {
            run.ring.places[slot] = index.Locate(run.ring.points[slot]);
            index.Prefetch(run.ring.points[slot], run.ring.places[slot]);
        } else {
            index.Prefetch(run.ring.points[slot]);
        }
    }
    if constexpr (IN_BATCHES<Dim>) {
        // The batch under test and the next one are classified (the first may
        // be partly tested already; its tested candidates are not looked at).
        const unsigned first = run.next / BATCH * BATCH;
        ClassifyBatch(run, index, first);
        ClassifyBatch(run, index, first + BATCH);
    } else {
        for (unsigned n = run.next; n != run.next + LOOKAHEAD / 2; ++n) {
            index.PrefetchRest(run.ring.points[n % RING]);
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
    const LatticeScale scale =
        run.round ? SignedLatticeScale() : run.periodic ? PeriodicLatticeScale() : CubeLatticeScale();
    const GridGeometry geometry = ComputeGridGeometry(Dim, run.minDistance, scale);
    if constexpr (Dim == 3) {
        if (run.periodic) {
            return RunIndexPhase<Sample, WrappedBucketIndex>(run, geometry);
        }
        if (run.round) {
            return RunIndexPhase<Sample, RoundBucketIndex>(run, geometry);
        }
        return RunIndexPhase<Sample, BucketIndex>(run, geometry);
    } else {
        if (run.box != nullptr) {
            const BoxGridGeometry boxGeometry = ComputeBoxGridGeometry(run.minDistance, *run.box);
            return BoxGridIndex<uint16_t>::Takes(boxGeometry)
                       ? RunIndexPhase<Sample, BoxGridIndex<uint16_t>>(run, boxGeometry)
                       : RunIndexPhase<Sample, BoxGridIndex<uint64_t>>(run, boxGeometry);
        }
        // 2 * 15 offset bits always fit 32.
        const bool narrow = CellFits<Dim, uint16_t>(geometry);
        if (run.periodic) {
            return narrow ? RunIndexPhase<Sample, WrappedGridIndex<GridIndex<Dim, uint16_t>>>(run, geometry)
                          : RunIndexPhase<Sample, WrappedGridIndex<GridIndex<Dim, uint32_t>>>(run, geometry);
        }
        return narrow ? RunIndexPhase<Sample, GridIndex<Dim, uint16_t>>(run, geometry)
                      : RunIndexPhase<Sample, GridIndex<Dim, uint32_t>>(run, geometry);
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
    const uint32_t startState = random.state;
    if (options.shape.kind == ShapeKind::Disc || options.shape.kind == ShapeKind::Ball) {
        run.round = true;
        run.coordinates = SignedLatticeCoordinates();
        run.minDistance = DiscRules::START_DISTANCE;
    }
    if (options.shape.kind == ShapeKind::Periodic) {
        run.periodic = true;
        run.coordinates = PeriodicLatticeCoordinates();
        run.minDistance = PeriodicRules<Generation<Sample>::Dim>::START_DISTANCE;
    }
    BoxLattice box;
    MemoryArray<float> boxCoordinates;
    if constexpr (Generation<Sample>::Dim == 2) {
        if (options.shape.kind == ShapeKind::Box) {
            // Only boxes whose lattice fits come here (GenerateShapedSamples).
            const BoxRules<2> rules{{}, {options.shape.extent[0], options.shape.extent[1], 1.0f}};
            if (!BoxLatticeSteps(options.shape.extent, box.steps)) {
                return Status::ShapeMismatch;
            }
            boxCoordinates = AllocateArray<float>(2 * static_cast<std::size_t>(LATTICE_SIZE));
            if (boxCoordinates == nullptr) {
                return Status::OutOfMemory;
            }
            for (int axis = 0; axis < 2; ++axis) {
                float* table = boxCoordinates.get() + static_cast<std::size_t>(axis) * LATTICE_SIZE;
                for (int32_t draw = 0; draw < LATTICE_SIZE; ++draw) {
                    table[draw] = rules.Scaled(draw, axis);
                }
                box.coordinates[axis] = table;
                box.drawsPerUnit[axis] = COORDINATE_DIVISOR / static_cast<double>(rules.extent[axis]);
            }
            box.stepsPerUnit = COORDINATE_DIVISOR / static_cast<double>(std::min(rules.extent[0], rules.extent[1]));
            run.box = &box;
            run.minDistance = rules.StartDistance();
        }
    }
    ReportProgress(run);
    for (; run.drawn < FIRST_DRAWS<Generation<Sample>::Dim>; ++run.drawn) {
        DrawInto(run, random, run.drawn);
    }

    PhaseEnd end = PhaseEnd::Shrunk;
    if constexpr (Generation<Sample>::Dim == 1) {
        const auto searchAll = [&](auto& index) {
            while (end == PhaseEnd::Shrunk) {
                end = SearchPhase(run, index);
            }
        };
        if (run.periodic) {
            WrappedOccupancyIndex index{{}, run.minDistance};
            searchAll(index);
        } else {
            OccupancyIndex index{{}, run.minDistance};
            searchAll(index);
        }
    } else {
        while (end == PhaseEnd::Shrunk) {
            end = RunPhase(run);
        }
    }
    // The candidates drawn ahead were never used: leave the source where the
    // last used candidate left it.
    if constexpr (DRAWS_AHEAD<Generation<Sample>::Dim>) {
        if (run.round) {
            // Round draws take a varying number of steps: the state was kept.
            random.state = run.next == 0 ? startState : run.ring.states[(run.next - 1) % RING];
        } else {
            for (unsigned draw = 0; draw < (run.drawn - run.next) * Generation<Sample>::Dim; ++draw) {
                random.Back();
            }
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
