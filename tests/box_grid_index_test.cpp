// The 2-D box's grid of one sample a cell (BoxGridIndex) against the box's
// own conflict test, and the runs it serves against those of the shapes'
// bucket grid, which the reference scan holds (shaped_sampler_test.cpp).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/allocation_failure.h"
#include "sampling/index/box_grid_index.h"
#include "sampling/index/cell_rows.h"
#include "sampling/shape.h"
#include "sampling/shaped_sampler.h"

namespace quorvell {
namespace {

struct StepsCase {
    float extent[2];
    bool fits;
    double steps[2];
};

TEST(BoxGridIndexTest, TakesTheBoxesWhoseLongerExtentIsAtMost32TimesTheShorter)
{
    const StepsCase cases[] = {
        {{4, 1}, true, {4, 1}},
        {{1, 4}, true, {1, 4}},
        {{2, 1}, true, {2, 1}},
        {{3, 1.5f}, true, {2, 1}},
        {{3, 1}, true, {3, 1}},
        {{1, 1}, true, {1, 1}},
        {{0.25f, 0.25f}, true, {1, 1}},
        {{1, 0.0625f}, true, {16, 1}},
        {{0x1p32f, 0x1p28f}, true, {16, 1}},
        {{17, 1}, true, {17, 1}},
        {{1, 0x1p-5f}, true, {32, 1}},
        {{16, 9}, true, {16.0 / 9.0, 1}},
        {{0.3f, 5}, true, {1, 5.0 / static_cast<double>(0.3f)}},
        {{1, 0.7f}, true, {1.0 / static_cast<double>(0.7f), 1}},
        {{1.0000001f, 1}, true, {static_cast<double>(1.0000001f), 1}},
        {{1, 0x1.fep-6f}, false, {0, 0}},
        {{33, 1}, false, {0, 0}},
        {{0x1p-32f, 0x1p32f}, false, {0, 0}},
    };
    for (const StepsCase& example : cases) {
        double steps[2] = {0, 0};
        ASSERT_EQ(BoxLatticeSteps(example.extent, steps), example.fits) << example.extent[0] << " x " << example.extent[1];
        if (example.fits) {
            EXPECT_EQ(steps[0], example.steps[0]) << example.extent[0] << " x " << example.extent[1];
            EXPECT_EQ(steps[1], example.steps[1]) << example.extent[0] << " x " << example.extent[1];
        }
    }
}

// FinePosition rounds a draw's ideal place k * steps to the nearest whole
// fine step, and DrawAtFine gives the draw back, along every axis of the
// boxes the grid is held to and at every draw: against k * steps in long
// double arithmetic, within half a step and a little more.
TEST(BoxGridIndexTest, FilesEveryDrawAtItsRoundedPlaceAndFindsItThere)
{
    for (const double steps : {1.0, 4.0, 16.0 / 9.0, 5.0 / static_cast<double>(0.3f), 17.0, 32.0, 1.0 / static_cast<double>(0.7f)}) {
        BoxLattice lattice;
        lattice.steps[0] = steps;
        lattice.stepsPerUnit = 32767.0;
        const BoxGridGeometry geometry = ComputeBoxGridGeometry(0.01f, lattice);
        int32_t previous = -1;
        for (int32_t draw = 0; draw < LATTICE_SIZE; ++draw) {
            const int32_t fine = FinePosition(draw, geometry.multiplier[0]);
            const long double ideal = static_cast<long double>(draw) * steps;
            ASSERT_LE(std::fabs(static_cast<long double>(fine) - ideal), 0.50001L) << steps << " draw " << draw;
            ASSERT_GT(fine, previous) << steps << " draw " << draw;
            ASSERT_EQ(DrawAtFine(geometry, fine, 0), draw) << steps << " draw " << draw;
            previous = fine;
        }
        EXPECT_EQ(geometry.latticeMax[0], previous) << steps;
    }
}

// The extents the grid is held to: long along x or y, a ratio of 2 between
// extents that are not powers of two, the thinnest whole multiple, and boxes
// whose extents are no whole multiple: 16:9, long along y (0.3 x 5), a ratio
// below 2, one just over 16, and the thinnest the grid takes (32:1).
const float FITTING_EXTENTS[][2] = {{4, 1},    {1, 4},      {2, 1},  {3, 1.5f},   {1, 0.0625f},
                                    {16, 9},   {0.3f, 5},   {1, 0.7f}, {17, 1},   {1, 0x1p-5f}};

struct BoxSetup {
    BoxRules<2> rules;
    BoxLattice lattice;
    std::vector<float> coordinates;  // both axes' tables
};

BoxSetup MakeBox(const float (&extent)[2])
{
    BoxSetup box{BoxRules<2>{{}, {extent[0], extent[1], 1.0f}}, {}, std::vector<float>(2 * LATTICE_SIZE)};
    EXPECT_TRUE(BoxLatticeSteps(extent, box.lattice.steps));
    for (int axis = 0; axis < 2; ++axis) {
        for (int32_t draw = 0; draw < LATTICE_SIZE; ++draw) {
            box.coordinates[static_cast<std::size_t>(axis * LATTICE_SIZE + draw)] = box.rules.Scaled(draw, axis);
        }
        box.lattice.drawsPerUnit[axis] = 32767.0 / static_cast<double>(extent[axis]);
    }
    box.lattice.coordinates[0] = box.coordinates.data();
    box.lattice.coordinates[1] = box.coordinates.data() + LATTICE_SIZE;
    box.lattice.stepsPerUnit = 32767.0 / static_cast<double>(std::min(extent[0], extent[1]));
    return box;
}

Point2 SampleAt(const BoxSetup& box, const LatticePoint<2>& draws)
{
    return Point2{box.lattice.coordinates[0][draws.index[0]], box.lattice.coordinates[1][draws.index[1]]};
}

// A grid as full as a run makes it, for every minimum distance of a run down
// to grids of 2^22 cells: darts thrown with the box's own conflict test into
// rectangles (square in the box's units) at two corners, along an edge and
// in the middle, so that windows hold many samples, cross the edges and reach
// the last row and cell of the grid. Every candidate, anywhere in a rectangle
// or within a rounding error of the minimum distance from a sample, must get
// the conflict test's answer over all the samples, from both of the index's
// questions; and every coordinate must give back its draw (BoxDrawOf), as the
// rebuild of each phase needs.
template <typename Cell>
void CheckFullGridAgainstConflictTest(const BoxSetup& box, float minDistance, std::mt19937& generator)
{
    const BoxGridGeometry geometry = ComputeBoxGridGeometry(minDistance, box.lattice);
    if (!BoxGridIndex<Cell>::Takes(geometry)) {
        return;
    }
    const float bound = box.rules.Bound(minDistance);
    int32_t side[2] = {0, 0};
    int32_t far[2] = {0, 0};
    for (int axis = 0; axis < 2; ++axis) {
        side[axis] = std::min(LATTICE_SIZE, static_cast<int32_t>((8 * geometry.reach + 3) / geometry.steps[axis]) + 1);
        far[axis] = LATTICE_SIZE - side[axis];
    }
    std::normal_distribution<double> direction(0.0, 1.0);
    const std::pair<int32_t, int32_t> corners[] = {
        {0, 0}, {far[0], far[1]}, {0, far[1] / 2}, {far[0] / 2, far[1] / 3}, {far[0], 0}};
    for (const auto& [x0, y0] : corners) {
        BoxGridIndex<Cell> index;
        ASSERT_TRUE(index.Reset(geometry));
        std::uniform_int_distribution<int32_t> alongX(x0, x0 + side[0] - 1);
        std::uniform_int_distribution<int32_t> alongY(y0, y0 + side[1] - 1);
        std::vector<LatticePoint<2>> samples;
        const auto conflictsWithAny = [&](const LatticePoint<2>& candidate) {
            return std::any_of(samples.begin(), samples.end(), [&](const LatticePoint<2>& sample) {
                return box.rules.Measure(SampleAt(box, candidate), SampleAt(box, sample)) <= bound;
            });
        };
        for (int dart = 0; dart < 300; ++dart) {
            LatticePoint<2> sample{{alongX(generator), alongY(generator)}};
            if (dart < 8) {
                sample.index[0] = dart % 3 == 0 ? x0 : dart % 3 == 1 ? x0 + side[0] - 1 : x0 + side[0] / 2;
                sample.index[1] = dart / 3 == 0 ? y0 : dart / 3 == 1 ? y0 + side[1] - 1 : y0 + side[1] / 2;
            }
            if (!conflictsWithAny(sample)) {
                ASSERT_TRUE(index.Insert(sample));
                samples.push_back(sample);
                const Point2 at = SampleAt(box, sample);
                ASSERT_EQ(BoxDrawOf(box.lattice, at.x, 0), sample.index[0]);
                ASSERT_EQ(BoxDrawOf(box.lattice, at.y, 1), sample.index[1]);
            }
        }
        for (int probe = 0; probe < 600; ++probe) {
            LatticePoint<2> candidate{{alongX(generator), alongY(generator)}};
            if (probe % 2 == 1) {
                const LatticePoint<2>& sample = samples[static_cast<std::size_t>(probe) % samples.size()];
                const double dx = direction(generator);
                const double dy = direction(generator);
                const double radius = static_cast<double>(minDistance) * (1.0 + (probe % 21 - 10) * 1e-3) /
                                      std::sqrt(dx * dx + dy * dy);
                for (int axis = 0; axis < 2; ++axis) {
                    const double along = (axis == 0 ? dx : dy) * radius * box.lattice.drawsPerUnit[axis];
                    candidate.index[axis] = static_cast<int32_t>(
                        std::clamp<long>(std::lround(sample.index[axis] + along), 0, LATTICE_MAX));
                }
            }
            const bool expected = conflictsWithAny(candidate);
            ASSERT_EQ(index.Conflicts(candidate), expected)
                << box.rules.extent[0] << " x " << box.rules.extent[1] << ", minimum distance " << minDistance
                << ", rectangle at " << x0 << ", " << y0 << ", probe " << probe;
            ASSERT_EQ(index.Conflicts(candidate, index.Locate(candidate)), expected);
        }
        // The draws on either side of the circle of the minimum distance
        // around a few samples, along each axis: the nearest to it that the
        // lattice has, where the roundings decide.
        for (std::size_t s = 0; s < std::min<std::size_t>(samples.size(), 3); ++s) {
            const LatticePoint<2>& sample = samples[s * 7 % samples.size()];
            for (int along = 0; along < 2; ++along) {
                const int across = 1 - along;
                const double reach = static_cast<double>(minDistance) * box.lattice.drawsPerUnit[along];
                for (int32_t step = -static_cast<int32_t>(reach); step <= static_cast<int32_t>(reach); ++step) {
                    const double offset = step / box.lattice.drawsPerUnit[along];
                    const double rest = static_cast<double>(minDistance) * minDistance - offset * offset;
                    const double height = std::sqrt(std::max(rest, 0.0)) * box.lattice.drawsPerUnit[across];
                    for (const double side : {-1.0, 1.0}) {
                        for (const double round : {0.0, 1.0}) {
                            LatticePoint<2> candidate{};
                            candidate.index[along] = sample.index[along] + step;
                            candidate.index[across] =
                                sample.index[across] + static_cast<int32_t>(side * (std::floor(height) + round));
                            if (candidate.index[0] < 0 || candidate.index[0] > LATTICE_MAX || candidate.index[1] < 0 ||
                                candidate.index[1] > LATTICE_MAX) {
                                continue;
                            }
                            const bool expected = conflictsWithAny(candidate);
                            ASSERT_EQ(index.Conflicts(candidate, index.Locate(candidate)), expected)
                                << box.rules.extent[0] << " x " << box.rules.extent[1] << ", minimum distance "
                                << minDistance << ", at " << candidate.index[0] << ", " << candidate.index[1];
                        }
                    }
                }
            }
        }
    }
}

TEST(BoxGridIndexTest, DecidesExactlyAsTheBoxsConflictTestInAFullGrid)
{
    std::mt19937 generator(11);
    for (const auto& extent : FITTING_EXTENTS) {
        const BoxSetup box = MakeBox(extent);
        for (float d = box.rules.StartDistance();; d = ShrinkMinDistance(d)) {
            const BoxGridGeometry geometry = ComputeBoxGridGeometry(d, box.lattice);
            if (static_cast<double>(geometry.cells[0]) * geometry.cells[1] > (1 << 22)) {
                break;
            }
            CheckFullGridAgainstConflictTest<uint16_t>(box, d, generator);
            CheckFullGridAgainstConflictTest<uint64_t>(box, d, generator);
        }
    }
}

// The 16-bit cells' lanes (TestCellWindow, cell_rows.h) are exact only for
// the cells and reaches that LanesHold takes, and read whole rows of 8 cells
// past the window: the samples there lie more than the reach away along x and
// must never count as even possibly conflicting. For every minimum distance
// of a run whose cells are 16 bits, down to cells of one fine step.
TEST(BoxGridIndexTest, SixteenBitCellsStayWithinWhatTheLanesHold)
{
    for (const auto& extent : FITTING_EXTENTS) {
        const BoxSetup box = MakeBox(extent);
        int32_t widest = 0;
        for (float d = box.rules.StartDistance();; d = ShrinkMinDistance(d)) {
            const BoxGridGeometry geometry = ComputeBoxGridGeometry(d, box.lattice);
            if (!BoxGridIndex<uint16_t>::Takes(geometry)) {
                continue;
            }
            widest = std::max(widest, geometry.cellWidth);
            const int64_t beyond = int64_t{geometry.reach + 1} * (geometry.reach + 1);
            ASSERT_GE(beyond, LaneBound(geometry.possiblyConflicting)) << extent[0] << " x " << extent[1] << ", " << d;
            ASSERT_TRUE(LanesHold(geometry.cellWidth, geometry.reach)) << extent[0] << " x " << extent[1] << ", " << d;
            if (geometry.cellWidth == 1) {
                break;
            }
        }
        // The widest 16-bit cells, where the ranges are tightest, were met.
        EXPECT_GT(widest, 128) << extent[0] << " x " << extent[1];
    }
}

struct BoxRun {
    std::vector<Point2> points;
    std::vector<float> acceptedAt;
    uint32_t finalState = 0;
    Status status = Status::Ok;
};

BoxRun RunBox(const float (&extent)[2], uint32_t seed, int32_t count, bool byBuckets)
{
    RandomSource random;
    random.Seed(seed);
    BoxRun run;
    run.points.resize(static_cast<std::size_t>(count));
    run.acceptedAt.resize(static_cast<std::size_t>(count));
    GenerateOptions options{.acceptedAt = run.acceptedAt};
    options.shape = Shape{ShapeKind::Box, {extent[0], extent[1], 1.0f}};
    run.status = byBuckets ? GenerateBoxByBuckets(random, std::span(run.points), options)
                           : GenerateShapedSamples(random, std::span(run.points), options);
    run.finalState = random.state;
    return run;
}

void ExpectSameRuns(const float (&extent)[2], uint32_t seed, int32_t count)
{
    const BoxRun byBuckets = RunBox(extent, seed, count, true);
    const BoxRun byGrid = RunBox(extent, seed, count, false);
    ASSERT_EQ(byBuckets.status, Status::Ok);
    ASSERT_EQ(byGrid.status, Status::Ok);
    const auto same = [](const Point2& a, const Point2& b) { return a.x == b.x && a.y == b.y; };
    ASSERT_TRUE(std::equal(byGrid.points.begin(), byGrid.points.end(), byBuckets.points.begin(), same))
        << extent[0] << " x " << extent[1] << ", seed " << seed << ", count " << count;
    EXPECT_EQ(byGrid.acceptedAt, byBuckets.acceptedAt) << extent[0] << " x " << extent[1] << ", seed " << seed;
    EXPECT_EQ(byGrid.finalState, byBuckets.finalState) << extent[0] << " x " << extent[1] << ", seed " << seed;
}

// Beyond what the reference scan can reach: the grid's runs against the
// bucket grid's, ending just before, at and just after the first sample of
// the phase whose cells first take 16 bits (tested a row at a time in SSE2)
// and of the phase whose index first outgrows the caches (fetched ahead,
// rebuilt in row order), and the whole of a run past both.
TEST(BoxGridIndexTest, GivesTheBucketGridsListAroundEachChangeOfTheGrid)
{
    for (const auto& extent : FITTING_EXTENTS) {
        const BoxSetup box = MakeBox(extent);
        for (const uint32_t seed : {3u, 20261218u}) {
            // Runs long enough for the index to outgrow the caches.
            int32_t count = 0;
            BoxRun whole;
            int32_t firstNarrow = -1;
            int32_t firstFetched = -1;
            for (const int32_t tried : {120000, 260000}) {
                if (firstFetched > 0) {
                    break;
                }
                count = tried;
                whole = RunBox(extent, seed, count, true);
                ASSERT_EQ(whole.status, Status::Ok);
                firstNarrow = -1;
                for (int32_t i = 0; i < count; ++i) {
                    const BoxGridGeometry geometry =
                        ComputeBoxGridGeometry(whole.acceptedAt[static_cast<std::size_t>(i)], box.lattice);
                    firstNarrow = firstNarrow < 0 && BoxGridIndex<uint16_t>::Takes(geometry) ? i : firstNarrow;
                    firstFetched = firstFetched < 0 && geometry.prefetch ? i : firstFetched;
                }
            }
            ASSERT_GT(firstNarrow, 0) << extent[0] << " x " << extent[1];
            ASSERT_GT(firstFetched, 0) << extent[0] << " x " << extent[1];
            if (seed == 3u) {
                for (const int32_t first : {firstNarrow, firstFetched}) {
                    for (const int32_t end : {first - 1, first, first + 1}) {
                        ExpectSameRuns(extent, seed, end);
                    }
                }
            }
            const BoxRun byGrid = RunBox(extent, seed, count, false);
            const auto same = [](const Point2& a, const Point2& b) { return a.x == b.x && a.y == b.y; };
            ASSERT_TRUE(std::equal(byGrid.points.begin(), byGrid.points.end(), whole.points.begin(), same))
                << extent[0] << " x " << extent[1] << ", seed " << seed;
            EXPECT_EQ(byGrid.acceptedAt, whole.acceptedAt);
            EXPECT_EQ(byGrid.finalState, whole.finalState);
        }
    }
}

// The allocations of the last phases of a run whose index outgrows the
// caches (its cells, its mask and the mask's tables, and the arrays that
// sort the samples into row order for the rebuild): refusing any one of them
// ends the run as OutOfMemory. (The first phases' allocations are refused in
// shaped_sampler_test.cpp, in runs of 3000 points.)
class BoxRefusedAllocationTest : public testing::TestWithParam<std::pair<float, float>> {};

TEST_P(BoxRefusedAllocationTest, EveryRefusedAllocationOfTheLastPhasesEndsTheRunAsOutOfMemory)
{
    const float extent[2] = {GetParam().first, GetParam().second};
    const int32_t count = 130000;
    const BoxRun whole = RunBox(extent, 3, count, false);
    ASSERT_EQ(whole.status, Status::Ok);
    ASSERT_TRUE(ComputeBoxGridGeometry(whole.acceptedAt.back(), MakeBox(extent).lattice).prefetch);
    const auto refused = [&](int64_t k) {
        RefuseAllocationAfter(k);
        const BoxRun attempt = RunBox(extent, 3, count, false);
        const bool happened = !AllocationRefusalPending();
        RefuseAllocationAfter(0);
        EXPECT_EQ(attempt.status, happened ? Status::OutOfMemory : Status::Ok) << "allocation " << k;
        return happened;
    };
    // The number of allocations of the run: the last k that is refused.
    int64_t low = 1;
    int64_t high = 2;
    while (refused(high)) {
        low = high;
        high *= 2;
    }
    while (high - low > 1) {
        const int64_t middle = (low + high) / 2;
        (refused(middle) ? low : high) = middle;
    }
    ASSERT_GT(low, 30);
    for (int64_t k = low - 30; k <= low; ++k) {
        ASSERT_TRUE(refused(k)) << k;
    }
}

// A whole multiple, and 16:9, whose fine positions are rounded.
INSTANTIATE_TEST_SUITE_P(BoxGridIndexTest, BoxRefusedAllocationTest,
                         testing::Values(std::pair<float, float>{4, 1}, std::pair<float, float>{16, 9}));

// A rebuilt index finds each sample's draws from its coordinates: every draw
// of every axis must come back from its coordinate.
TEST(BoxGridIndexTest, EveryCoordinateGivesBackItsDraw)
{
    for (const auto& extent : FITTING_EXTENTS) {
        const BoxSetup box = MakeBox(extent);
        for (int axis = 0; axis < 2; ++axis) {
            for (int32_t draw = 0; draw < LATTICE_SIZE; ++draw) {
                ASSERT_EQ(BoxDrawOf(box.lattice, box.rules.Scaled(draw, axis), axis), draw) << extent[0] << " x " << extent[1];
            }
        }
    }
}

}  // namespace
}  // namespace quorvell
