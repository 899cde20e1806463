// The Maximal progression: its neighbour grid against its linear-scan
// reference, and the properties that make it what it is.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/allocation_failure.h"
#include "sampling/conflict_test.h"
#include "sampling/index/neighbour_grid.h"
#include "sampling/index/plane_room_grid.h"
#include "sampling/lattice.h"
#include "sampling/linear_scan_sampler.h"
#include "sampling/maximal_sampler.h"
#include "sampling/pair_cover.h"
#include "maximal_run.h"

namespace quorvell {
namespace {

template <typename Sample>
void ExpectGridMatchesLinearScan(uint32_t seed, std::size_t count)
{
    const MaximalRun<Sample> fast = RunMaximal<Sample, false>(Shape{}, seed, count);
    const MaximalRun<Sample> reference = RunMaximal<Sample, true>(Shape{}, seed, count);
    ASSERT_TRUE(fast.samples == reference.samples) << "seed " << seed << ", count " << count;
    ASSERT_EQ(fast.acceptedAt, reference.acceptedAt) << "seed " << seed << ", count " << count;
    ASSERT_EQ(fast.finalState, reference.finalState) << "seed " << seed << ", count " << count;
}

// The counts run through several levels and, in the larger runs, past the
// neighbour grid's rebuilds; the seeds include 0 and ones with bit 31 set.
TEST(MaximalSamplerTest, GridMatchesLinearScan)
{
    for (const uint32_t seed : {0u, 1u, 7u, 20261217u, 2708534849u, 4028364353u}) {
        for (const std::size_t count : {1u, 2u, 13u, 160u}) {
            ExpectGridMatchesLinearScan<float>(seed, count);
            ExpectGridMatchesLinearScan<Point2>(seed, count);
            ExpectGridMatchesLinearScan<Point3>(seed, count);
        }
    }
    for (const uint32_t seed : {3u, 99u, 123456789u}) {
        ExpectGridMatchesLinearScan<float>(seed, 3000);
        ExpectGridMatchesLinearScan<Point2>(seed, 700);
        ExpectGridMatchesLinearScan<Point3>(seed, 400);
    }
}

// The throws' remainder without a division equals `%` for every value and
// divisor: divisors at the edges of 1, 2^15 (where a pick takes 60 bits),
// 2^32 and 2^64, powers of two and odd ones, each with values at the
// edges of its multiples and of 2^64, then pairs at random of every size.
TEST(MaximalSamplerTest, RemainderEqualsTheDivisionsOne)
{
    const uint64_t divisors[] = {1u,
                                 2u,
                                 3u,
                                 7u,
                                 32767u,
                                 32768u,
                                 32769u,
                                 1000003u,
                                 4294967295u,
                                 4294967296u,
                                 4294967297u,
                                 (uint64_t{1} << 60) - 1,
                                 uint64_t{1} << 60,
                                 (uint64_t{1} << 63) + 1,
                                 ~uint64_t{0} - 1,
                                 ~uint64_t{0}};
    for (const uint64_t divisor : divisors) {
        const Remainder remainder(divisor);
        for (const uint64_t value : {uint64_t{0}, uint64_t{1}, divisor - 1, divisor, divisor + 1, 2 * divisor - 1,
                                     2 * divisor, divisor * divisor, (uint64_t{1} << 30) - 1, (uint64_t{1} << 60) - 1,
                                     ~uint64_t{0} - divisor, ~uint64_t{0} - 1, ~uint64_t{0}}) {
            ASSERT_EQ(remainder.Of(value), value % divisor) << value << " % " << divisor;
        }
    }
    RandomSource random;
    random.Seed(5);
    const auto bits = [&](int count) {
        uint64_t value = 0;
        for (int i = 0; i < 5; ++i) {
            value = value << 15 | random.Next();
        }
        return count == 64 ? value : value & ((uint64_t{1} << count) - 1);
    };
    for (int i = 0; i < 200000; ++i) {
        const uint64_t divisor = std::max<uint64_t>(bits(1 + i % 64), 1);
        const uint64_t value = bits(1 + i / 64 % 64);
        ASSERT_EQ(Remainder(divisor).Of(value), value % divisor) << value << " % " << divisor;
    }
}

// The neighbour grid's view of the samples near one box answers as the grid
// does, for points and boxes inside it: with a short list (2-D, 3-D), and with
// more samples near the box than the list holds, when the grid answers
// itself.
// The samples are drawn in a patch around the box (they need not be spread
// for the index); `answers` counts each question's answers, by whether the
// view kept a list.
template <int Dim>
void ExpectNearViewAnswersAsTheGrid(uint32_t seed, int32_t samples, int (&answers)[2][2][2])
{
    RandomSource random;
    random.Seed(seed);
    const auto draw = [&](int32_t low, int32_t width) { return low + static_cast<int32_t>(random.Next() % width); };
    NeighbourGrid<Dim> grid;
    ASSERT_TRUE(grid.Reserve(static_cast<std::size_t>(samples)));
    ASSERT_TRUE(grid.Begin(40.0f / LATTICE_MAX));
    LatticeBox<Dim> box{};
    for (int axis = 0; axis < Dim; ++axis) {
        box.low[axis] = 1040;
        box.high[axis] = 1071;
    }
    int32_t withinReach = 0;  // 40 lattice steps or nearer to the box (the grid adds a margin)
    for (int32_t i = 0; i < samples; ++i) {
        LatticePoint<Dim> point{};
        int64_t squared = 0;
        for (int axis = 0; axis < Dim; ++axis) {
            point.index[axis] = draw(900, 330);
            const int64_t outside = std::max({box.low[axis] - point.index[axis], point.index[axis] - box.high[axis], 0});
            squared += outside * outside;
        }
        withinReach += squared <= 1600 ? 1 : 0;
        ASSERT_TRUE(grid.Insert(point));
    }
    const auto near = grid.Near(box);
    const bool listed = near.Listed();
    // The grid answers itself in 1-D.
    if (withinReach < NEARBY_CAPACITY - 16 || withinReach > NEARBY_CAPACITY + 16) {
        ASSERT_EQ(listed, Dim >= 2 && withinReach < NEARBY_CAPACITY) << "seed " << seed;
    }
    for (int query = 0; query < 1000; ++query) {
        LatticePoint<Dim> point{};
        LatticeBox<Dim> part{};
        for (int axis = 0; axis < Dim; ++axis) {
            point.index[axis] = draw(1040, 32);
            const int32_t low = draw(1040, 32);
            part.low[axis] = static_cast<uint16_t>(low);
            part.high[axis] = static_cast<uint16_t>(draw(low, 1072 - low));
        }
        const bool conflicts = grid.Conflicts(point);
        const bool covers = grid.Covers(part);
        ASSERT_EQ(near.Conflicts(point), conflicts) << "seed " << seed << ", query " << query;
        ASSERT_EQ(near.Covers(part), covers) << "seed " << seed << ", query " << query;
        ASSERT_EQ(near.CoversByPair(part), grid.CoversByPair(part)) << "seed " << seed << ", query " << query;
        ++answers[listed ? 1 : 0][0][conflicts ? 1 : 0];
        ++answers[listed ? 1 : 0][1][covers ? 1 : 0];
    }
}

TEST(MaximalSamplerTest, NearViewAnswersAsTheGrid)
{
    int answers[2][2][2] = {};  // [listed][question][answer]
    for (const uint32_t seed : {1u, 2u, 3u}) {
        for (const int32_t samples : {3, 40, 300, 8000}) {
            ExpectNearViewAnswersAsTheGrid<1>(seed, samples, answers);
            ExpectNearViewAnswersAsTheGrid<2>(seed, samples, answers);
            ExpectNearViewAnswersAsTheGrid<3>(seed, samples, answers);
        }
    }
    for (const int question : {0, 1}) {
        EXPECT_GT(answers[1][question][0], 0);
        EXPECT_GT(answers[1][question][1], 0);
        EXPECT_GT(answers[0][question][1], 0);
    }
}

// The neighbour grid's search among the samples of a level accepted since a
// given one, for one that surely covers a box, against a scan of them: the
// samples of an earlier level are not among them, and a box it finds covered
// is covered, with each of its halves, by Covers.
template <int Dim>
void ExpectSurelyCoveredSinceAsAScan(uint32_t seed, int32_t before, int32_t during, int (&answers)[2])
{
    RandomSource random;
    random.Seed(seed);
    const auto draw = [&](int32_t low, int32_t width) {
        return std::clamp(low + static_cast<int32_t>(random.Next() % static_cast<uint32_t>(width)), 0, LATTICE_MAX);
    };
    NeighbourGrid<Dim> grid;
    ASSERT_TRUE(grid.Reserve(static_cast<std::size_t>(before + during)));
    std::vector<LatticePoint<Dim>> accepted;
    const auto insert = [&](int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            LatticePoint<Dim> point{};
            for (int axis = 0; axis < Dim; ++axis) {
                // Some at the lattice's low edge.
                point.index[axis] = draw(i % 5 == 0 ? -100 : 800, 500);
            }
            ASSERT_TRUE(grid.Insert(point));
            accepted.push_back(point);
        }
    };
    ASSERT_TRUE(grid.Begin(90.0f / LATTICE_MAX));
    insert(before);
    ASSERT_TRUE(grid.Begin(60.0f / LATTICE_MAX));
    insert(during);
    for (int query = 0; query < 2000; ++query) {
        LatticeBox<Dim> box{};
        for (int axis = 0; axis < Dim; ++axis) {
            const int32_t low = draw(query % 7 == 0 ? -40 : 780, 560);
            box.low[axis] = static_cast<uint16_t>(low);
            box.high[axis] = static_cast<uint16_t>(std::min(low + draw(0, query % 3 == 0 ? 90 : 30), LATTICE_MAX));
        }
        const int32_t since = before + draw(0, during + 1);
        bool expected = false;
        for (int32_t j = since; j < before + during; ++j) {
            uint32_t squared = 0;
            for (int axis = 0; axis < Dim; ++axis) {
                const int32_t farther = std::max(std::abs(accepted[static_cast<std::size_t>(j)].index[axis] - box.low[axis]),
                                                 std::abs(accepted[static_cast<std::size_t>(j)].index[axis] - box.high[axis]));
                squared += static_cast<uint32_t>(farther * farther);
            }
            expected = expected || squared < grid.sureBelow;
        }
        const bool found = grid.SurelyCoveredSince(box, since);
        ASSERT_EQ(found, expected) << "seed " << seed << ", query " << query;
        ++answers[found ? 1 : 0];
        if (!found) {
            continue;
        }
        ASSERT_TRUE(grid.Covers(box)) << "seed " << seed << ", query " << query;
        ASSERT_TRUE(grid.Near(box).Covers(box)) << "seed " << seed << ", query " << query;
        for (int axis = 0; axis < Dim; ++axis) {
            const auto middle = static_cast<uint16_t>((box.low[axis] + box.high[axis]) / 2);
            for (const bool high : {false, true}) {
                LatticeBox<Dim> half = box;
                if (high) {
                    half.low[axis] = std::min(static_cast<uint16_t>(middle + 1), box.high[axis]);
                } else {
                    half.high[axis] = middle;
                }
                ASSERT_TRUE(grid.Covers(half)) << "seed " << seed << ", query " << query;
            }
        }
    }
}

TEST(MaximalSamplerTest, SurelyCoveredSinceAnswersAsAScan)
{
    int answers[2] = {};  // [found]
    for (const uint32_t seed : {1u, 2u, 3u}) {
        for (const auto& [before, during] : {std::pair{0, 40}, std::pair{300, 20}, std::pair{200, 600}}) {
            ExpectSurelyCoveredSinceAsAScan<2>(seed, before, during, answers);
            ExpectSurelyCoveredSinceAsAScan<3>(seed, before, during, answers);
        }
    }
    EXPECT_GT(answers[0], 0);
    EXPECT_GT(answers[1], 0);
}

// The square's grid of one sample a cell, and its view of the samples near a
// box, against a scan of every sample, as the schedule asks them: levels of
// shrinking distances (the grid filled anew each time, with 32-bit cells
// while the distance is large and 16-bit ones after), samples accepted
// where they are free, in patches along the edges and corners of the square
// as well as inside it, and questions about points and boxes in and around
// each patch.
TEST(MaximalSamplerTest, PlaneGridAnswersAsAScanOfEverySample)
{
    const float* coordinates = LatticeCoordinates();
    int answers[4][2] = {};  // [question][answer]
    for (const uint32_t seed : {1u, 2u, 3u}) {
        RandomSource random;
        random.Seed(seed);
        const auto draw = [&](int32_t low, int32_t width) {
            return std::clamp(low + static_cast<int32_t>(random.Next() % static_cast<uint32_t>(width)), 0, LATTICE_MAX);
        };
        PlaneRoomGrid grid;
        ASSERT_TRUE(grid.Reserve(6000));
        std::vector<LatticePoint<2>> accepted;
        for (const float distance : {0.3f, 0.04f, 0.0061f, 0.0039f, 0.0011f}) {
            ASSERT_TRUE(grid.Begin(distance));
            const auto scanConflicts = [&](const LatticePoint<2>& point) {
                return std::any_of(accepted.begin(), accepted.end(), [&](const LatticePoint<2>& sample) {
                    return Conflicts(ToSample(point, coordinates), ToSample(sample, coordinates), distance);
                });
            };
            // PairCovers of every sample that conflicts with some corner.
            const auto scanCoversByPair = [&](const LatticeBox<2>& box) {
                const auto conflictsWith = [&](const LatticePoint<2>& sample, const LatticePoint<2>& point) {
                    return Conflicts(ToSample(point, coordinates), ToSample(sample, coordinates), distance);
                };
                CornerSamples<2> near;
                for (std::size_t i = 0; i < accepted.size(); ++i) {
                    near.Add(accepted[i], ConflictingCorners(box, [&](const LatticePoint<2>& corner) {
                                 return conflictsWith(accepted[i], corner);
                             }),
                             static_cast<int32_t>(i));
                }
                return PairCovers(box, near, [&](int32_t i, const LatticePoint<2>& point) {
                    return conflictsWith(accepted[static_cast<std::size_t>(i)], point);
                });
            };
            const auto scanCovers = [&](const LatticeBox<2>& box) {
                return std::any_of(accepted.begin(), accepted.end(), [&](const LatticePoint<2>& sample) {
                    for (int corner = 0; corner < 4; ++corner) {
                        const LatticePoint<2> point{{(corner & 1) != 0 ? box.high[0] : box.low[0],
                                                     (corner & 2) != 0 ? box.high[1] : box.low[1]}};
                        if (!Conflicts(ToSample(point, coordinates), ToSample(sample, coordinates), distance)) {
                            return false;
                        }
                    }
                    return true;
                });
            };
            // Patches a few distances wide: inside, at an edge, at a corner.
            const auto steps = static_cast<int32_t>(distance * LATTICE_MAX);
            const int32_t width = std::min(6 * steps + 8, LATTICE_SIZE);
            for (const auto& origin : {std::pair{LATTICE_SIZE / 3, LATTICE_SIZE / 2}, std::pair{0, LATTICE_SIZE / 2},
                                       std::pair{LATTICE_MAX - width + 1, LATTICE_MAX - width + 1}}) {
                for (int32_t i = 0; i < 300 && accepted.size() < 6000; ++i) {
                    const LatticePoint<2> point{{draw(origin.first, width), draw(origin.second, width)}};
                    const bool conflicts = scanConflicts(point);
                    ASSERT_EQ(grid.Conflicts(point), conflicts) << "seed " << seed << ", distance " << distance;
                    ++answers[0][conflicts ? 1 : 0];
                    if (!conflicts) {
                        ASSERT_TRUE(grid.Insert(point));
                        accepted.push_back(point);
                    }
                }
                for (int32_t query = 0; query < 200; ++query) {
                    // A box up to a distance wide, and a part of it as the
                    // halving makes them.
                    LatticeBox<2> box{};
                    LatticeBox<2> part{};
                    LatticePoint<2> point{};
                    for (int axis = 0; axis < 2; ++axis) {
                        const int32_t low = draw(axis == 0 ? origin.first : origin.second, width);
                        const int32_t high = std::min(low + draw(0, steps + 1), LATTICE_MAX);
                        box.low[axis] = static_cast<uint16_t>(low);
                        box.high[axis] = static_cast<uint16_t>(high);
                        const int32_t partLow = draw(low, high - low + 1);
                        part.low[axis] = static_cast<uint16_t>(partLow);
                        part.high[axis] = static_cast<uint16_t>(draw(partLow, high - partLow + 1));
                        point.index[axis] = draw(low, high - low + 1);
                    }
                    const bool covers = scanCovers(box);
                    ASSERT_EQ(grid.Covers(box), covers) << "seed " << seed << ", distance " << distance;
                    ++answers[1][covers ? 1 : 0];
                    const auto near = grid.Near(box);
                    ASSERT_EQ(near.Covers(part), scanCovers(part)) << "seed " << seed << ", distance " << distance;
                    ASSERT_EQ(near.Covers(box), covers) << "seed " << seed << ", distance " << distance;
                    const bool conflicts = scanConflicts(point);
                    ASSERT_EQ(near.Conflicts(point), conflicts) << "seed " << seed << ", distance " << distance;
                    ++answers[2][conflicts ? 1 : 0];
                    const bool byPair = scanCoversByPair(box);
                    ASSERT_EQ(grid.CoversByPair(box), byPair) << "seed " << seed << ", distance " << distance;
                    ASSERT_EQ(near.CoversByPair(box), byPair) << "seed " << seed << ", distance " << distance;
                    ASSERT_EQ(near.CoversByPair(part), scanCoversByPair(part))
                        << "seed " << seed << ", distance " << distance;
                    ++answers[3][byPair && !covers ? 1 : 0];
                }
            }
        }
    }
    for (const auto& question : answers) {
        EXPECT_GT(question[0], 0);
        EXPECT_GT(question[1], 0);
    }
}

// Every sample lies farther than the distance it was accepted at from every
// earlier one, that distance never grows, and it shrinks only by the
// schedule's factor.
template <typename Sample>
void ExpectSpacing(uint32_t seed, std::size_t count)
{
    const MaximalRun<Sample> run = RunMaximal<Sample, false>(Shape{}, seed, count);
    EXPECT_EQ(run.acceptedAt[0], 0.5f);
    for (std::size_t i = 1; i < count; ++i) {
        const float distance = run.acceptedAt[i];
        if (distance != run.acceptedAt[i - 1]) {
            float expected = run.acceptedAt[i - 1];
            while (expected > distance) {
                expected = static_cast<float>(static_cast<double>(expected) * MAXIMAL_SCHEDULE.shrinkFactor[sizeof(Sample) / sizeof(float) - 1]);
            }
            ASSERT_EQ(expected, distance) << i;
        }
        for (std::size_t j = 0; j < i; ++j) {
            ASSERT_FALSE(Conflicts(run.samples[i], run.samples[j], distance)) << "samples " << j << " and " << i;
        }
    }
}

TEST(MaximalSamplerTest, EverySampleIsFartherThanItsDistanceFromEveryEarlierOne)
{
    ExpectSpacing<float>(11, 4000);
    ExpectSpacing<Point2>(11, 3000);
    ExpectSpacing<Point3>(11, 2000);
}

// A level ends only when there is no room left: in one dimension the whole
// lattice can be checked. At the last sample of each level, no lattice value
// is free at that level's distance, but for pockets narrower than the
// schedule's fine boxes, which hold none of their corners.
TEST(MaximalSamplerTest, EachLevelIsFilledBeforeTheDistanceShrinks)
{
    const MaximalRun<float> run = RunMaximal<float, false>(Shape{}, 5, 6000);
    const float* coordinates = LatticeCoordinates();
    int levels = 0;
    for (std::size_t end = 1; end < run.samples.size(); ++end) {
        const float distance = run.acceptedAt[end - 1];
        if (run.acceptedAt[end] == distance) {
            continue;
        }
        ++levels;
        std::vector<bool> conflicting(LATTICE_SIZE, false);
        for (std::size_t i = 0; i < end; ++i) {
            const int32_t at = LatticeIndex(run.samples[i]);
            for (int32_t value = at; value >= 0 && Conflicts(coordinates[value], run.samples[i], distance); --value) {
                conflicting[static_cast<std::size_t>(value)] = true;
            }
            for (int32_t value = at; value < LATTICE_SIZE && Conflicts(coordinates[value], run.samples[i], distance);
                 ++value) {
                conflicting[static_cast<std::size_t>(value)] = true;
            }
        }
        // A free run of lattice values is a pocket; a pocket is let go only
        // when it is narrower than a fine box.
        const auto fineSteps = static_cast<int32_t>(static_cast<double>(distance) * LATTICE_MAX *
                                                    MAXIMAL_SCHEDULE.fineSide[0]);
        int32_t run_length = 0;
        for (int32_t value = 0; value <= LATTICE_SIZE; ++value) {
            if (value < LATTICE_SIZE && !conflicting[static_cast<std::size_t>(value)]) {
                ++run_length;
                continue;
            }
            ASSERT_LT(run_length, std::max(fineSteps, 1)) << "level " << levels << " ends at " << end
                                                          << " with a pocket before " << value;
            run_length = 0;
        }
    }
    EXPECT_GT(levels, 20);
}

TEST(MaximalSamplerTest, ReportsProgressAndStopsWithAValidPrefix)
{
    constexpr std::size_t count = PROGRESS_INTERVAL + 100;
    std::vector<Point2> whole(count);
    std::vector<std::size_t> reported;
    RandomSource random;
    random.Seed(21);
    ASSERT_EQ(GenerateMaximalSamples(random, std::span(whole), {.progress = [&](std::size_t done) {
                                                                   reported.push_back(done);
                                                                   return true;
                                                               }}),
              Status::Ok);
    EXPECT_EQ(reported, std::vector<std::size_t>{PROGRESS_INTERVAL});

    std::vector<Point2> stopped(count);
    random.Seed(21);
    ASSERT_EQ(GenerateMaximalSamples(random, std::span(stopped), {.progress = [](std::size_t) { return false; }}),
              Status::Stopped);
    EXPECT_TRUE(std::equal(stopped.begin(), stopped.begin() + PROGRESS_INTERVAL, whole.begin()));
}

// Every allocation of a run can fail; each failure is reported, and a run
// that is let allocate gives the whole set.
TEST(MaximalSamplerTest, ReportsEveryRefusedAllocationAsOutOfMemory)
{
    const MaximalRun<Point2> whole = RunMaximal<Point2, false>(Shape{}, 8, 3000);
    int refused = 0;
    for (int64_t k = 1;; ++k) {
        std::vector<Point2> samples(3000);
        RandomSource random;
        random.Seed(8);
        RefuseAllocationAfter(k);
        const Status status = GenerateMaximalSamples(random, std::span(samples));
        const bool refusalHappened = !AllocationRefusalPending();
        RefuseAllocationAfter(0);
        if (!refusalHappened) {
            EXPECT_EQ(status, Status::Ok);
            EXPECT_TRUE(samples == whole.samples);
            break;
        }
        ++refused;
        ASSERT_EQ(status, Status::OutOfMemory) << "allocation " << k;
    }
    EXPECT_GE(refused, 4);
}

}  // namespace
}  // namespace quorvell
