#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "common/allocation_failure.h"
#include "sampling/conflict_test.h"
#include "sampling/conflict_threshold.h"
#include "sampling/index/bucket_grid.h"
#include "sampling/index/cell_rows.h"
#include "sampling/index/coverage_mask.h"
#include "sampling/index/grid_index.h"
#include "sampling/lattice.h"
#include "sampling/linear_scan_sampler.h"
#include "sampling/sampler.h"
#include "sampling/shape.h"
#include "sampling/index/spatial_grid.h"
#include "sampling/index/wrapped_grid_index.h"
#include "list_fingerprint.h"

namespace quorvell {
namespace {

using testing::Fingerprint;

// Every minimum distance a run can reach: the shrink sequence from 0.5 down
// through the denormals to 0.
std::vector<float> ShrinkSequence()
{
    std::vector<float> sequence;
    float d = INITIAL_MIN_DISTANCE;
    while (true) {
        sequence.push_back(d);
        const float next = ShrinkMinDistance(d);
        if (next == d) {
            break;
        }
        d = next;
    }
    return sequence;
}

struct Run {
    std::vector<float> samples;  // every coordinate, in order
    std::vector<float> acceptedAt;
    uint32_t finalState = 0;
};

template <typename Sample, bool Linear>
Run Generate(uint32_t seed, int32_t count)
{
    RandomSource random;
    random.Seed(seed);
    std::vector<Sample> list(static_cast<std::size_t>(count));
    Run run;
    run.acceptedAt.resize(static_cast<std::size_t>(count));
    if constexpr (Linear) {
        GenerateSamplesByLinearScan(random, std::span(list), std::span(run.acceptedAt));
    } else {
        EXPECT_EQ(GenerateSamples(random, std::span(list), {.acceptedAt = run.acceptedAt}), Status::Ok);
    }
    const float* values = reinterpret_cast<const float*>(list.data());
    run.samples.assign(values, values + list.size() * (sizeof(Sample) / sizeof(float)));
    run.finalState = random.state;
    return run;
}

template <typename Sample>
void ExpectSameAsLinearScan(uint32_t seed, int32_t count)
{
    const Run reference = Generate<Sample, true>(seed, count);
    const Run indexed = Generate<Sample, false>(seed, count);
    const auto dimension = sizeof(Sample) / sizeof(float);
    ASSERT_EQ(indexed.samples, reference.samples) << "dimension " << dimension << ", seed " << seed << ", count " << count;
    EXPECT_EQ(indexed.acceptedAt, reference.acceptedAt) << "dimension " << dimension << ", seed " << seed;
    EXPECT_EQ(indexed.finalState, reference.finalState) << "dimension " << dimension << ", seed " << seed;
}

TEST(IndexedSamplerTest, GivesTheLinearScansListForManySeedsAndCounts)
{
    std::vector<uint32_t> seeds = {0u, 1u, 4294967295u, 2708534849u, 4028364353u};
    std::mt19937 generator(4242);
    for (int i = 0; i < 8; ++i) {
        seeds.push_back(static_cast<uint32_t>(generator()));
    }
    for (const uint32_t seed : seeds) {
        for (const int32_t count : {1, 2, 3, 10, 100, 700, 2500}) {
            ExpectSameAsLinearScan<float>(seed, count);
            ExpectSameAsLinearScan<Point2>(seed, count);
            ExpectSameAsLinearScan<Point3>(seed, count);
        }
    }
}

// The search loop pauses every PROGRESS_INTERVAL samples to report progress,
// wherever it stands among the candidates drawn ahead (in 2-D anywhere in a
// batch, at its end included). A run that pauses must give the list, and
// leave the random source, exactly as one that never pauses.
TEST(IndexedSamplerTest, PausingForProgressChangesNothing)
{
    const auto generate = [](auto sample, uint32_t seed, bool pausing) {
        using Sample = decltype(sample);
        RandomSource random;
        random.Seed(seed);
        std::vector<Sample> list(5 * PROGRESS_INTERVAL + 123);
        GenerateOptions options;
        int pauses = 0;
        if (pausing) {
            options.progress = [&pauses](std::size_t) {
                ++pauses;
                return true;
            };
        }
        EXPECT_EQ(GenerateSamples(random, std::span(list), options), Status::Ok);
        EXPECT_EQ(pauses, pausing ? 5 : 0);
        const float* values = reinterpret_cast<const float*>(list.data());
        return std::pair{std::vector<float>(values, values + list.size() * (sizeof(Sample) / sizeof(float))),
                         random.state};
    };
    for (const uint32_t seed : {3u, 20261217u}) {
        EXPECT_EQ(generate(Point2{}, seed, true), generate(Point2{}, seed, false)) << "seed " << seed;
        EXPECT_EQ(generate(Point3{}, seed, true), generate(Point3{}, seed, false)) << "seed " << seed;
    }
}

TEST(IndexedSamplerTest, MatchesStoredFingerprintsOfLargeLinearScanRuns)
{
    // Fingerprints of lists made by the linear scan.
    EXPECT_EQ(Fingerprint(Generate<float, false>(1u, 32768).samples), 0xd138324273d268aaull);
    EXPECT_EQ(Fingerprint(Generate<float, false>(4294967295u, 32768).samples), 0xc2f3e34445764632ull);
    EXPECT_EQ(Fingerprint(Generate<Point2, false>(20261217u, 30000).samples), 0x1f102be215df4195ull);
    EXPECT_EQ(Fingerprint(Generate<Point3, false>(20261217u, 30000).samples), 0xcacbc943590b775eull);
}

// Runs long enough that the 2-D index outgrows the caches: the phases then
// fetch ahead and rebuild their index in row order. The fingerprints are of
// lists that the program of commit 62fbb11 printed byte for byte the same
// (seeded through its tick count), before either of those existed.
TEST(IndexedSamplerTest, MatchesStoredFingerprintsOfRunsBeyondTheCaches)
{
    EXPECT_EQ(Fingerprint(Generate<Point2, false>(20261217u, 1000000).samples), 0x4b04e8be81b8dcecull);
    EXPECT_EQ(Fingerprint(Generate<Point2, false>(77u, 1000000).samples), 0xd5711fb2b3ff93b6ull);
}

// A 2-D index rebuilt from a phase's samples, which InsertAll files in row
// order once the cells outgrow the caches, must hold exactly the cells and
// the coverage of inserting them one by one in list order.
TEST(IndexedSamplerTest, RebuildsAnIndexInRowOrderAsInListOrder)
{
    const int32_t count = 300000;
    RandomSource random;
    random.Seed(20261217u);
    std::vector<Point2> samples(static_cast<std::size_t>(count));
    std::vector<float> acceptedAt(samples.size());
    ASSERT_EQ(GenerateSamples(random, std::span(samples), {.acceptedAt = acceptedAt}), Status::Ok);
    // Every pair of samples lies farther apart than the last minimum distance.
    const GridGeometry geometry = ComputeGridGeometry(2, acceptedAt.back());
    ASSERT_TRUE(geometry.prefetch);
    ASSERT_TRUE((CellFits<2, uint16_t>(geometry)));
    GridIndex<2, uint16_t> inRowOrder;
    GridIndex<2, uint16_t> inListOrder;
    ASSERT_TRUE(inRowOrder.Reset(geometry));
    ASSERT_TRUE(inListOrder.Reset(geometry));
    ASSERT_TRUE(inRowOrder.InsertAll(samples.data(), count, [](const Point2& sample) { return ToLatticePoint(sample); }));
    for (const Point2& sample : samples) {
        ASSERT_TRUE(inListOrder.Insert(ToLatticePoint(sample)));
    }
    const std::size_t cells = static_cast<std::size_t>(geometry.cellsPerAxis) * geometry.cellsPerAxis;
    EXPECT_TRUE(std::equal(inRowOrder.grid.cells.get(), inRowOrder.grid.cells.get() + cells,
                           inListOrder.grid.cells.get()));
    const CoverageMask<2>& mask = inRowOrder.coverage;
    const std::size_t words = static_cast<std::size_t>(mask.wordsPerRow) * mask.boxesPerAxis + 1;
    // The cover of the rebuilt samples waits: until then the mask settles
    // nothing, and every candidate's answer is the grid's, the same as the
    // index's that covers them (candidates anywhere, and a lattice step or
    // two from the samples, where most conflict).
    EXPECT_TRUE(std::all_of(mask.words.get(), mask.words.get() + words, [](uint64_t word) { return word == 0; }));
    std::mt19937 generator(151);
    std::uniform_int_distribution<int32_t> anywhere(0, LATTICE_MAX);
    std::uniform_int_distribution<int32_t> step(-2, 2);
    std::vector<LatticePoint<2>> candidates;
    for (int i = 0; i < 20000; ++i) {
        const LatticePoint<2> sample = ToLatticePoint(samples[static_cast<std::size_t>(i) * 13 % samples.size()]);
        candidates.push_back(LatticePoint<2>{{anywhere(generator), anywhere(generator)}});
        candidates.push_back(LatticePoint<2>{{std::clamp(sample.index[0] + step(generator), 0, LATTICE_MAX),
                                              std::clamp(sample.index[1] + step(generator), 0, LATTICE_MAX)}});
    }
    for (const LatticePoint<2>& candidate : candidates) {
        ASSERT_EQ(inRowOrder.Conflicts(candidate, inRowOrder.Locate(candidate)),
                  inListOrder.Conflicts(candidate, inListOrder.Locate(candidate)));
    }
    // It comes once the grid has rejected one candidate for every
    // COVER_AFTER_REJECTIONS_PER samples waiting, and is then the whole cover.
    const int32_t waitFor = count / GridIndex<2, uint16_t>::COVER_AFTER_REJECTIONS_PER;
    for (int32_t i = 0; i < waitFor; ++i) {
        inRowOrder.NoteRejection();
    }
    EXPECT_TRUE(std::all_of(mask.words.get(), mask.words.get() + words, [](uint64_t word) { return word == 0; }));
    inRowOrder.NoteRejection();
    EXPECT_TRUE(std::equal(mask.words.get(), mask.words.get() + words, inListOrder.coverage.words.get()));
    // Samples accepted in the phase are covered at once.
    inRowOrder.NoteRejection();
    const auto free = std::find_if(candidates.begin(), candidates.end(), [&](const LatticePoint<2>& candidate) {
        return !inListOrder.Conflicts(candidate, inListOrder.Locate(candidate));
    });
    ASSERT_NE(free, candidates.end());
    ASSERT_TRUE(inRowOrder.Insert(*free));
    ASSERT_TRUE(inListOrder.Insert(*free));
    EXPECT_TRUE(std::equal(mask.words.get(), mask.words.get() + words, inListOrder.coverage.words.get()));
}

// A rebuilt index finds each sample's lattice point from its coordinate: each
// inverse must give back every one of the 32768 draws from its table's value.
TEST(LatticeTest, EveryCoordinateGivesBackItsDraw)
{
    const float* cube = LatticeCoordinates();
    const float* signedCoordinates = SignedLatticeCoordinates();
    const float* periodic = PeriodicLatticeCoordinates();
    for (int32_t draw = 0; draw < LATTICE_SIZE; ++draw) {
        ASSERT_EQ(LatticeIndex(cube[draw]), draw);
        ASSERT_EQ(SignedLatticeIndex(signedCoordinates[draw]), draw);
        ASSERT_EQ(PeriodicLatticeIndex(periodic[draw]), draw);
        // The signed table's values are the odd draws' own quotients.
        ASSERT_EQ(signedCoordinates[draw], OddCoordinate(2 * draw - LATTICE_MAX));
    }
}

TEST(ConflictThresholdTest, SeparatesConflictingFromFreeSumsForEveryMinimumDistance)
{
    for (const float minDistance : ShrinkSequence()) {
        const float threshold = ConflictThreshold(minDistance);
        ASSERT_LE(DistanceFromSquaredSum(threshold), minDistance) << minDistance;
        ASSERT_GT(DistanceFromSquaredSum(std::nextafter(threshold, INFINITY)), minDistance) << minDistance;
    }
}

// The grid's answer near a sample must be the conflict test's, also for
// distances within a rounding error of the minimum distance. Samples are
// placed on a coarse lattice, so far apart that each candidate is near one.
template <int Dim, typename Cell>
void CheckGridAgainstConflictTest(float minDistance, std::mt19937& generator)
{
    const GridGeometry geometry = ComputeGridGeometry(Dim, minDistance);
    if (!CellFits<Dim, Cell>(geometry) || std::pow(geometry.cellsPerAxis, Dim) > (1 << 24)) {
        return;
    }
    const float* coordinates = LatticeCoordinates();
    const int32_t spacing = 4 * (geometry.reach + geometry.cellWidth);
    // Samples lie at least spacing / 2 apart, far beyond the reach.
    std::uniform_int_distribution<int32_t> jitter(0, std::max(0, std::min(spacing, LATTICE_SIZE) / 2 - 1));
    std::normal_distribution<double> direction(0.0, 1.0);
    int tested = 0;
    while (tested < 400) {
        SpatialGrid<Dim, Cell> grid;
        ASSERT_TRUE(ResetSpatialGrid(grid, geometry));
        std::vector<LatticePoint<Dim>> samples;
        const int32_t perAxis = std::max(1, LATTICE_SIZE / spacing);
        for (int32_t i = 0; i < std::min<int32_t>(static_cast<int32_t>(std::pow(perAxis, Dim)), 200); ++i) {
            LatticePoint<Dim> sample{};
            int32_t rest = i;
            for (int axis = 0; axis < Dim; ++axis) {
                sample.index[axis] = std::min((rest % perAxis) * spacing + jitter(generator), LATTICE_MAX);
                rest /= perAxis;
            }
            InsertIntoSpatialGrid(grid, sample);
            samples.push_back(sample);
        }
        for (const LatticePoint<Dim>& sample : samples) {
            // Candidates at about the minimum distance around the sample.
            for (int probe = 0; probe < 20; ++probe) {
                double offset[Dim];
                double norm = 0.0;
                for (int axis = 0; axis < Dim; ++axis) {
                    offset[axis] = direction(generator);
                    norm += offset[axis] * offset[axis];
                }
                const double radius = static_cast<double>(minDistance) * LATTICE_MAX * (1.0 + (probe - 10) * 1e-3);
                LatticePoint<Dim> candidate{};
                bool inside = true;
                for (int axis = 0; axis < Dim; ++axis) {
                    const long index = std::lround(sample.index[axis] + offset[axis] / std::sqrt(norm) * radius);
                    inside = inside && index >= 0 && index <= LATTICE_MAX;
                    candidate.index[axis] = static_cast<int32_t>(index);
                }
                if (!inside) {
                    continue;
                }
                bool expected = false;
                if constexpr (Dim == 2) {
                    expected = Conflicts(Point2{coordinates[candidate.index[0]], coordinates[candidate.index[1]]},
                                         Point2{coordinates[sample.index[0]], coordinates[sample.index[1]]},
                                         minDistance);
                } else {
                    expected = Conflicts(Point3{coordinates[candidate.index[0]], coordinates[candidate.index[1]],
                                                coordinates[candidate.index[2]]},
                                         Point3{coordinates[sample.index[0]], coordinates[sample.index[1]],
                                                coordinates[sample.index[2]]},
                                         minDistance);
                }
                ASSERT_EQ(ConflictsInSpatialGrid(grid, candidate), expected) << "minimum distance " << minDistance;
            }
            ++tested;
        }
    }
}

TEST(SpatialGridTest, QueryWindowsStayWithinTheirBound)
{
    for (const float minDistance : ShrinkSequence()) {
        for (const int dimension : {2}) {
            const GridGeometry geometry = ComputeGridGeometry(dimension, minDistance);
            ASSERT_LE(2 * geometry.reach / geometry.cellWidth + 2, MAX_WINDOW_CELLS)
                << "dimension " << dimension << ", minimum distance " << minDistance;
        }
    }
}

// The 2-D query reads whole rows of cells past its window: the samples there
// lie more than `reach` away along one axis, and must never count as even
// possibly conflicting. Its 16-bit lanes are exact only for the cells and
// reaches that LanesHold takes (cell_rows.h).
TEST(SpatialGridTest, SamplesBeyondTheReachNeverCount)
{
    for (const float minDistance : ShrinkSequence()) {
        const GridGeometry geometry = ComputeGridGeometry(2, minDistance);
        const int64_t beyond = int64_t{geometry.reach + 1} * (geometry.reach + 1);
        ASSERT_GT(beyond, geometry.possiblyConflicting) << "minimum distance " << minDistance;
        ASSERT_GE(beyond, LaneBound(geometry.possiblyConflicting)) << "minimum distance " << minDistance;
        if (CellFits<2, uint16_t>(geometry)) {
            ASSERT_TRUE(LanesHold(geometry.cellWidth, geometry.reach)) << "minimum distance " << minDistance;
        }
    }
}

TEST(SpatialGridTest, DecidesExactlyAsTheConflictTestNearTheMinimumDistance)
{
    std::mt19937 generator(99);
    for (const float minDistance : ShrinkSequence()) {
        if (minDistance < 2e-5f) {
            break;  // below one lattice step every distinct point is free
        }
        CheckGridAgainstConflictTest<2, uint16_t>(minDistance, generator);
        CheckGridAgainstConflictTest<2, uint32_t>(minDistance, generator);
    }
}

bool ConflictTestSays2(const LatticePoint<2>& candidate, const LatticePoint<2>& sample, float minDistance)
{
    const float* coordinates = LatticeCoordinates();
    return Conflicts(Point2{coordinates[candidate.index[0]], coordinates[candidate.index[1]]},
                     Point2{coordinates[sample.index[0]], coordinates[sample.index[1]]}, minDistance);
}

// A grid as full as a run makes it: samples thrown as darts with the conflict
// test into small squares at two corners, along an edge and in the middle of
// the unit square, so that the windows of queries hold many samples, cross
// the edges and reach the last row and the last cell of the grid (the 2-D
// query reads a row as 8 cells at once, past the window and the grid). Every
// candidate, anywhere in a square or within a rounding error of the minimum
// distance from a sample, must get the conflict test's answer over all the
// samples, for every minimum distance down to grids of 2^22 cells.
template <typename Cell>
void CheckFullGridAgainstConflictTest(float minDistance, std::mt19937& generator)
{
    const GridGeometry geometry = ComputeGridGeometry(2, minDistance);
    if (!CellFits<2, Cell>(geometry)) {
        return;
    }
    const int32_t side = std::min(LATTICE_SIZE, 8 * geometry.reach + 3);
    const int32_t far = LATTICE_SIZE - side;
    std::normal_distribution<double> direction(0.0, 1.0);
    for (const auto& [x0, y0] : {std::pair{0, 0}, std::pair{far, far}, std::pair{0, far / 2}, std::pair{far / 2, far / 3}}) {
        SpatialGrid<2, Cell> grid;
        ASSERT_TRUE(ResetSpatialGrid(grid, geometry));
        std::uniform_int_distribution<int32_t> alongX(x0, x0 + side - 1);
        std::uniform_int_distribution<int32_t> alongY(y0, y0 + side - 1);
        std::vector<LatticePoint<2>> samples;
        const auto conflictsWithAny = [&](const LatticePoint<2>& candidate) {
            return std::any_of(samples.begin(), samples.end(), [&](const LatticePoint<2>& sample) {
                return ConflictTestSays2(candidate, sample, minDistance);
            });
        };
        for (int dart = 0; dart < 300; ++dart) {
            LatticePoint<2> sample{{alongX(generator), alongY(generator)}};
            if (dart < 8) {
                // The square's own corners and edge midpoints.
                sample.index[0] = dart % 3 == 0 ? x0 : dart % 3 == 1 ? x0 + side - 1 : x0 + side / 2;
                sample.index[1] = dart / 3 == 0 ? y0 : dart / 3 == 1 ? y0 + side - 1 : y0 + side / 2;
            }
            if (!conflictsWithAny(sample)) {
                InsertIntoSpatialGrid(grid, sample);
                samples.push_back(sample);
            }
        }
        for (int probe = 0; probe < 600; ++probe) {
            LatticePoint<2> candidate{{alongX(generator), alongY(generator)}};
            if (probe % 2 == 1) {
                const LatticePoint<2>& sample = samples[static_cast<std::size_t>(probe) % samples.size()];
                const double dx = direction(generator);
                const double dy = direction(generator);
                const double radius = static_cast<double>(minDistance) * LATTICE_MAX * (1.0 + (probe % 21 - 10) * 1e-3) /
                                      std::sqrt(dx * dx + dy * dy);
                candidate.index[0] = static_cast<int32_t>(std::clamp<long>(std::lround(sample.index[0] + dx * radius), 0, LATTICE_MAX));
                candidate.index[1] = static_cast<int32_t>(std::clamp<long>(std::lround(sample.index[1] + dy * radius), 0, LATTICE_MAX));
            }
            ASSERT_EQ(ConflictsInSpatialGrid(grid, candidate), conflictsWithAny(candidate))
                << "minimum distance " << minDistance << ", square at " << x0 << ", " << y0 << ", probe " << probe;
        }
    }
}

TEST(SpatialGridTest, DecidesExactlyAsTheConflictTestInAFullGrid)
{
    std::mt19937 generator(5);
    for (const float minDistance : ShrinkSequence()) {
        if (std::pow(ComputeGridGeometry(2, minDistance).cellsPerAxis, 2) > (1 << 22)) {
            break;
        }
        CheckFullGridAgainstConflictTest<uint16_t>(minDistance, generator);
        CheckFullGridAgainstConflictTest<uint32_t>(minDistance, generator);
    }
}

// The periodic square's and cube's indexes: darts thrown with the shape's
// own conflict test into squares (cubes) that straddle the joins (around a
// corner, where all the copies of the shape meet, and across single edges),
// probes anywhere in them and within a rounding error of the minimum distance
// from a sample, the other way round the join too. Every probe must get the
// answer of the shape's distance over all the samples, through each of the
// index's questions, for every minimum distance down to grids of 2^22 cells
// (2-D) or buckets (3-D); the first distances reach past half the shape,
// where a candidate has images across both edges of an axis.
template <int Dim, typename Index>
void CheckWrappedIndexAgainstPeriodicDistance(float minDistance, std::mt19937& generator)
{
    const GridGeometry geometry = ComputeGridGeometry(Dim, minDistance, PeriodicLatticeScale());
    if constexpr (Dim == 2) {
        if (!CellFits<2, typename decltype(Index::inner.grid.cells)::element_type>(geometry)) {
            return;
        }
    }
    const PeriodicRules<Dim> rules;
    const float* coordinates = PeriodicLatticeCoordinates();
    const auto toSample = [&](const LatticePoint<Dim>& point) {
        SampleOf<Dim> sample{};
        float* values = reinterpret_cast<float*>(&sample);
        for (int axis = 0; axis < Dim; ++axis) {
            values[axis] = coordinates[point.index[axis]];
        }
        return sample;
    };
    const auto wrapped = [](long index) { return static_cast<int32_t>(((index % LATTICE_SIZE) + LATTICE_SIZE) % LATTICE_SIZE); };
    const int32_t side = std::min(LATTICE_SIZE, 8 * geometry.reach + 3);
    std::normal_distribution<double> direction(0.0, 1.0);
    std::uniform_int_distribution<int32_t> along(0, side - 1);
    const int32_t half = side / 2;
    for (const auto& [x0, y0] : {std::pair{-half, -half}, std::pair{-half, LATTICE_SIZE / 3}, std::pair{LATTICE_SIZE / 5, -half}}) {
        const int32_t origin[3] = {x0, y0, Dim == 3 && x0 == y0 ? -half : LATTICE_SIZE / 7};
        Index index;
        ASSERT_TRUE(index.Reset(geometry));
        std::vector<LatticePoint<Dim>> samples;
        const auto conflictsWithAny = [&](const LatticePoint<Dim>& candidate) {
            return std::any_of(samples.begin(), samples.end(), [&](const LatticePoint<Dim>& sample) {
                return ShapeDistance(rules, toSample(candidate), toSample(sample)) <= minDistance;
            });
        };
        const auto inSquare = [&] {
            LatticePoint<Dim> point{};
            for (int axis = 0; axis < Dim; ++axis) {
                point.index[axis] = wrapped(origin[axis] + along(generator));
            }
            return point;
        };
        for (int dart = 0; dart < 300; ++dart) {
            LatticePoint<Dim> sample = inSquare();
            if (dart < (1 << Dim)) {
                // The lattice's own corners.
                for (int axis = 0; axis < Dim; ++axis) {
                    sample.index[axis] = ((dart >> axis) & 1) != 0 ? LATTICE_MAX : 0;
                }
            }
            if (!conflictsWithAny(sample)) {
                ASSERT_TRUE(index.Insert(sample));
                samples.push_back(sample);
            }
        }
        for (int probe = 0; probe < 600; ++probe) {
            LatticePoint<Dim> candidate = inSquare();
            if (probe % 2 == 1) {
                const LatticePoint<Dim>& sample = samples[static_cast<std::size_t>(probe) % samples.size()];
                double offset[Dim];
                double length = 0.0;
                for (int axis = 0; axis < Dim; ++axis) {
                    offset[axis] = direction(generator);
                    length += offset[axis] * offset[axis];
                }
                const double radius =
                    static_cast<double>(minDistance) * LATTICE_SIZE * (1.0 + (probe % 21 - 10) * 1e-3) / std::sqrt(length);
                for (int axis = 0; axis < Dim; ++axis) {
                    candidate.index[axis] = wrapped(std::lround(sample.index[axis] + offset[axis] * radius));
                }
            }
            const bool expected = conflictsWithAny(candidate);
            ASSERT_EQ(index.Conflicts(candidate), expected)
                << "minimum distance " << minDistance << ", square at " << x0 << ", " << y0 << ", probe " << probe;
            if constexpr (Dim == 2) {
                ASSERT_EQ(index.Conflicts(candidate, index.Locate(candidate)), expected)
                    << "minimum distance " << minDistance << ", square at " << x0 << ", " << y0 << ", probe " << probe;
            }
        }
    }
}

TEST(WrappedIndexTest, DecidesExactlyAsThePeriodicDistanceAcrossTheJoins)
{
    std::mt19937 generator(8);
    for (const float minDistance : ShrinkSequence()) {
        const GridGeometry geometry = ComputeGridGeometry(2, minDistance, PeriodicLatticeScale());
        if (std::pow(geometry.cellsPerAxis, 2) > (1 << 22)) {
            break;
        }
        CheckWrappedIndexAgainstPeriodicDistance<2, WrappedGridIndex<GridIndex<2, uint16_t>>>(minDistance, generator);
        CheckWrappedIndexAgainstPeriodicDistance<2, WrappedGridIndex<GridIndex<2, uint32_t>>>(minDistance, generator);
    }
    for (const float minDistance : ShrinkSequence()) {
        const double buckets = LATTICE_SIZE / (2.0 * ComputeGridGeometry(3, minDistance, PeriodicLatticeScale()).reach + 1.0);
        if (std::pow(buckets, 3) > (1 << 22)) {
            break;
        }
        CheckWrappedIndexAgainstPeriodicDistance<3, WrappedBucketIndex>(minDistance, generator);
    }
}

bool ConflictTestSays(const LatticePoint<3>& candidate, const LatticePoint<3>& sample, float minDistance)
{
    const float* coordinates = LatticeCoordinates();
    return Conflicts(Point3{coordinates[candidate.index[0]], coordinates[candidate.index[1]],
                            coordinates[candidate.index[2]]},
                     Point3{coordinates[sample.index[0]], coordinates[sample.index[1]], coordinates[sample.index[2]]},
                     minDistance);
}

// The bucket grid must answer as the conflict test over every sample it
// holds, for any set of samples: spread ones, clusters that overflow a bucket
// many times over, and samples on the faces, edges and corners of the cube;
// candidates lie within a rounding error of the minimum distance from a
// sample, pushed onto the faces of the cube where they would leave it.
TEST(BucketGridTest, DecidesExactlyAsTheConflictTestForAnySetOfSamples)
{
    std::mt19937 generator(2027);
    std::uniform_int_distribution<int32_t> anywhere(0, LATTICE_MAX);
    std::uniform_int_distribution<int32_t> edge(0, 1);
    std::normal_distribution<double> direction(0.0, 1.0);
    for (const float minDistance : ShrinkSequence()) {
        const GridGeometry geometry = ComputeGridGeometry(3, minDistance);
        const int32_t bucketsPerAxis = LATTICE_SIZE / std::min(2 * geometry.reach + 1, LATTICE_SIZE);
        if (std::pow(bucketsPerAxis, 3) > (1 << 19)) {
            break;  // the grid of smaller distances takes more memory than a test should
        }
        BucketIndex index;
        ASSERT_TRUE(index.Reset(geometry));
        std::vector<LatticePoint<3>> samples;
        const auto add = [&](const LatticePoint<3>& sample) {
            ASSERT_TRUE(index.Insert(sample));
            samples.push_back(sample);
        };
        for (int i = 0; i < 150; ++i) {
            add(LatticePoint<3>{{anywhere(generator), anywhere(generator), anywhere(generator)}});
        }
        // A cluster of 40 samples within one bucket, and 20 on the cube's corners and edges.
        const LatticePoint<3> centre{{anywhere(generator), anywhere(generator), anywhere(generator)}};
        std::uniform_int_distribution<int32_t> near(-geometry.reach / 2, geometry.reach / 2);
        for (int i = 0; i < 40; ++i) {
            LatticePoint<3> sample{};
            for (int axis = 0; axis < 3; ++axis) {
                sample.index[axis] = std::clamp(centre.index[axis] + near(generator), 0, LATTICE_MAX);
            }
            add(sample);
        }
        for (int i = 0; i < 20; ++i) {
            add(LatticePoint<3>{{edge(generator) * LATTICE_MAX, edge(generator) * LATTICE_MAX, anywhere(generator)}});
        }
        for (int probe = 0; probe < 3000; ++probe) {
            const LatticePoint<3>& sample = samples[static_cast<std::size_t>(probe) % samples.size()];
            double offset[3];
            double norm = 0.0;
            for (double& o : offset) {
                o = direction(generator);
                norm += o * o;
            }
            const double radius = static_cast<double>(minDistance) * LATTICE_MAX * (1.0 + (probe % 21 - 10) * 1e-3);
            LatticePoint<3> candidate{};
            for (int axis = 0; axis < 3; ++axis) {
                candidate.index[axis] = static_cast<int32_t>(std::clamp<long>(
                    std::lround(sample.index[axis] + offset[axis] / std::sqrt(norm) * radius), 0, LATTICE_MAX));
            }
            const bool expected = std::any_of(samples.begin(), samples.end(), [&](const LatticePoint<3>& s) {
                return ConflictTestSays(candidate, s, minDistance);
            });
            ASSERT_EQ(index.Conflicts(candidate), expected) << "minimum distance " << minDistance << ", probe " << probe;
        }
    }
}

// The ball's grid keeps only the runs of buckets that its candidates can
// read: it must answer as the conflict test over every sample it holds, for
// samples and candidates anywhere in the ball, most of them near its rim
// (where the runs end), in clusters that overflow a bucket, and at the six
// draws nearest to where the ball touches its cube; at every minimum distance of a run
// whose grid a test can hold.
TEST(RoundBucketGridTest, DecidesExactlyAsTheConflictTestThroughoutTheBall)
{
    std::mt19937 generator(2029);
    std::uniform_int_distribution<int32_t> anywhere(0, LATTICE_MAX);
    std::normal_distribution<double> normal(0.0, 1.0);
    const float* coordinates = SignedLatticeCoordinates();
    const auto inBall = [](const LatticePoint<3>& point) {
        int64_t squared = 0;
        for (const int32_t draw : point.index) {
            squared += int64_t{2 * draw - LATTICE_MAX} * (2 * draw - LATTICE_MAX);
        }
        return squared <= ODD_RADIUS_SQUARED;
    };
    // A point of the ball at a radius (in units of the ball's), in a random
    // direction: the draws nearest to it, pulled in until inside.
    const auto atRadius = [&](double radius) {
        double offset[3];
        double norm = 0.0;
        for (double& o : offset) {
            o = normal(generator);
            norm += o * o;
        }
        for (double r = radius;; r -= 1e-5) {
            LatticePoint<3> point{};
            for (int axis = 0; axis < 3; ++axis) {
                const double odd = offset[axis] / std::sqrt(norm) * r * LATTICE_MAX;
                point.index[axis] = std::clamp(static_cast<int32_t>(std::lround((odd + LATTICE_MAX) / 2)), 0, LATTICE_MAX);
            }
            if (inBall(point)) {
                return point;
            }
        }
    };
    const auto says = [&](const LatticePoint<3>& a, const LatticePoint<3>& b, float minDistance) {
        return Conflicts(Point3{coordinates[a.index[0]], coordinates[a.index[1]], coordinates[a.index[2]]},
                         Point3{coordinates[b.index[0]], coordinates[b.index[1]], coordinates[b.index[2]]}, minDistance);
    };
    int distances = 0;
    for (float minDistance = BallRules::START_DISTANCE;; minDistance = ShrinkMinDistance(minDistance)) {
        const GridGeometry geometry = ComputeGridGeometry(3, minDistance, SignedLatticeScale());
        if (std::pow(LATTICE_SIZE / std::min(2 * geometry.reach + 1, LATTICE_SIZE), 3) > (1 << 20)) {
            break;
        }
        ++distances;
        RoundBucketIndex index;
        ASSERT_TRUE(index.Reset(geometry));
        std::vector<LatticePoint<3>> samples;
        const auto add = [&](const LatticePoint<3>& sample) {
            ASSERT_TRUE(inBall(sample));
            ASSERT_TRUE(index.Insert(sample));
            samples.push_back(sample);
        };
        for (int i = 0; i < 60; ++i) {
            add(atRadius(std::cbrt(std::uniform_real_distribution<double>(0.0, 1.0)(generator))));
        }
        for (int i = 0; i < 100; ++i) {
            add(atRadius(1.0 - 0.2 * minDistance * std::uniform_real_distribution<double>(0.0, 1.0)(generator)));
        }
        // The six draws nearest to where the ball touches its cube, and a
        // cluster of 40 within one bucket.
        for (int axis = 0; axis < 3; ++axis) {
            for (const int32_t end : {1, LATTICE_MAX - 1}) {
                LatticePoint<3> pole{{LATTICE_SIZE / 2, LATTICE_SIZE / 2, LATTICE_SIZE / 2}};
                pole.index[axis] = end;
                add(pole);
            }
        }
        const LatticePoint<3> centre = atRadius(0.5);
        std::uniform_int_distribution<int32_t> near(-geometry.reach / 2, geometry.reach / 2);
        for (int i = 0; i < 40; ++i) {
            LatticePoint<3> sample{};
            for (int axis = 0; axis < 3; ++axis) {
                sample.index[axis] = std::clamp(centre.index[axis] + near(generator), 0, LATTICE_MAX);
            }
            if (inBall(sample)) {
                add(sample);
            }
        }
        for (int probe = 0; probe < 3000; ++probe) {
            const LatticePoint<3>& sample = samples[static_cast<std::size_t>(probe) % samples.size()];
            // A candidate about the minimum distance from the sample (half of
            // them a little nearer, half a little farther), kept in the ball;
            // every third one on the rim, anywhere, where the rows' runs end.
            LatticePoint<3> candidate = probe % 3 == 0 ? atRadius(1.0) : sample;
            const double radius = static_cast<double>(minDistance) * (1.0 + (probe % 21 - 10) * 1e-3) * LATTICE_MAX / 2;
            for (int tries = 0; tries < 20 && probe % 3 != 0; ++tries) {
                double offset[3];
                double norm = 0.0;
                for (double& o : offset) {
                    o = normal(generator);
                    norm += o * o;
                }
                LatticePoint<3> moved{};
                for (int axis = 0; axis < 3; ++axis) {
                    moved.index[axis] = static_cast<int32_t>(std::clamp<long>(
                        std::lround(sample.index[axis] + offset[axis] / std::sqrt(norm) * radius), 0, LATTICE_MAX));
                }
                if (inBall(moved)) {
                    candidate = moved;
                    break;
                }
            }
            const bool expected = std::any_of(samples.begin(), samples.end(), [&](const LatticePoint<3>& s) {
                return says(candidate, s, minDistance);
            });
            ASSERT_EQ(index.Conflicts(candidate), expected) << "minimum distance " << minDistance << ", probe " << probe;
        }
    }
    EXPECT_GE(distances, 10);
}

// The ball's buckets are wider than twice the reach: a candidate reads the
// neighbour across a face only where the reach crosses it. At the offsets
// within its bucket around where that changes (along each axis, on either
// side), a sample just within the minimum distance must be found, across the
// face or not, and one just beyond it must not.
TEST(RoundBucketGridTest, ReadsANeighbourWhereverTheReachCrossesAFace)
{
    const float* coordinates = SignedLatticeCoordinates();
    const auto says = [&](const LatticePoint<3>& a, const LatticePoint<3>& b, float minDistance) {
        return Conflicts(Point3{coordinates[a.index[0]], coordinates[a.index[1]], coordinates[a.index[2]]},
                         Point3{coordinates[b.index[0]], coordinates[b.index[1]], coordinates[b.index[2]]}, minDistance);
    };
    // In the lattice and in the ball.
    const auto inBall = [](const LatticePoint<3>& point) {
        int64_t squared = 0;
        for (const int32_t draw : point.index) {
            if (draw < 0 || draw > LATTICE_MAX) {
                return false;
            }
            squared += int64_t{2 * draw - LATTICE_MAX} * (2 * draw - LATTICE_MAX);
        }
        return squared <= ODD_RADIUS_SQUARED;
    };
    int cases = 0;
    for (float minDistance = BallRules::START_DISTANCE;; minDistance = ShrinkMinDistance(minDistance)) {
        const GridGeometry geometry = ComputeGridGeometry(3, minDistance, SignedLatticeScale());
        if (std::pow(LATTICE_SIZE / std::min(2 * geometry.reach + 1, LATTICE_SIZE), 3) > (1 << 16)) {
            break;
        }
        RoundBucketIndex probe;
        ASSERT_TRUE(probe.Reset(geometry));
        const int32_t width = probe.round.grid.bucketWidth;
        const int32_t reach = probe.round.grid.reach;
        ASSERT_GE(width, std::min(2 * reach + 1, LATTICE_SIZE));
        if (width >= LATTICE_SIZE / 2) {
            continue;  // one or two buckets an axis: no face inside the ball to cross
        }
        // The lattice steps of the minimum distance: the signed lattice steps
        // by 2 / 32767.
        const double steps = static_cast<double>(minDistance) * LATTICE_MAX / 2;
        const auto within = static_cast<int32_t>(std::floor(steps - 0.01));
        const auto beyond = static_cast<int32_t>(std::ceil(steps + 0.01));
        const int32_t bucket = LATTICE_SIZE / 2 / width;  // the bucket at the ball's centre
        for (int axis = 0; axis < 3; ++axis) {
            // The sample lies within or beyond the bucket's faces for offsets
            // below `within` and from width - within on.
            for (const int32_t offset : {0, 1, within - 1, within, within + 1, reach, width - reach, width - within - 1,
                                         width - within, width - within + 1, width - 2, width - 1}) {
                if (offset < 0 || offset >= width) {
                    continue;
                }
                LatticePoint<3> candidate{{LATTICE_SIZE / 2, LATTICE_SIZE / 2, LATTICE_SIZE / 2}};
                candidate.index[axis] = bucket * width + offset;
                for (const int32_t side : {-1, 1}) {
                    for (const int32_t distance : {within, beyond}) {
                        LatticePoint<3> sample = candidate;
                        sample.index[axis] += side * distance;
                        if (!inBall(candidate) || !inBall(sample)) {
                            continue;
                        }
                        RoundBucketIndex index;
                        ASSERT_TRUE(index.Reset(geometry));
                        ASSERT_TRUE(index.Insert(sample));
                        ASSERT_EQ(index.Conflicts(candidate), says(candidate, sample, minDistance))
                            << "minimum distance " << minDistance << ", axis " << axis << ", offset " << offset
                            << ", side " << side << ", distance " << distance;
                        ++cases;
                    }
                }
            }
        }
    }
    EXPECT_GE(cases, 400);
}

// A fresh grid filled in row order (the samples of a run of the ball, into
// the grid of its last minimum distance, which outgrows the caches) answers
// as one filled in list order, for candidates anywhere in the ball and near
// its samples; a refused allocation of the ordering fails the filling.
TEST(RoundBucketGridTest, FillsAFreshGridInRowOrderAsInListOrder)
{
    const int32_t count = 200000;
    std::vector<Point3> samples(static_cast<std::size_t>(count));
    std::vector<float> acceptedAt(samples.size());
    ASSERT_EQ(Generate(7, std::span(samples), {.acceptedAt = acceptedAt, .shape = {ShapeKind::Ball}}), Status::Ok);
    const GridGeometry geometry = ComputeGridGeometry(3, acceptedAt.back(), SignedLatticeScale());
    const auto latticePointOf = [](const Point3& sample) {
        return LatticePoint<3>{{SignedLatticeIndex(sample.x), SignedLatticeIndex(sample.y), SignedLatticeIndex(sample.z)}};
    };
    RoundBucketIndex inRowOrder;
    RoundBucketIndex inListOrder;
    ASSERT_TRUE(inRowOrder.Reset(geometry));
    ASSERT_TRUE(inListOrder.Reset(geometry));
    ASSERT_TRUE(inRowOrder.round.grid.prefetch);
    ASSERT_TRUE(inRowOrder.InsertAll(samples.data(), count, latticePointOf));
    for (const Point3& sample : samples) {
        ASSERT_TRUE(inListOrder.Insert(latticePointOf(sample)));
    }
    std::mt19937 generator(577);
    std::uniform_int_distribution<int32_t> anywhere(0, LATTICE_MAX);
    std::uniform_int_distribution<int32_t> near(-3 * inRowOrder.round.grid.reach / 2, 3 * inRowOrder.round.grid.reach / 2);
    int conflicting = 0;
    for (int i = 0; i < 40000; ++i) {
        LatticePoint<3> candidate{};
        const LatticePoint<3> sample = latticePointOf(samples[static_cast<std::size_t>(i) * 7 % samples.size()]);
        for (int axis = 0; axis < 3; ++axis) {
            candidate.index[axis] = i % 2 == 0 ? anywhere(generator)
                                               : std::clamp(sample.index[axis] + near(generator), 0, LATTICE_MAX);
        }
        int64_t squared = 0;
        for (const int32_t draw : candidate.index) {
            squared += int64_t{2 * draw - LATTICE_MAX} * (2 * draw - LATTICE_MAX);
        }
        if (squared > ODD_RADIUS_SQUARED) {
            continue;
        }
        const bool answer = inListOrder.Conflicts(candidate);
        conflicting += answer ? 1 : 0;
        ASSERT_EQ(inRowOrder.Conflicts(candidate), answer) << i;
    }
    EXPECT_GE(conflicting, 1000);
    for (int64_t k = 1; k <= 3; ++k) {
        RoundBucketIndex refused;
        ASSERT_TRUE(refused.Reset(geometry));
        RefuseAllocationAfter(k);
        EXPECT_FALSE(refused.InsertAll(samples.data(), count, latticePointOf)) << "allocation " << k;
        EXPECT_FALSE(AllocationRefusalPending());
        RefuseAllocationAfter(0);
    }
}

// Samples whose squared lattice distance from the candidate lies between the
// bounds that settle a test alone, so that the exact test decides each: many
// that it finds free, then one that conflicts, all near each other (several
// share a bucket). The answer must be the last one's.
TEST(BucketGridTest, RunsTheExactTestOnEverySampleBetweenTheLatticeBounds)
{
    std::mt19937 generator(31);
    std::uniform_int_distribution<int32_t> inner(LATTICE_SIZE / 4, 3 * LATTICE_SIZE / 4);
    std::normal_distribution<double> direction(0.0, 1.0);
    int decided = 0;
    for (const float minDistance : ShrinkSequence()) {
        const GridGeometry geometry = ComputeGridGeometry(3, minDistance);
        if (std::pow(LATTICE_SIZE / std::min(2 * geometry.reach + 1, LATTICE_SIZE), 3) > (1 << 19)) {
            break;
        }
        const LatticePoint<3> candidate{{inner(generator), inner(generator), inner(generator)}};
        std::vector<LatticePoint<3>> free;
        std::vector<LatticePoint<3>> conflicting;
        for (int attempt = 0; attempt < 200000 && (free.size() < 12 || conflicting.empty()); ++attempt) {
            double offset[3];
            double norm = 0.0;
            for (double& o : offset) {
                o = direction(generator);
                norm += o * o;
            }
            LatticePoint<3> sample{};
            int64_t squared = 0;
            bool inside = true;
            for (int axis = 0; axis < 3; ++axis) {
                const long step = std::lround(offset[axis] / std::sqrt(norm) * minDistance * LATTICE_MAX);
                sample.index[axis] = candidate.index[axis] + static_cast<int32_t>(step);
                inside = inside && sample.index[axis] >= 0 && sample.index[axis] <= LATTICE_MAX;
                squared += step * step;
            }
            if (!inside || squared <= geometry.surelyConflicting || squared > geometry.possiblyConflicting) {
                continue;
            }
            (ConflictTestSays(candidate, sample, minDistance) ? conflicting : free).push_back(sample);
        }
        if (free.empty() || conflicting.empty()) {
            continue;
        }
        BucketIndex index;
        ASSERT_TRUE(index.Reset(geometry));
        for (const LatticePoint<3>& sample : free) {
            ASSERT_TRUE(index.Insert(sample));
        }
        ASSERT_FALSE(index.Conflicts(candidate)) << "minimum distance " << minDistance;
        ASSERT_TRUE(index.Insert(conflicting.front()));
        ASSERT_TRUE(index.Conflicts(candidate)) << "minimum distance " << minDistance;
        ++decided;
    }
    EXPECT_GE(decided, 5);
}

// A covered box must hold only candidates that conflict with the sample that
// covered it, and most of the sure-conflict disc should be covered.
TEST(CoverageMaskTest, CoversOnlyCandidatesThatConflict)
{
    std::mt19937 generator(7);
    const float* coordinates = LatticeCoordinates();
    for (const float minDistance : ShrinkSequence()) {
        if (minDistance < 2e-4f) {
            break;
        }
        const GridGeometry geometry = ComputeGridGeometry(2, minDistance);
        const int32_t reach = geometry.reach;
        std::uniform_int_distribution<int32_t> anywhere(0, LATTICE_MAX);
        std::uniform_int_distribution<int32_t> near(-reach, reach);
        for (int trial = 0; trial < 4; ++trial) {
            CoverageMask<2> mask;
            ASSERT_TRUE(ResetCoverageMask(mask, geometry));
            const LatticePoint<2> sample{{anywhere(generator), anywhere(generator)}};
            CoverAround(mask, sample);
            int covered = 0;
            int conflicting = 0;
            for (int probe = 0; probe < 2000; ++probe) {
                const LatticePoint<2> candidate{{sample.index[0] + near(generator), sample.index[1] + near(generator)}};
                if (std::min(candidate.index[0], candidate.index[1]) < 0 ||
                    std::max(candidate.index[0], candidate.index[1]) > LATTICE_MAX) {
                    continue;
                }
                const bool conflicts =
                    Conflicts(Point2{coordinates[candidate.index[0]], coordinates[candidate.index[1]]},
                              Point2{coordinates[sample.index[0]], coordinates[sample.index[1]]}, minDistance);
                const bool isCovered = IsCovered(mask, candidate);
                ASSERT_TRUE(!isCovered || conflicts) << "minimum distance " << minDistance;
                covered += isCovered ? 1 : 0;
                conflicting += conflicts ? 1 : 0;
            }
            // Boxes of a third of a cell cover most of the disc away from the
            // edges of the square (boxes that cross an edge stay uncovered).
            EXPECT_GT(covered, conflicting / 3) << "minimum distance " << minDistance;
        }
    }
}

// Marking by stamps must set exactly the boxes that working out each row
// sets, for every minimum distance that has stamps, samples anywhere
// including the edges and corners of the square.
TEST(CoverageMaskTest, StampsCoverTheSameBoxesAsRowByRowMarking)
{
    std::mt19937 generator(11);
    std::uniform_int_distribution<int32_t> anywhere(0, LATTICE_MAX);
    std::uniform_int_distribution<int32_t> nearEdge(0, 40);
    int stamped = 0;
    for (const float minDistance : ShrinkSequence()) {
        const GridGeometry geometry = ComputeGridGeometry(2, minDistance);
        CoverageMask<2> byStamp;
        CoverageMask<2> byRow;
        ASSERT_TRUE(ResetCoverageMask(byStamp, geometry));
        if (byStamp.stampRows < 0) {
            continue;
        }
        if (static_cast<int64_t>(byStamp.wordsPerRow) * byStamp.boxesPerAxis > (1 << 22)) {
            break;
        }
        ASSERT_TRUE(ResetCoverageMask(byRow, geometry));
        byRow.stampRows = -1;
        for (int i = 0; i < 300; ++i) {
            LatticePoint<2> sample{{anywhere(generator), anywhere(generator)}};
            if (i % 3 == 0) {
                sample.index[i % 2] = i % 6 < 3 ? nearEdge(generator) : LATTICE_MAX - nearEdge(generator);
            }
            CoverAround(byStamp, sample);
            CoverAround(byRow, sample);
        }
        const std::size_t words = static_cast<std::size_t>(byStamp.wordsPerRow) * byStamp.boxesPerAxis + 1;
        ASSERT_TRUE(std::equal(byStamp.words.get(), byStamp.words.get() + words, byRow.words.get()))
            << "minimum distance " << minDistance;
        ++stamped;
    }
    EXPECT_GE(stamped, 5);
}

}  // namespace
}  // namespace quorvell
