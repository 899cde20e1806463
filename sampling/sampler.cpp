#include "sampling/sampler.h"

#include "sampling/coverage_mask.h"
#include "sampling/lattice.h"
#include "sampling/lattice_occupancy.h"
#include "sampling/spatial_grid.h"

namespace quorvell {
namespace {

// How many candidates are drawn ahead of the one being tested. The draws do
// not depend on which candidates are accepted, so the cells that upcoming
// candidates will read can be fetched from memory while earlier ones are tested.
constexpr unsigned LOOKAHEAD = 16;
constexpr unsigned RING = 32;  // a power of two above LOOKAHEAD

template <int Dim>
struct UpcomingCandidate {
    LatticePoint<Dim> point;
    uint32_t stateAfter;  // the random state once this candidate is drawn
};

template <typename Sample>
constexpr int DIMENSION_OF = sizeof(Sample) / sizeof(float);

// One generation: the list, the minimum distance and the candidates drawn ahead.
template <typename Sample>
struct Generation {
    static constexpr int Dim = DIMENSION_OF<Sample>;

    RandomSource& random;
    PointList<Sample>& list;
    int32_t count;
    float* acceptedAt;
    const float* coordinates = LatticeCoordinates();
    float minDistance = INITIAL_MIN_DISTANCE;
    UpcomingCandidate<Dim> ring[RING] = {};
    unsigned next = 0;  // the ring slot of the next candidate to test
};

// Coordinates are drawn in the order x, y, z.
template <int Dim>
UpcomingCandidate<Dim> DrawCandidate(RandomSource& random)
{
    UpcomingCandidate<Dim> candidate{};
    for (int axis = 0; axis < Dim; ++axis) {
        candidate.point.index[axis] = random.Next();
    }
    candidate.stateAfter = random.state;
    return candidate;
}

// Accepted samples are lattice points: their coordinates come from the table.
float ToSample(const LatticePoint<1>& point, const float* coordinates)
{
    return coordinates[point.index[0]];
}

Point2 ToSample(const LatticePoint<2>& point, const float* coordinates)
{
    return Point2{coordinates[point.index[0]], coordinates[point.index[1]]};
}

Point3 ToSample(const LatticePoint<3>& point, const float* coordinates)
{
    return Point3{coordinates[point.index[0]], coordinates[point.index[1]], coordinates[point.index[2]]};
}

LatticePoint<2> ToLatticePoint(const Point2& sample)
{
    return LatticePoint<2>{{LatticeIndex(sample.x), LatticeIndex(sample.y)}};
}

LatticePoint<3> ToLatticePoint(const Point3& sample)
{
    return LatticePoint<3>{{LatticeIndex(sample.x), LatticeIndex(sample.y), LatticeIndex(sample.z)}};
}

// Runs searches until the list is full (true) or a search reaches its last
// attempt (false; the minimum distance has then shrunk). `index` tells whether
// a candidate conflicts, takes accepted samples and prefetches what a test reads.
template <typename Sample, typename Index>
bool SearchUntilShrink(Generation<Sample>& run, Index& index)
{
    constexpr int Dim = Generation<Sample>::Dim;
    // The loop works on local copies of the draw position and the random
    // state, kept in registers, and stores them back when it returns.
    unsigned next = run.next;
    RandomSource random = run.random;
    const auto leave = [&](bool listFull) {
        run.next = next;
        run.random = random;
        return listFull;
    };
    while (run.list.size < run.count) {
        for (int32_t attempts = 1;; ++attempts) {
            const UpcomingCandidate<Dim> candidate = run.ring[next % RING];
            UpcomingCandidate<Dim>& ahead = run.ring[(next + LOOKAHEAD) % RING];
            ahead = DrawCandidate<Dim>(random);
            index.Prefetch(ahead.point);
            ++next;

            if (attempts >= MAX_ATTEMPTS) {
                // The last candidate of a search is discarded whether it is
                // free or not, so it need not be tested.
                run.minDistance = ShrinkMinDistance(run.minDistance);
                return leave(false);
            }
            if (!index.Conflicts(candidate.point)) {
                index.Insert(candidate.point);
                if (run.acceptedAt != nullptr) {
                    run.acceptedAt[run.list.size] = run.minDistance;
                }
                run.list.samples[run.list.size] = ToSample(candidate.point, run.coordinates);
                ++run.list.size;
                break;
            }
        }
    }
    return leave(true);
}

// One dimension: the occupied lattice values, kept across shrinks.
struct OccupancyIndex {
    LatticeOccupancy occupancy;
    const float& minDistance;

    bool Conflicts(const LatticePoint<1>& point) const
    {
        return ConflictsInOccupancy(occupancy, point.index[0], minDistance);
    }
    void Insert(const LatticePoint<1>& point) { MarkOccupied(occupancy, point.index[0]); }
    void Prefetch(const LatticePoint<1>&) const {}
};

// Two and three dimensions: a grid that finds the samples near a candidate.
// In two dimensions a coverage mask first settles most rejections with one
// read; in three its boxes would have to be so fine (or so many) that it costs
// more than it saves.
template <int Dim, typename Cell>
struct GridIndex {
    static constexpr bool COVERED = Dim == 2;
    SpatialGrid<Dim, Cell> grid;
    CoverageMask<Dim> coverage;

    bool Conflicts(const LatticePoint<Dim>& point) const
    {
        if constexpr (COVERED) {
            if (IsCovered(coverage, point)) {
                return true;
            }
        }
        return ConflictsInSpatialGrid(grid, point);
    }
    void Insert(const LatticePoint<Dim>& point)
    {
        InsertIntoSpatialGrid(grid, point);
        if constexpr (COVERED) {
            CoverAround(coverage, point);
        }
    }
    void Prefetch(const LatticePoint<Dim>& point) const
    {
        // Small indexes stay in the caches and gain nothing from it.
        if (!grid.geometry.prefetch) {
            return;
        }
        if constexpr (COVERED) {
            PrefetchCoverage(coverage, point);
        }
        PrefetchSpatialGrid(grid, point);
    }
    bool Reset(const GridGeometry& geometry)
    {
        return ResetSpatialGrid(grid, geometry) && (!COVERED || ResetCoverageMask(coverage, geometry));
    }
};

enum class PhaseEnd { ListFull, Shrunk, OutOfMemory };

// One phase of one minimum distance: a grid sized for it, holding every sample
// accepted so far, serves the searches until one of them fails.
template <typename Sample, typename Cell>
PhaseEnd RunGridPhase(Generation<Sample>& run, const GridGeometry& geometry)
{
    GridIndex<Generation<Sample>::Dim, Cell> index;
    if (!index.Reset(geometry)) {
        return PhaseEnd::OutOfMemory;
    }
    for (int32_t i = 0; i < run.list.size; ++i) {
        index.Insert(ToLatticePoint(run.list.samples[i]));
    }
    // The upcoming candidates were prefetched from the index of the last phase.
    for (unsigned i = 0; i < LOOKAHEAD; ++i) {
        index.Prefetch(run.ring[(run.next + i) % RING].point);
    }
    return SearchUntilShrink(run, index) ? PhaseEnd::ListFull : PhaseEnd::Shrunk;
}

// The narrowest cell type that holds the geometry's packed offsets.
template <typename Sample>
PhaseEnd RunPhase(Generation<Sample>& run)
{
    constexpr int Dim = Generation<Sample>::Dim;
    const GridGeometry geometry = ComputeGridGeometry(Dim, run.minDistance);
    if (CellFits<Dim, uint16_t>(geometry)) {
        return RunGridPhase<Sample, uint16_t>(run, geometry);
    }
    if (CellFits<Dim, uint32_t>(geometry)) {
        return RunGridPhase<Sample, uint32_t>(run, geometry);
    }
    if constexpr (Dim == 3) {
        return RunGridPhase<Sample, uint64_t>(run, geometry);
    }
    return PhaseEnd::OutOfMemory;  // not reached: 2 * 15 offset bits fit 32
}

template <typename Sample>
bool GenerateIndexed(RandomSource& random, PointList<Sample>& list, int32_t count, float* acceptedAt)
{
    if (list.size >= count) {
        return true;
    }
    const uint32_t seedState = random.state;
    Generation<Sample> run{random, list, count, acceptedAt};
    for (unsigned i = 0; i < LOOKAHEAD; ++i) {
        run.ring[i] = DrawCandidate<Generation<Sample>::Dim>(random);
    }

    bool complete = true;
    if constexpr (Generation<Sample>::Dim == 1) {
        OccupancyIndex index{{}, run.minDistance};
        while (!SearchUntilShrink(run, index)) {
        }
    } else {
        PhaseEnd end = PhaseEnd::Shrunk;
        while (end == PhaseEnd::Shrunk) {
            end = RunPhase(run);
        }
        complete = end == PhaseEnd::ListFull;
    }
    // The candidates drawn ahead were never used: leave the source where the
    // last used candidate left it.
    random.state = run.next == 0 ? seedState : run.ring[(run.next - 1) % RING].stateAfter;
    return complete;
}

}  // namespace

int64_t MaxDistinctSamples(int32_t dimension)
{
    constexpr int64_t valuesPerCoordinate = LATTICE_SIZE;
    switch (dimension) {
    case 1:
        return valuesPerCoordinate;
    case 2:
        return valuesPerCoordinate * valuesPerCoordinate;
    case 3:
        return valuesPerCoordinate * valuesPerCoordinate * valuesPerCoordinate;
    default:
        return 0;
    }
}

bool GenerateSamples(RandomSource& random, PointList<float>& list, int32_t count, float* acceptedAt)
{
    return GenerateIndexed(random, list, count, acceptedAt);
}

bool GenerateSamples(RandomSource& random, PointList<Point2>& list, int32_t count, float* acceptedAt)
{
    return GenerateIndexed(random, list, count, acceptedAt);
}

bool GenerateSamples(RandomSource& random, PointList<Point3>& list, int32_t count, float* acceptedAt)
{
    return GenerateIndexed(random, list, count, acceptedAt);
}

}  // namespace quorvell
