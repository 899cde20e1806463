// The shapes' indexed sampler against the reference scan, which defines each
// shape's set.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "common/allocation_failure.h"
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
    // 2-D boxes whose longer extent is a whole multiple of the shorter go
    // through their own grid (BoxGridIndex), the others through buckets.
    {{ShapeKind::Box, {2, 1, 1}}, 2},
    {{ShapeKind::Box, {4, 1, 1}}, 2},
    {{ShapeKind::Box, {1, 4, 1}}, 2},
    {{ShapeKind::Box, {3, 1.5f, 1}}, 2},
    {{ShapeKind::Box, {1, 0.0625f, 1}}, 2},
    {{ShapeKind::Box, {0.3f, 5, 1}}, 2},
    {{ShapeKind::Box, {0x1p-32f, 0x1p32f, 1}}, 2},
    {{ShapeKind::Box, {4, 1, 1}}, 3},
    {{ShapeKind::Box, {1, 0.25f, 2}}, 3},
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

// The box's candidates are located by table from their draws: every draw
// along every axis must land in the bucket, neighbour and box of the mask
// that locating its coordinate gives, for grids of every size a run uses
// (down to minimum distances below the lattice's spacing).
template <int Dim>
void ExpectDrawsLocatedAsCoordinates(const BoxRules<Dim>& rules)
{
    using Grid = ShapeGrid<BoxRules<Dim>>;
    RandomSource random;
    random.Seed(7);
    for (const float minDistance : {2.0f, 0.5f, 0.0371f, 0.0021f, 0.00013f, 1e-5f}) {
        for (const int64_t count : {int64_t{100}, int64_t{1000000}}) {
            Grid grid;
            ASSERT_TRUE(ResetShapeGrid(grid, rules, minDistance, count));
            for (int32_t draw = 0; draw < LATTICE_SIZE; ++draw) {
                LatticePoint<Dim> draws{};
                typename BoxRules<Dim>::Sample sample{};
                for (int axis = 0; axis < Dim; ++axis) {
                    draws.index[axis] = axis == draw % Dim ? draw : random.Next();
                }
                sample.x = rules.Scaled(draws.index[0], 0);
                sample.y = rules.Scaled(draws.index[1], 1);
                if constexpr (Dim == 3) {
                    sample.z = rules.Scaled(draws.index[2], 2);
                }
                typename Grid::Place byTable{};
                grid.LocateDrawsInto(draws, byTable);
                const typename Grid::Place byCoordinates = grid.Locate(sample);
                for (int axis = 0; axis < Dim; ++axis) {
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
    ExpectDrawsLocatedAsCoordinates(BoxRules<3>{{}, {4, 1, 1}});
    ExpectDrawsLocatedAsCoordinates(BoxRules<3>{{}, {1, 0.25f, 2}});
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
