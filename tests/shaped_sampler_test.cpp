// The shapes' indexed sampler against the reference scan, which defines each
// shape's set.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <functional>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "common/allocation_failure.h"
#include "sampling/index/box_bucket_index.h"
#include "sampling/index/shape_grid.h"
#include "sampling/linear_scan_sampler.h"
#include "sampling/shape.h"
#include "sampling/shaped_sampler.h"
#include "list_fingerprint.h"

namespace quorvell {
namespace {

using testing::Fingerprint;

struct ShapedRun {
    std::vector<float> coordinates;  // every coordinate, in order
    std::vector<float> acceptedAt;
    uint32_t finalState = 0;
    Status status = Status::Ok;
};

template <typename Sample, bool Linear>
ShapedRun Generate(const Shape& shape, uint32_t seed, int32_t count, const std::function<bool(std::size_t)>& progress = {})
{
    RandomSource random;
    random.Seed(seed);
    std::vector<Sample> list(static_cast<std::size_t>(count));
    ShapedRun run;
    run.acceptedAt.resize(static_cast<std::size_t>(count));
    if constexpr (Linear) {
        GenerateSamplesByLinearScan(random, std::span(list), std::span(run.acceptedAt), shape);
    } else {
        GenerateOptions options{.acceptedAt = run.acceptedAt, .progress = progress};
        options.shape = shape;
        run.status = GenerateShapedSamples(random, std::span(list), options);
    }
    const float* values = reinterpret_cast<const float*>(list.data());
    run.coordinates.assign(values, values + list.size() * (sizeof(Sample) / sizeof(float)));
    run.finalState = random.state;
    return run;
}

struct ShapeCase {
    Shape shape;
    int dimension;
};

const std::vector<ShapeCase> SHAPES = {
    // 2-D boxes whose longer extent is at most 32 times the shorter go
    // through their own grid (BoxGridIndex), whole multiples or not; the
    // others through buckets.
    {{ShapeKind::Box, {2, 1, 1}}, 2},
    {{ShapeKind::Box, {4, 1, 1}}, 2},
    {{ShapeKind::Box, {1, 4, 1}}, 2},
    {{ShapeKind::Box, {3, 1.5f, 1}}, 2},
    {{ShapeKind::Box, {1, 0.0625f, 1}}, 2},
    {{ShapeKind::Box, {0.3f, 5, 1}}, 2},
    {{ShapeKind::Box, {16, 9, 1}}, 2},
    {{ShapeKind::Box, {1, 0.7f, 1}}, 2},
    {{ShapeKind::Box, {17, 1, 1}}, 2},
    {{ShapeKind::Box, {1, 0x1p-5f, 1}}, 2},
    {{ShapeKind::Box, {1, 0x1.fep-6f, 1}}, 2},
    {{ShapeKind::Box, {0x1p-32f, 0x1p32f, 1}}, 2},
    {{ShapeKind::Box, {4, 1, 1}}, 3},
    {{ShapeKind::Box, {1, 0.25f, 2}}, 3},
    {{ShapeKind::Box, {0.3f, 5, 1}}, 3},
    {{ShapeKind::Box, {0x1p-20f, 1, 0x1p20f}}, 3},
    {{ShapeKind::Disc}, 2},
    {{ShapeKind::Ball}, 3},
    {{ShapeKind::Sphere}, 3},
    {{ShapeKind::Hemisphere}, 3},
    {{ShapeKind::CosineHemisphere}, 3},
    {{ShapeKind::Periodic}, 1},
    {{ShapeKind::Periodic}, 2},
    {{ShapeKind::Periodic}, 3},
};

template <typename Sample>
void ExpectSameAsLinearScan(const Shape& shape, uint32_t seed, int32_t count)
{
    const ShapedRun reference = Generate<Sample, true>(shape, seed, count);
    const ShapedRun indexed = Generate<Sample, false>(shape, seed, count);
    ASSERT_EQ(indexed.status, Status::Ok);
    ASSERT_EQ(indexed.coordinates, reference.coordinates)
        << ShapeName(shape.kind) << " seed " << seed << ", count " << count;
    EXPECT_EQ(indexed.acceptedAt, reference.acceptedAt) << ShapeName(shape.kind) << " seed " << seed;
    EXPECT_EQ(indexed.finalState, reference.finalState) << ShapeName(shape.kind) << " seed " << seed;
}

void ExpectSameAsLinearScan(const ShapeCase& shape, uint32_t seed, int32_t count)
{
    switch (shape.dimension) {
    case 1:
        ExpectSameAsLinearScan<float>(shape.shape, seed, count);
        break;
    case 2:
        ExpectSameAsLinearScan<Point2>(shape.shape, seed, count);
        break;
    default:
        ExpectSameAsLinearScan<Point3>(shape.shape, seed, count);
        break;
    }
}

TEST(ShapedSamplerTest, GivesTheLinearScansListForEveryShapeOnManySeedsAndCounts)
{
    for (const ShapeCase& shape : SHAPES) {
        uint32_t seed = 12345;
        for (int i = 0; i < 12; ++i) {
            seed = seed * 2654435761u + 97u;
            for (const int32_t count : {1, 2, 7, 60, 333}) {
                ExpectSameAsLinearScan(shape, seed, count);
            }
        }
        for (const uint32_t seed : {0u, 1u, 20261217u, 4294967295u}) {
            ExpectSameAsLinearScan(shape, seed, 3000);
        }
    }
}

// The 1-D periodic shape holds every one of its 32768 values: at the end the
// minimum distance falls below their spacing and only equal values conflict.
TEST(ShapedSamplerTest, FillsThePeriodicLineToItsLimit)
{
    ExpectSameAsLinearScan<float>(Shape{ShapeKind::Periodic}, 5, 4000);
    const ShapedRun whole = Generate<float, false>(Shape{ShapeKind::Periodic}, 5, 32768);
    ASSERT_EQ(whole.status, Status::Ok);
    std::vector<float> sorted = whole.coordinates;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        ASSERT_EQ(sorted[i], static_cast<float>(i) / 32768.0f) << i;
    }
}

TEST(ShapedSamplerTest, PausingForProgressChangesNothing)
{
    const int32_t count = static_cast<int32_t>(PROGRESS_INTERVAL) + 5000;
    for (const ShapeCase& shape : SHAPES) {
        if (shape.dimension == 1) {
            continue;  // the periodic line holds fewer than PROGRESS_INTERVAL points
        }
        const auto run = [&](auto sample, const std::function<bool(std::size_t)>& progress) {
            return Generate<decltype(sample), false>(shape.shape, 31, count, progress);
        };
        std::vector<std::size_t> reported;
        const auto record = [&](std::size_t done) {
            reported.push_back(done);
            return true;
        };
        ShapedRun plain;
        ShapedRun watched;
        switch (shape.dimension) {
        case 2:
            plain = run(Point2{}, {});
            watched = run(Point2{}, record);
            break;
        default:
            plain = run(Point3{}, {});
            watched = run(Point3{}, record);
            break;
        }
        EXPECT_EQ(watched.coordinates, plain.coordinates) << ShapeName(shape.shape.kind);
        EXPECT_EQ(watched.finalState, plain.finalState) << ShapeName(shape.shape.kind);
        EXPECT_EQ(reported, std::vector<std::size_t>{PROGRESS_INTERVAL}) << ShapeName(shape.shape.kind);
    }
    const ShapedRun stopped = Generate<Point2, false>(Shape{ShapeKind::Disc}, 31, count, [](std::size_t) { return false; });
    EXPECT_EQ(stopped.status, Status::Stopped);
    const ShapedRun plain = Generate<Point2, false>(Shape{ShapeKind::Disc}, 31, count);
    EXPECT_TRUE(std::equal(plain.coordinates.begin(), plain.coordinates.begin() + 2 * PROGRESS_INTERVAL,
                           stopped.coordinates.begin()));
}

// The 2-D box too long for its own grid (BoxGridIndex) locates its
// candidates in the shapes' bucket grid by table from their draws: every draw
// along every axis must land in the bucket, neighbour and box of the mask
// that locating its coordinate gives, for grids of every size a run uses
// (down to minimum distances below the lattice's spacing). (The 3-D box files
// its candidates by their draws themselves, and its samples by the draws
// that their coordinates give back: BoxBucketGridTest.FindsTheDrawOfEveryCoordinate.)
void ExpectDrawsLocatedAsCoordinates(const BoxRules<2>& rules)
{
    using Grid = ShapeGrid<BoxRules<2>>;
    RandomSource random;
    random.Seed(7);
    for (const float minDistance : {2.0f, 0.5f, 0.0371f, 0.0021f, 0.00013f, 1e-5f}) {
        for (const int64_t count : {int64_t{100}, int64_t{1000000}}) {
            Grid grid;
            ASSERT_TRUE(ResetShapeGrid(grid, rules, minDistance, count));
            for (int32_t draw = 0; draw < LATTICE_SIZE; ++draw) {
                LatticePoint<2> draws{};
                for (int axis = 0; axis < 2; ++axis) {
                    draws.index[axis] = axis == draw % 2 ? draw : random.Next();
                }
                const Point2 sample{rules.Scaled(draws.index[0], 0), rules.Scaled(draws.index[1], 1)};
                Grid::Place byTable{};
                grid.LocateDrawsInto(draws, byTable);
                const Grid::Place byCoordinates = grid.Locate(sample);
                for (int axis = 0; axis < 2; ++axis) {
                    ASSERT_EQ(byTable.bucket[axis], byCoordinates.bucket[axis]) << minDistance << " " << draw;
                    ASSERT_EQ(byTable.neighbour[axis], byCoordinates.neighbour[axis]) << minDistance << " " << draw;
                }
                ASSERT_EQ(byTable.box, byCoordinates.box) << minDistance << " " << draw;
            }
        }
    }
}

TEST(ShapedSamplerTest, LocatesTheBoxsDrawsAsTheirCoordinates)
{
    ExpectDrawsLocatedAsCoordinates(BoxRules<2>{{}, {4, 1, 1}});
    ExpectDrawsLocatedAsCoordinates(BoxRules<2>{{}, {0.3f, 5, 1}});
    ExpectDrawsLocatedAsCoordinates(BoxRules<2>{{}, {0x1p-32f, 0x1p32f, 1}});
}

// The 3-D box's bucket grid files samples by their draws and weighs each
// axis's draw differences by its step: it must answer as the box's own
// conflict test (BoxRules::Measure <= Bound, on the coordinates) over every
// sample it holds, at every minimum distance of a run, down to below the
// lattice's spacing, for boxes long and flat, with extents far apart, and for
// runs small enough that its buckets are widened to stay within its budget.
struct BoxGridCase {
    BoxRules<3> rules;
    int64_t count;  // the run's count that the grid is sized for
};

const BoxGridCase BOX_GRID_CASES[] = {
    {BoxRules<3>{{}, {4, 1, 1}}, 30000},
    {BoxRules<3>{{}, {4, 1, 1}}, 500},
    {BoxRules<3>{{}, {1, 0.25f, 2}}, 30000},
    {BoxRules<3>{{}, {0.3f, 5, 1}}, 2000},
    {BoxRules<3>{{}, {0x1p-32f, 1, 0x1p32f}}, 30000},
    {BoxRules<3>{{}, {3, 3, 3}}, 30000},
};

std::vector<float> BoxCoordinates(const BoxRules<3>& rules)
{
    std::vector<float> coordinates(3 * static_cast<std::size_t>(LATTICE_SIZE));
    for (int axis = 0; axis < 3; ++axis) {
        for (int32_t draw = 0; draw < LATTICE_SIZE; ++draw) {
            coordinates[static_cast<std::size_t>(axis) * LATTICE_SIZE + static_cast<std::size_t>(draw)] =
                rules.Scaled(draw, axis);
        }
    }
    return coordinates;
}

Point3 BoxSample(const BoxRules<3>& rules, const LatticePoint<3>& draws)
{
    return Point3{rules.Scaled(draws.index[0], 0), rules.Scaled(draws.index[1], 1), rules.Scaled(draws.index[2], 2)};
}

bool BoxRulesSay(const BoxRules<3>& rules, const LatticePoint<3>& a, const LatticePoint<3>& b, float minDistance)
{
    return rules.Measure(BoxSample(rules, a), BoxSample(rules, b)) <= rules.Bound(minDistance);
}

std::vector<float> BoxShrinkSequence(const BoxRules<3>& rules)
{
    std::vector<float> sequence;
    for (float d = rules.StartDistance(); d > rules.StartDistance() * 1e-6f; d = ShrinkMinDistance(d)) {
        sequence.push_back(d);
    }
    return sequence;
}

// Draws `offset` (a direction, times `radius` in the box's units) away from
// some draws, kept on the lattice.
LatticePoint<3> DrawsAway(const BoxRules<3>& rules, const LatticePoint<3>& from, const double (&offset)[3], double radius)
{
    LatticePoint<3> draws{};
    for (int axis = 0; axis < 3; ++axis) {
        const double steps = offset[axis] * radius * COORDINATE_DIVISOR / static_cast<double>(rules.extent[axis]);
        draws.index[axis] = static_cast<int32_t>(std::clamp(
            std::round(from.index[axis] + std::clamp(steps, -65536.0, 65536.0)), 0.0, static_cast<double>(LATTICE_MAX)));
    }
    return draws;
}

void RandomDirection(std::mt19937& generator, double (&offset)[3])
{
    std::normal_distribution<double> normal(0.0, 1.0);
    double norm = 0.0;
    for (double& o : offset) {
        o = normal(generator);
        norm += o * o;
    }
    for (double& o : offset) {
        o /= std::sqrt(norm);
    }
}

TEST(BoxBucketGridTest, DecidesExactlyAsTheBoxsConflictTestForAnySetOfSamples)
{
    std::mt19937 generator(2031);
    std::uniform_int_distribution<int32_t> anywhere(0, LATTICE_MAX);
    std::uniform_int_distribution<int32_t> edge(0, 1);
    for (const BoxGridCase& box : BOX_GRID_CASES) {
        const std::vector<float> coordinates = BoxCoordinates(box.rules);
        for (const float minDistance : BoxShrinkSequence(box.rules)) {
            BoxBucketIndex index;
            ASSERT_TRUE(ResetBoxBucketIndex(index, box.rules, minDistance, box.count, coordinates.data()));
            const BoxBucketGrid& grid = index.grid;
            ASSERT_LE(int64_t{grid.bucketsAlong[0]} * grid.bucketsAlong[1] * grid.bucketsAlong[2],
                      std::max<int64_t>(4096, 4 * box.count));
            std::vector<LatticePoint<3>> samples;
            const auto add = [&](const LatticePoint<3>& sample) {
                ASSERT_TRUE(InsertIntoBoxBucketGrid(index.grid, sample));
                samples.push_back(sample);
            };
            for (int i = 0; i < 150; ++i) {
                add(LatticePoint<3>{{anywhere(generator), anywhere(generator), anywhere(generator)}});
            }
            // 40 samples within one bucket (overflowing it several times),
            // and 20 on the box's corners and edges.
            const LatticePoint<3> centre{{anywhere(generator), anywhere(generator), anywhere(generator)}};
            for (int i = 0; i < 40; ++i) {
                LatticePoint<3> sample{};
                for (int axis = 0; axis < 3; ++axis) {
                    std::uniform_int_distribution<int32_t> near(-grid.reach[axis] / 2, grid.reach[axis] / 2);
                    sample.index[axis] = std::clamp(centre.index[axis] + near(generator), 0, LATTICE_MAX);
                }
                add(sample);
            }
            for (int i = 0; i < 20; ++i) {
                add(LatticePoint<3>{{edge(generator) * LATTICE_MAX, anywhere(generator), edge(generator) * LATTICE_MAX}});
            }
            for (int probe = 0; probe < 2000; ++probe) {
                const LatticePoint<3>& sample = samples[static_cast<std::size_t>(probe) % samples.size()];
                double offset[3];
                RandomDirection(generator, offset);
                const double radius = static_cast<double>(minDistance) * (1.0 + (probe % 21 - 10) * 1e-3);
                const LatticePoint<3> candidate = DrawsAway(box.rules, sample, offset, radius);
                const bool expected = std::any_of(samples.begin(), samples.end(), [&](const LatticePoint<3>& s) {
                    return BoxRulesSay(box.rules, candidate, s, minDistance);
                });
                ASSERT_EQ(ConflictsInBoxBucketGrid(grid, candidate), expected)
                    << box.rules.extent[0] << "x" << box.rules.extent[1] << "x" << box.rules.extent[2] << ", minimum distance "
                    << minDistance << ", probe " << probe;
            }
        }
    }
}

// Samples whose distance of draws lies so near the minimum distance that the
// grid's bounds leave it to the exact test: many that it finds free, then one
// that conflicts. The answer must be the last one's.
TEST(BoxBucketGridTest, RunsTheExactTestOnEverySampleBetweenItsBounds)
{
    std::mt19937 generator(37);
    std::uniform_int_distribution<int32_t> inner(LATTICE_SIZE / 4, 3 * LATTICE_SIZE / 4);
    // (The box 2^-32 x 1 x 2^32 seldom has one: its distances are nearly whole
    // steps along its long axis.)
    int decided = 0;
    for (const BoxGridCase& box : BOX_GRID_CASES) {
        const std::vector<float> coordinates = BoxCoordinates(box.rules);
        for (const float minDistance : BoxShrinkSequence(box.rules)) {
            BoxBucketIndex index;
            ASSERT_TRUE(ResetBoxBucketIndex(index, box.rules, minDistance, box.count, coordinates.data()));
            const BoxBucketGrid& grid = index.grid;
            const LatticePoint<3> candidate{{inner(generator), inner(generator), inner(generator)}};
            std::vector<LatticePoint<3>> free;
            std::vector<LatticePoint<3>> conflicting;
            for (int attempt = 0; attempt < 20000 && (free.size() < 12 || conflicting.empty()); ++attempt) {
                double offset[3];
                RandomDirection(generator, offset);
                const LatticePoint<3> sample = DrawsAway(box.rules, candidate, offset, minDistance);
                // The sum that the grid's bounds are set on, here in double.
                double squared = 0.0;
                for (int axis = 0; axis < 3; ++axis) {
                    const double steps = (sample.index[axis] - candidate.index[axis]) * static_cast<double>(grid.step[axis]);
                    squared += steps * steps;
                }
                if (squared < grid.sureBound * (1 + 1e-5) || squared > grid.possibleBound * (1 - 1e-5)) {
                    continue;
                }
                (BoxRulesSay(box.rules, candidate, sample, minDistance) ? conflicting : free).push_back(sample);
            }
            if (free.empty() || conflicting.empty()) {
                continue;
            }
            for (const LatticePoint<3>& sample : free) {
                ASSERT_TRUE(InsertIntoBoxBucketGrid(index.grid, sample));
            }
            ASSERT_FALSE(ConflictsInBoxBucketGrid(grid, candidate)) << "minimum distance " << minDistance;
            ASSERT_TRUE(InsertIntoBoxBucketGrid(index.grid, conflicting.front()));
            ASSERT_TRUE(ConflictsInBoxBucketGrid(grid, candidate)) << "minimum distance " << minDistance;
            ++decided;
        }
    }
    EXPECT_GE(decided, 5 * static_cast<int>(std::size(BOX_GRID_CASES) - 1));
}

// Samples of the list are filed by the draws that give their coordinates:
// every draw along every axis must come back from its coordinate.
TEST(BoxBucketGridTest, FindsTheDrawOfEveryCoordinate)
{
    for (const BoxGridCase& box : BOX_GRID_CASES) {
        const std::vector<float> coordinates = BoxCoordinates(box.rules);
        BoxBucketIndex index;
        ASSERT_TRUE(ResetBoxBucketIndex(index, box.rules, box.rules.StartDistance(), box.count, coordinates.data()));
        for (int axis = 0; axis < 3; ++axis) {
            for (int32_t draw = 0; draw < LATTICE_SIZE; ++draw) {
                ASSERT_EQ(index.DrawOf(box.rules.Scaled(draw, axis), axis), draw) << box.rules.extent[axis];
            }
        }
    }
}

// The sphere's grid against a scan of its samples with the shape's own test,
// for candidates whose distance lies within rounding of the minimum distance
// and for bounds that fall exactly on a sample's measure, its float below and
// above: buckets of every count up to full, chains of overflow buckets
// (a cluster of samples in one bucket), and empty buckets.
template <bool UPPER>
void ExpectSphereGridDecidesAsItsScan()
{
    using Rules = SphereRules<UPPER>;
    using Grid = ShapeGrid<Rules>;
    const Rules rules;
    std::mt19937 generator(UPPER ? 4177 : 4111);
    std::normal_distribution<double> normal;
    const auto direction = [&] {
        double v[3] = {normal(generator), normal(generator), normal(generator)};
        if (UPPER) {
            v[2] = std::fabs(v[2]);
        }
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return Point3{static_cast<float>(v[0] / length), static_cast<float>(v[1] / length),
                      static_cast<float>(v[2] / length)};
    };
    // The point at chord `chord` from `from`, towards a random direction.
    const auto away = [&](const Point3& from, double chord) {
        const Point3 towards = direction();
        const double f[3] = {from.x, from.y, from.z};
        const double t[3] = {towards.x, towards.y, towards.z};
        const double along = f[0] * t[0] + f[1] * t[1] + f[2] * t[2];
        double e[3] = {t[0] - along * f[0], t[1] - along * f[1], t[2] - along * f[2]};
        const double length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        const double angle = 2.0 * std::asin(chord / 2.0);
        double p[3];
        for (int axis = 0; axis < 3; ++axis) {
            p[axis] = f[axis] * std::cos(angle) + e[axis] / length * std::sin(angle);
        }
        if (UPPER) {
            p[2] = std::fabs(p[2]);
        }
        return Point3{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    };
    // (At the first distance, 1, a slot past a bucket's count, which holds
    // 0, would lie within it of every candidate.)
    for (const float minDistance : {1.0f, 0.08f, 0.02f, 0.004f}) {
        Grid grid;
        ASSERT_TRUE(ResetShapeGrid(grid, rules, minDistance, 100000));
        std::vector<Point3> samples;
        const auto add = [&](const Point3& sample) {
            ASSERT_TRUE(grid.Insert(sample));
            samples.push_back(sample);
        };
        const auto scan = [&](const Point3& candidate) {
            return std::any_of(samples.begin(), samples.end(),
                               [&](const Point3& s) { return rules.Measure(candidate, s) <= grid.bound; });
        };
        // Spread as a run's samples are (so that most probes near one of them
        // are decided by it alone; at the first distance a few, which leave
        // room) ...
        const std::size_t spread = minDistance < 1.0f ? 400 : 3;
        for (int i = 0; i < 2000 && samples.size() < spread; ++i) {
            const Point3 sample = direction();
            if (!scan(sample)) {
                add(sample);
            }
        }
        // ... and, within a small fraction of a bucket of one place, many:
        // its bucket overflows several times.
        const Point3 centre = direction();
        for (int i = 0; i < 19; ++i) {
            add(away(centre, minDistance * 0.01 * (i + 1)));
        }
        const float bound = grid.bound;
        int conflicts = 0;
        for (int probe = 0; probe < 4000; ++probe) {
            const Point3& sample = samples[static_cast<std::size_t>(probe) % samples.size()];
            const Point3 candidate = away(sample, static_cast<double>(minDistance) * (1.0 + (probe % 21 - 10) * 2e-7));
            const bool expected = scan(candidate);
            conflicts += expected ? 1 : 0;
            ASSERT_EQ(grid.Conflicts(candidate, grid.Locate(candidate)), expected)
                << "minimum distance " << minDistance << ", probe " << probe;
            // The bound exactly on the candidate's measure to the sample, and
            // a float either side.
            const float measure = rules.Measure(candidate, sample);
            for (const float at : {std::nextafter(measure, 0.0f), measure, std::nextafter(measure, 4.0f)}) {
                grid.bound = at;
                ASSERT_EQ(grid.Conflicts(candidate, grid.Locate(candidate)), scan(candidate))
                    << "minimum distance " << minDistance << ", probe " << probe << ", bound " << at;
            }
            grid.bound = bound;
        }
        // The probes fall on both sides of the distance (where the samples
        // leave room).
        if (minDistance < 0.1f) {
            EXPECT_GT(conflicts, 400);
            EXPECT_LT(conflicts, 3600);
        }
    }
}

TEST(ShapedSamplerTest, SphereGridDecidesAsAScanOfItsSamples)
{
    ExpectSphereGridDecidesAsItsScan<false>();
    ExpectSphereGridDecidesAsItsScan<true>();
}

// Refuses the first allocation of a run, then the second, and so on, until
// the run makes no more than that: each refusal ends the run as OutOfMemory,
// and a run that gets all it asks for gives the whole list. The box's tables,
// the grids of every phase and their rebuilds all allocate.
TEST(ShapedSamplerTest, EveryRefusedAllocationEndsTheRunAsOutOfMemory)
{
    for (const ShapeCase& shape : SHAPES) {
        if (shape.dimension == 1) {
            continue;  // the periodic line's index is a fixed table
        }
        const auto run = [&] {
            return shape.dimension == 2 ? Generate<Point2, false>(shape.shape, 11, 3000)
                                        : Generate<Point3, false>(shape.shape, 11, 3000);
        };
        const ShapedRun whole = run();
        ASSERT_EQ(whole.status, Status::Ok);
        int refused = 0;
        for (int64_t k = 1;; ++k) {
            RefuseAllocationAfter(k);
            const ShapedRun attempt = run();
            const bool refusalHappened = !AllocationRefusalPending();
            RefuseAllocationAfter(0);
            if (!refusalHappened) {
                EXPECT_EQ(attempt.status, Status::Ok) << ShapeName(shape.shape.kind);
                EXPECT_EQ(attempt.coordinates, whole.coordinates) << ShapeName(shape.shape.kind);
                break;
            }
            ++refused;
            ASSERT_EQ(attempt.status, Status::OutOfMemory) << ShapeName(shape.shape.kind) << " allocation " << k;
        }
        // An index for each of the run's minimum distances, at least.
        EXPECT_GE(refused, 5) << ShapeName(shape.shape.kind);
    }
}

// Runs long enough that every shape's index outgrows the caches (and is then
// fetched ahead and rebuilt for each phase), far beyond what the reference
// scan can check. The fingerprints are of the lists (and of the last
// minimum distance and the random source's final state) that the shapes'
// first bucket grid made; that grid matched the reference scan on every
// seed and count above.
TEST(ShapedSamplerTest, MatchesStoredFingerprintsOfRunsBeyondTheCaches)
{
    struct LargeRun {
        ShapeCase shape;
        uint64_t fingerprint;
        uint32_t finalState;
    };
    const LargeRun runs[] = {
        {{{ShapeKind::Box, {4, 1, 1}}, 2}, 0x3bc5dd2fa83873fdull, 0x8b83e98fu},
        {{{ShapeKind::Box, {0.3f, 5, 1}}, 2}, 0x507678b87f46e138ull, 0x91c5fe71u},
        {{{ShapeKind::Box, {4, 1, 1}}, 3}, 0x0e0a8b65e0ccfceeull, 0xf6c3a81eu},
        {{{ShapeKind::Box, {1, 0.25f, 2}}, 3}, 0x79e16678eef2067eull, 0x2703557fu},
        {{{ShapeKind::Box, {0.3f, 5, 1}}, 3}, 0xe6c6881669e0eaf1ull, 0x77b4c9d7u},
        {{{ShapeKind::Box, {0x1p-20f, 1, 0x1p20f}}, 3}, 0x0986acba10a9973bull, 0x082487d3u},
        {{{ShapeKind::Disc}, 2}, 0xca96ef0c8ec86d92ull, 0x5b169a3du},
        {{{ShapeKind::Ball}, 3}, 0xae50b345f352826bull, 0x360c1f65u},
        {{{ShapeKind::Sphere}, 3}, 0x56724d454af9a187ull, 0xef71eae1u},
        {{{ShapeKind::Hemisphere}, 3}, 0x4521ff3a0fa26c11ull, 0x4545656au},
        {{{ShapeKind::CosineHemisphere}, 3}, 0x039c0a2bf7d4abcaull, 0x5b169a3du},
        {{{ShapeKind::Periodic}, 2}, 0xf61ef8de9accbd34ull, 0x91200243u},
        {{{ShapeKind::Periodic}, 3}, 0xda5241a006cd592bull, 0xdd695be2u},
    };
    const int32_t count = 200000;
    for (const LargeRun& large : runs) {
        ShapedRun run;
        switch (large.shape.dimension) {
        case 2:
            run = Generate<Point2, false>(large.shape.shape, 20261217u, count);
            break;
        default:
            run = Generate<Point3, false>(large.shape.shape, 20261217u, count);
            break;
        }
        ASSERT_EQ(run.status, Status::Ok);
        std::vector<float> whole = run.coordinates;
        whole.push_back(run.acceptedAt.back());
        EXPECT_EQ(Fingerprint(whole), large.fingerprint) << ShapeName(large.shape.shape.kind) << " " << large.shape.dimension;
        EXPECT_EQ(run.finalState, large.finalState) << ShapeName(large.shape.shape.kind) << " " << large.shape.dimension;
    }
}

}  // namespace
}  // namespace quorvell
