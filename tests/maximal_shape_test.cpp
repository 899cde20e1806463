// The Maximal progression in every shape: each shape's cell table against
// its linear-scan reference, and the properties that make the sets what they
// are, in the shape's own distance.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sampling/lattice.h"
#include "sampling/linear_scan_sampler.h"
#include "sampling/maximal_sampler.h"
#include "sampling/shape.h"
#include "sampling/shape_lattice.h"
#include "list_fingerprint.h"
#include "maximal_run.h"

namespace quorvell {
namespace {

std::string Describe(const Shape& shape, uint32_t seed, std::size_t count)
{
    return std::string(ShapeName(shape.kind)) + " " + std::to_string(shape.extent[0]) + "x" +
           std::to_string(shape.extent[1]) + "x" + std::to_string(shape.extent[2]) + ", seed " +
           std::to_string(seed) + ", count " + std::to_string(count);
}

template <typename Sample>
void ExpectTableMatchesLinearScan(const Shape& shape, uint32_t seed, std::size_t count)
{
    const MaximalRun<Sample> fast = RunMaximal<Sample, false>(shape, seed, count);
    const MaximalRun<Sample> reference = RunMaximal<Sample, true>(shape, seed, count);
    ASSERT_TRUE(fast.samples == reference.samples) << Describe(shape, seed, count);
    ASSERT_EQ(fast.acceptedAt, reference.acceptedAt) << Describe(shape, seed, count);
    ASSERT_EQ(fast.finalState, reference.finalState) << Describe(shape, seed, count);
}

struct ShapeCase {
    Shape shape;
    int dimension;
    std::size_t largeCount;  // a run through many levels and several refilings of the table
};

// Every shape in each of its dimensions; boxes long, flat and tiny, whose
// cells are cut differently along each axis.
const std::vector<ShapeCase>& ShapeCases()
{
    static const std::vector<ShapeCase> cases = {
        {{ShapeKind::Periodic}, 1, 2000},
        {{ShapeKind::Box, {2, 1, 1}}, 2, 700},
        {{ShapeKind::Box, {1, 1000, 1}}, 2, 700},
        {{ShapeKind::Box, {0x1p-30f, 0x1p-31f, 1}}, 2, 300},
        {{ShapeKind::Disc}, 2, 700},
        {{ShapeKind::Periodic}, 2, 700},
        {{ShapeKind::Box, {4, 1, 1}}, 3, 400},
        {{ShapeKind::Box, {0.5f, 3, 0.01f}}, 3, 300},
        {{ShapeKind::Ball}, 3, 400},
        {{ShapeKind::Sphere}, 3, 700},
        {{ShapeKind::Hemisphere}, 3, 700},
        {{ShapeKind::CosineHemisphere}, 3, 700},
        {{ShapeKind::Periodic}, 3, 400},
    };
    return cases;
}

template <typename Visit>
void ForEachDimension(int dimension, const Visit& visit)
{
    if (dimension == 1) {
        visit(float{});
    } else if (dimension == 2) {
        visit(Point2{});
    } else {
        visit(Point3{});
    }
}

// The seeds include 0 and ones with bit 31 set.
TEST(MaximalShapeTest, CellTableMatchesLinearScanInEveryShape)
{
    for (const ShapeCase& shapeCase : ShapeCases()) {
        ForEachDimension(shapeCase.dimension, [&](auto sample) {
            using Sample = decltype(sample);
            for (const uint32_t seed : {0u, 1u, 7u, 20261217u, 2708534849u, 4028364353u}) {
                for (const std::size_t count : {1u, 2u, 13u, 160u}) {
                    ExpectTableMatchesLinearScan<Sample>(shapeCase.shape, seed, count);
                }
            }
            for (const uint32_t seed : {3u, 99u}) {
                ExpectTableMatchesLinearScan<Sample>(shapeCase.shape, seed, shapeCase.largeCount);
            }
        });
    }
}

// Stored fingerprints of a run in every shape: every compiler and flag set
// must give these very lists (the values made by the linear-scan reference).
TEST(MaximalShapeTest, MatchesStoredFingerprints)
{
    const uint64_t stored[] = {
        0xd0f532dc2d2e115au,  // periodic line
        0x1223925c511e57e6u,  // box 2 x 1
        0xe541aa6d7fff8264u,  // box 1 x 1000
        0x5f843bb85a5c3e67u,  // box 2^-30 x 2^-31
        0xe876a5a537560779u,  // disc
        0xa78c500e7ec86611u,  // periodic square
        0xef4b2fa00e400626u,  // box 4 x 1 x 1
        0x4b97f44744f44f54u,  // box 0.5 x 3 x 0.01
        0xa9c15c75aa520fc8u,  // ball
        0xd1574422b5dc43d7u,  // sphere
        0x9d50a44e25fc6faeu,  // hemisphere
        0x446ba3dd3cd9eb16u,  // cosine-hemisphere
        0x3ffc9290b07aad04u,  // periodic cube
    };
    std::size_t row = 0;
    for (const ShapeCase& shapeCase : ShapeCases()) {
        ForEachDimension(shapeCase.dimension, [&](auto sample) {
            using Sample = decltype(sample);
            const MaximalRun<Sample> run = RunMaximal<Sample, false>(shapeCase.shape, 20261217u, 2000);
            std::vector<float> coordinates(run.samples.size() * sizeof(Sample) / sizeof(float));
            std::memcpy(coordinates.data(), run.samples.data(), coordinates.size() * sizeof(float));
            std::vector<float> both = run.acceptedAt;
            both.insert(both.end(), coordinates.begin(), coordinates.end());
            EXPECT_EQ(testing::Fingerprint(both), stored[row]) << "0x" << std::hex << testing::Fingerprint(both)
                                                               << std::dec << ", " << Describe(shapeCase.shape, 20261217u, 2000);
            ++row;
        });
    }
}

// A box of extents 1 is the cube, point for point: its cell table must give
// exactly what the cube's neighbour grid gives.
TEST(MaximalShapeTest, UnitBoxGivesTheCubesSets)
{
    for (const uint32_t seed : {1u, 5u, 77u}) {
        const Shape unitBox{ShapeKind::Box, {1, 1, 1}};
        EXPECT_TRUE((RunMaximal<Point2, false>(unitBox, seed, 3000).samples ==
                     RunMaximal<Point2, false>(Shape{}, seed, 3000).samples));
        EXPECT_TRUE((RunMaximal<Point3, false>(unitBox, seed, 2000).samples ==
                     RunMaximal<Point3, false>(Shape{}, seed, 2000).samples));
    }
}

// The cosine-weighted hemisphere is the disc's set lifted: its (x, y) are the
// disc's, and z = sqrt(1 - x^2 - y^2) from the exact integers.
TEST(MaximalShapeTest, CosineHemisphereIsTheDiscSetLifted)
{
    for (const uint32_t seed : {2u, 31u}) {
        const MaximalRun<Point3> lifted = RunMaximal<Point3, false>({ShapeKind::CosineHemisphere}, seed, 5000);
        const MaximalRun<Point2> disc = RunMaximal<Point2, false>({ShapeKind::Disc}, seed, 5000);
        EXPECT_EQ(lifted.acceptedAt, disc.acceptedAt);
        for (std::size_t i = 0; i < disc.samples.size(); ++i) {
            const Point2 flat = disc.samples[i];
            ASSERT_EQ(lifted.samples[i].x, flat.x) << i;
            ASSERT_EQ(lifted.samples[i].y, flat.y) << i;
            const int32_t ox = 2 * SignedLatticeIndex(flat.x) - LATTICE_MAX;
            const int32_t oy = 2 * SignedLatticeIndex(flat.y) - LATTICE_MAX;
            ASSERT_EQ(lifted.samples[i], LiftedOdd(ox, oy)) << i;
        }
    }
}

// Where each shape's points may lie.
template <typename Sample>
bool InShape(const Shape& shape, const Sample& sample)
{
    if constexpr (std::is_same_v<Sample, float>) {
        return sample >= 0.0f && sample < 1.0f;
    } else {
        float coordinates[3] = {sample.x, sample.y, 0.0f};
        constexpr int Dim = sizeof(Sample) / sizeof(float);
        if constexpr (Dim == 3) {
            coordinates[2] = sample.z;
        }
        double squared = 0.0;
        for (int axis = 0; axis < Dim; ++axis) {
            squared += static_cast<double>(coordinates[axis]) * coordinates[axis];
        }
        switch (shape.kind) {
        case ShapeKind::Box:
            for (int axis = 0; axis < Dim; ++axis) {
                if (!(coordinates[axis] >= 0.0f && coordinates[axis] <= shape.extent[axis])) {
                    return false;
                }
            }
            return true;
        case ShapeKind::Periodic:
            for (int axis = 0; axis < Dim; ++axis) {
                if (!(coordinates[axis] >= 0.0f && coordinates[axis] < 1.0f)) {
                    return false;
                }
            }
            return true;
        case ShapeKind::Disc:
        case ShapeKind::Ball:
            return squared < 1.0;
        case ShapeKind::Sphere:
            return std::fabs(squared - 1.0) < 1e-6;
        case ShapeKind::Hemisphere:
        case ShapeKind::CosineHemisphere:
            return std::fabs(squared - 1.0) < 1e-6 && coordinates[2] > 0.0f;
        default:
            return false;
        }
    }
}

// Every sample lies in its shape and farther than the distance it was
// accepted at (in the shape's own distance) from every earlier one; the
// distance starts at the shape's start and shrinks only by the schedule's
// factor of the dimension the shape spreads in.
TEST(MaximalShapeTest, EverySampleIsInItsShapeAndFartherThanItsDistanceFromEveryEarlierOne)
{
    for (const ShapeCase& shapeCase : ShapeCases()) {
        ForEachDimension(shapeCase.dimension, [&](auto sample) {
            using Sample = decltype(sample);
            const MaximalRun<Sample> run = RunMaximal<Sample, false>(shapeCase.shape, 11, 1500);
            WithShapeLattice<sizeof(Sample) / sizeof(float)>(shapeCase.shape, [&](const auto& lattice) {
                using Lattice = std::remove_cvref_t<decltype(lattice)>;
                if constexpr (std::is_same_v<typename Lattice::Sample, Sample>) {
                    ASSERT_EQ(run.acceptedAt[0], lattice.StartDistance()) << Describe(shapeCase.shape, 11, 1500);
                    for (std::size_t i = 0; i < run.samples.size(); ++i) {
                        ASSERT_TRUE(InShape(shapeCase.shape, run.samples[i])) << Describe(shapeCase.shape, 11, i);
                        const float distance = run.acceptedAt[i];
                        if (i > 0 && distance != run.acceptedAt[i - 1]) {
                            float expected = run.acceptedAt[i - 1];
                            while (expected > distance) {
                                expected = static_cast<float>(static_cast<double>(expected) *
                                                              MAXIMAL_SCHEDULE.shrinkFactor[Lattice::SPREAD - 1]);
                            }
                            ASSERT_EQ(expected, distance) << Describe(shapeCase.shape, 11, i);
                        }
                        for (std::size_t j = 0; j < i; ++j) {
                            ASSERT_GT(ShapeDistance(lattice.rules, run.samples[i], run.samples[j]), distance)
                                << Describe(shapeCase.shape, 11, i) << ", earlier sample " << j;
                        }
                    }
                }
            });
        });
    }
}

// A level ends only when no room is left: at the last sample of a level of
// distance d, every point of the shape lies within d of a sample, but for
// pockets inside the schedule's fine boxes (a fine box is let go when each of
// its corners conflicts or lies outside the shape), so within d plus a fine
// box's diagonal of one wherever such a box around the point lies in the
// shape. Checked on random lattice points at several level ends; sets that
// stop short of maximal (the Classic progression's) fail by far.
template <typename Sample>
void ExpectLevelsFilled(const Shape& shape, uint32_t seed, std::size_t count)
{
    const MaximalRun<Sample> run = RunMaximal<Sample, false>(shape, seed, count);
    WithShapeLattice<sizeof(Sample) / sizeof(float)>(shape, [&](const auto& lattice) {
        using Lattice = std::remove_cvref_t<decltype(lattice)>;
        if constexpr (std::is_same_v<typename Lattice::Sample, Sample>) {
            RandomSource points;
            points.Seed(seed + 1);
            int levels = 0;
            for (std::size_t end = 1; end < run.samples.size(); ++end) {
                const float distance = run.acceptedAt[end - 1];
                if (run.acceptedAt[end] == distance || end < 100 || ++levels % 4 != 0) {
                    continue;
                }
                // A fine box around a point lies in the shape when the point
                // is its diagonal from the rim (the hemisphere's: from z = 0).
                const double fineDiagonal =
                    MAXIMAL_SCHEDULE.fineSide[Lattice::SPREAD - 1] * distance * std::sqrt(double{Lattice::FLAT_AXES});
                int checked = 0;
                while (checked < 2000) {
                    LatticePoint<Lattice::AXES> point{};
                    for (int axis = 0; axis < Lattice::AXES; ++axis) {
                        point.index[axis] = static_cast<int32_t>(
                            (static_cast<int64_t>(points.Next()) << 15 | points.Next()) % lattice.Size(axis));
                    }
                    const Sample candidate = lattice.At(point);
                    if (!lattice.Contains(point)) {
                        continue;
                    }
                    if constexpr (!std::is_same_v<Sample, float>) {
                        double squared = double{candidate.x} * candidate.x + double{candidate.y} * candidate.y;
                        if constexpr (std::is_same_v<Sample, Point3>) {
                            squared += double{candidate.z} * candidate.z;
                            if (shape.kind == ShapeKind::Hemisphere && candidate.z < fineDiagonal) {
                                continue;
                            }
                        }
                        if ((shape.kind == ShapeKind::Disc || shape.kind == ShapeKind::Ball) &&
                            std::sqrt(squared) > 1.0 - fineDiagonal) {
                            continue;
                        }
                    }
                    ++checked;
                    float nearest = INFINITY;
                    for (std::size_t i = 0; i < end; ++i) {
                        nearest = std::min(nearest, ShapeDistance(lattice.rules, candidate, run.samples[i]));
                    }
                    ASSERT_LE(nearest, distance + fineDiagonal * (1 + 1e-4) + 1e-6)
                        << ShapeName(shape.kind) << ": level " << levels << " ends at " << end;
                }
            }
            EXPECT_GE(levels, 8) << ShapeName(shape.kind);
        }
    });
}

TEST(MaximalShapeTest, EachLevelIsFilledBeforeTheDistanceShrinks)
{
    ExpectLevelsFilled<Point2>({ShapeKind::Disc}, 4, 2500);
    ExpectLevelsFilled<Point3>({ShapeKind::Ball}, 4, 2500);
    ExpectLevelsFilled<Point3>({ShapeKind::Sphere}, 4, 2500);
    ExpectLevelsFilled<Point3>({ShapeKind::Hemisphere}, 4, 2500);
    ExpectLevelsFilled<Point2>({ShapeKind::Periodic}, 4, 2500);
    ExpectLevelsFilled<Point2>({ShapeKind::Box, {3, 0.5f, 1}}, 4, 2500);
}

// Tiled 3 x 3, a periodic set has no pair closer across the joins than the
// distance across the joins says: the nearest pair of the tiling is a pair of
// the set at its shortest distance across the joins, and farther apart than
// the last minimum distance.
TEST(MaximalShapeTest, PeriodicSetTiledHasNoPairCloserAcrossTheJoins)
{
    const MaximalRun<Point2> run = RunMaximal<Point2, false>({ShapeKind::Periodic}, 9, 600);
    std::vector<Point2> tiled;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (const Point2& p : run.samples) {
                tiled.push_back(Point2{p.x + static_cast<float>(dx), p.y + static_cast<float>(dy)});
            }
        }
    }
    double nearestTiled = INFINITY;
    for (std::size_t i = 0; i < tiled.size(); ++i) {
        for (std::size_t j = i + 1; j < tiled.size(); ++j) {
            nearestTiled = std::min(nearestTiled, std::hypot(double{tiled[i].x} - tiled[j].x,
                                                             double{tiled[i].y} - tiled[j].y));
        }
    }
    double nearestWrapped = INFINITY;
    for (std::size_t i = 0; i < run.samples.size(); ++i) {
        for (std::size_t j = i + 1; j < run.samples.size(); ++j) {
            nearestWrapped = std::min(
                nearestWrapped, std::hypot(PeriodicRules<2>::AxisDistance(run.samples[i].x, run.samples[j].x),
                                           PeriodicRules<2>::AxisDistance(run.samples[i].y, run.samples[j].y)));
        }
    }
    EXPECT_NEAR(nearestTiled, nearestWrapped, 1e-6);
    EXPECT_GT(nearestTiled, run.acceptedAt.back());
}

TEST(MaximalShapeTest, ReportsProgressAndStopsWithAValidPrefix)
{
    constexpr std::size_t count = PROGRESS_INTERVAL + 100;
    const Shape sphere{ShapeKind::Sphere};
    std::vector<Point3> whole(count);
    std::vector<std::size_t> reported;
    RandomSource random;
    random.Seed(21);
    ASSERT_EQ(GenerateMaximalSamples(random, std::span(whole), {.progress =
                                                                    [&](std::size_t done) {
                                                                        reported.push_back(done);
                                                                        return true;
                                                                    },
                                                                .shape = sphere}),
              Status::Ok);
    EXPECT_EQ(reported, std::vector<std::size_t>{PROGRESS_INTERVAL});

    std::vector<Point3> stopped(count);
    random.Seed(21);
    ASSERT_EQ(GenerateMaximalSamples(random, std::span(stopped),
                                     {.progress = [](std::size_t) { return false; }, .shape = sphere}),
              Status::Stopped);
    EXPECT_TRUE(std::equal(stopped.begin(), stopped.begin() + PROGRESS_INTERVAL, whole.begin()));
}

}  // namespace
}  // namespace quorvell
