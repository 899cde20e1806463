/*
 * Tests the point generation from its parts up to its printed text: first the random source, the
 * shrinking of the minimum distance and the conflict test, then whole lists of samples, and last
 * the text that GeneratePointsFromSeed writes. Expected samples are worked out from the raw draws,
 * either as literal draws turned into coordinates or by replaying a second RandomSource from the
 * same seed. Since a coordinate takes one draw, the source's final state also tells how many
 * candidates were tried.
 */
#include <algorithm>
#include <cmath>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/generate_points.h"
#include "output_capture.h"
#include "sampling/conflict_test.h"
#include "sampling/sampler.h"

namespace quorvell {
namespace {

using testing::CaptureOutput;

// Maps a draw from 0 to 32767 onto 0 to 1, both ends included. The division is done in double and
// rounded once to float, so results can be compared for equality.
float Coordinate(int draw)
{
    return static_cast<float>(draw / 32767.0);
}

// Runs the sampler from a seed and returns the list it built.
template <typename Sample>
std::vector<Sample> Generate(uint32_t seed, int32_t count, float* acceptedAt = nullptr)
{
    RandomSource random;
    random.Seed(seed);
    std::vector<Sample> list(static_cast<std::size_t>(count));
    GenerateOptions options;
    if (acceptedAt != nullptr) {
        options.acceptedAt = std::span(acceptedAt, list.size());
    }
    EXPECT_EQ(GenerateSamples(random, std::span(list), options), Status::Ok);
    return list;
}

// A step is state * 214013 + 2531011 modulo 2^32, and the draw is bits 16 to 30 of the new state:
// state 1 becomes 2745024, and 2745024 / 65536 rounds down to 41.
TEST(RandomSourceTest, FollowsTheLinearCongruentialSequence)
{
    RandomSource unseeded;
    RandomSource random;
    random.Seed(1);
    for (const int expected : {41, 18467, 6334, 26500, 19169}) {
        EXPECT_EQ(random.Next(), expected);
        EXPECT_EQ(unseeded.Next(), expected);  // the state before seeding is 1
    }
}

TEST(RandomSourceTest, StepsBackToEveryEarlierState)
{
    for (const uint32_t seed : {0u, 1u, 20261217u, 0x80000000u, 0xFFFFFFFFu}) {
        RandomSource random;
        random.Seed(seed);
        // states[i] is the state after i draws, so stepping back from draw n must give states[n -
        // 1], down to the seed itself.
        std::vector<uint32_t> states{seed};
        for (int draw = 0; draw < 100; ++draw) {
            random.Next();
            states.push_back(random.state);
        }
        for (int draw = 100; draw > 0; --draw) {
            random.Back();
            ASSERT_EQ(random.state, states[static_cast<std::size_t>(draw - 1)]) << "seed " << seed << ", draw " << draw;
        }
    }
}

// Draws taken two or three at once must be the draws, and leave the states,
// of one call at a time, from any state (including those that wrap).
TEST(RandomSourceTest, DrawsTakenTogetherAreTheDrawsTakenOneByOne)
{
    for (const uint32_t seed : {0u, 1u, 20261217u, 0x80000000u, 0xFFFFFFFFu}) {
        RandomSource single;
        RandomSource pairs;
        RandomSource triples;
        single.Seed(seed);
        pairs.Seed(seed);
        triples.Seed(seed);
        for (int round = 0; round < 1000; ++round) {
            int32_t pair[2];
            int32_t triple[3];
            pairs.NextDraws(pair);
            triples.NextDraws(triple);
            const int32_t first = single.Next();
            const int32_t second = single.Next();
            ASSERT_EQ(pair[0], first) << seed << " " << round;
            ASSERT_EQ(pair[1], second) << seed << " " << round;
            ASSERT_EQ(triple[0], first) << seed << " " << round;
            ASSERT_EQ(triple[1], second) << seed << " " << round;
            const uint32_t afterPair = single.state;
            ASSERT_EQ(pairs.state, afterPair);
            ASSERT_EQ(triple[2], single.Next()) << seed << " " << round;
            ASSERT_EQ(triples.state, single.state);
            // Keep the three sources in step: the pairs take a third draw.
            pairs.Next();
        }
    }
}

// The states of a chunk worked out at once, each from the chunk's first, must
// be those that one draw at a time leaves, for the chunk sizes the round
// shapes take (two and three draws a candidate) and from states that wrap.
template <int N>
void ExpectStatesOfOneDrawAtATime(uint32_t seed)
{
    RandomSource single;
    RandomSource chunks;
    single.Seed(seed);
    chunks.Seed(seed);
    for (int round = 0; round < 200; ++round) {
        uint32_t states[N];
        chunks.NextStates(states);
        for (int i = 0; i < N; ++i) {
            const int32_t draw = single.Next();
            ASSERT_EQ(states[i], single.state) << "seed " << seed << ", round " << round << ", step " << i;
            ASSERT_EQ(RandomSource::DrawOf(states[i]), draw) << "seed " << seed << ", round " << round << ", step " << i;
        }
        // The source must be left at the chunk's last state, or the next round would begin
        // elsewhere.
        ASSERT_EQ(chunks.state, single.state) << "seed " << seed << ", round " << round;
    }
}

TEST(RandomSourceTest, StatesTakenTogetherAreTheStatesOfOneDrawAtATime)
{
    for (const uint32_t seed : {0u, 1u, 20261217u, 0x80000000u, 0xFFFFFFFFu}) {
        ExpectStatesOfOneDrawAtATime<1>(seed);
        ExpectStatesOfOneDrawAtATime<16>(seed);
        ExpectStatesOfOneDrawAtATime<24>(seed);
    }
}

TEST(RandomSourceTest, CoordinatesReachBothEndsOfTheUnitInterval)
{
    RandomSource random;
    // This seed's first draw is 0 and the next one's is 32767, so the interval is closed at both
    // ends.
    random.Seed(2708534849u);
    EXPECT_EQ(random.NextCoordinate(), 0.0f);
    random.Seed(4028364353u);
    EXPECT_EQ(random.NextCoordinate(), 1.0f);
    random.Seed(1);
    EXPECT_EQ(random.NextCoordinate(), static_cast<float>(41.0 / 32767.0));
}

TEST(MinDistanceTest, ShrinksByThreeQuartersRoundedToFloat)
{
    float minDistance = INITIAL_MIN_DISTANCE;
    EXPECT_EQ(minDistance, 0.5f);
    double exact = 0.5;
    // Fifteen shrinks are as far as exact equality holds: the value is 3^n / 2^(2n+1), and 3^15 =
    // 14348907 still fits a float's 24-bit significand (below 16777216), while 3^16 = 43046721
    // does not.
    for (int shrink = 1; shrink <= 15; ++shrink) {
        minDistance = ShrinkMinDistance(minDistance);
        exact *= 0.75;
        ASSERT_EQ(static_cast<double>(minDistance), exact) << "shrink " << shrink;
    }
    float tiny = std::numeric_limits<float>::denorm_min();
    EXPECT_EQ(ShrinkMinDistance(tiny), tiny);  // 0.75 of the smallest float rounds back to it
    EXPECT_EQ(ShrinkMinDistance(0.0f), 0.0f);
}

TEST(ConflictTest, ADistanceEqualToTheMinimumConflicts)
{
    // The next float below 0.5, and so the largest minimum distance at which samples 0.5 apart are
    // still free.
    const float below = std::nextafter(0.5f, 0.0f);
    EXPECT_TRUE(Conflicts(0.0f, 0.5f, 0.5f));
    EXPECT_FALSE(Conflicts(0.0f, 0.5f, below));
    EXPECT_TRUE(Conflicts(0.25f, 0.25f, 0.0f));  // equal samples conflict even at distance 0

    // 3-4-5 and 3-4-12-13 triangles give exact distances.
    const Point2 origin2{0.0f, 0.0f};
    // In eighths the sides are 3, 4 and 5; further down, in sixteenths, 3, 4, 12 and 13. All are
    // exact in binary, so the boundary is hit without rounding.
    const Point2 far2{0.375f, 0.5f};
    EXPECT_TRUE(Conflicts(far2, origin2, 0.625f));
    EXPECT_FALSE(Conflicts(far2, origin2, std::nextafter(0.625f, 0.0f)));
    const Point3 origin3{0.0f, 0.0f, 0.0f};
    const Point3 far3{0.1875f, 0.25f, 0.75f};
    EXPECT_TRUE(Conflicts(far3, origin3, 0.8125f));
    EXPECT_FALSE(Conflicts(far3, origin3, std::nextafter(0.8125f, 0.0f)));
}

TEST(SamplerTest, SeedOneInOneDimensionGivesTheWorkedExample)
{
    const std::string out = CaptureOutput([](OutputChannel& channel) {
        EXPECT_EQ(GeneratePointsFromSeed(channel, 1, 1, 4, OutputFormat::SpaceSeparated), 0);
    });
    EXPECT_EQ(out, "0.00125126\n0.563585\n0.999329\n0.338572\n");

    RandomSource random;
    random.Seed(1);
    float list[4];
    float acceptedAt[4];
    EXPECT_EQ(GenerateSamples(random, std::span(list), {.acceptedAt = acceptedAt}), Status::Ok);
    EXPECT_EQ(list[0], Coordinate(41));
    EXPECT_EQ(list[1], Coordinate(18467));
    EXPECT_EQ(list[2], Coordinate(32745));
    EXPECT_EQ(list[3], Coordinate(11094));
    // No place lies more than 0.5 from both of the first two samples, so the third waits for
    // 0.375. A fourth needs a gap wider than twice the distance: 0.5623, between the first two, is
    // just short of 2 * 0.28125 = 0.5625, so that distance is passed over and 0.2109375 comes into
    // force.
    EXPECT_EQ(std::vector<float>(acceptedAt, acceptedAt + 4), (std::vector<float>{0.5f, 0.5f, 0.375f, 0.2109375f}));
    // 3030 draws were taken in all.
    RandomSource replay;
    replay.Seed(1);
    for (int i = 0; i < 3030; ++i) {
        replay.Next();
    }
    // Equal states mean the same number of draws, so the rejected candidates are counted too.
    EXPECT_EQ(random.state, replay.state);
}

TEST(SamplerTest, SeedOneInTwoDimensionsSkipsTheConflictingCandidate)
{
    // The second candidate, draws 6334 and 26500, lies about 0.31 from the first sample and
    // conflicts at 0.5; the third, 19169 and 15724, is about 0.58 away along x alone.
    const std::vector<Point2> list = Generate<Point2>(1, 2);
    EXPECT_EQ(list, (std::vector<Point2>{{Coordinate(41), Coordinate(18467)}, {Coordinate(19169), Coordinate(15724)}}));
}

TEST(SamplerTest, ASingleSampleIsTheFirstCandidate)
{
    for (const uint32_t seed : {0u, 7u, 4294967295u}) {
        RandomSource draws;
        draws.Seed(seed);
        // One draw per axis in the order x, y, z; with no earlier sample nothing can conflict, so
        // the first candidate is taken whatever it is.
        const float a = draws.NextCoordinate();
        const float b = draws.NextCoordinate();
        const float c = draws.NextCoordinate();

        EXPECT_EQ(Generate<float>(seed, 1), std::vector<float>{a});
        EXPECT_EQ(Generate<Point2>(seed, 1), (std::vector<Point2>{{a, b}}));
        EXPECT_EQ(Generate<Point3>(seed, 1), (std::vector<Point3>{{a, b, c}}));
    }
}

// Finds a seed whose first draw is 16383 (0.499985), so that only a draw of
// 32767 (1.0) lies more than 0.5 from it, and whose draws 2 to 1000 miss 32767
// while draw 1001, the 1000th attempt of the second search, hits it.
uint32_t SeedWithAFreeThousandthCandidate()
{
    constexpr uint32_t multiplier = 214013u;
    constexpr uint32_t increment = 2531011u;
    uint32_t inverse = multiplier;  // Newton's iteration for the inverse modulo 2^32
    // An odd number is its own inverse modulo 8, so the start has 3 right bits and each round
    // doubles them: 6, 12, 24, 48. Four rounds already cover 32 bits.
    for (int i = 0; i < 5; ++i) {
        inverse *= 2u - multiplier * inverse;
    }
    // The draw shows only bits 16 to 30 of the state, so bit 31 and the low 16 bits are free:
    // 131072 states give a first draw of 16383.
    for (uint32_t top = 0; top < 2; ++top) {
        for (uint32_t low = 0; low < 65536; ++low) {
            const uint32_t firstState = (top << 31) | (16383u << 16) | low;
            // Undoes one step of the generator, so that the first Next lands on firstState.
            const uint32_t seed = (firstState - increment) * inverse;
            RandomSource random;
            random.Seed(seed);
            random.Next();
            bool missed = true;
            for (int draw = 2; draw <= 1000 && missed; ++draw) {
                // A draw of 32767 is 16384 / 32767 = 0.500015 away from the first sample, while 0
                // and 32766 are both only 0.499985 away.
                missed = random.Next() != 32767;
            }
            if (missed && random.Next() == 32767) {
                return seed;
            }
        }
    }
    return 0;
}

TEST(SamplerTest, TheThousandthCandidateIsDiscardedEvenWhenFree)
{
    const uint32_t seed = SeedWithAFreeThousandthCandidate();
    ASSERT_NE(seed, 0u);

    // After the discarded candidate the distance is 0.375, and the first draw
    // that lies farther than that from the first sample is the second sample.
    RandomSource draws;
    draws.Seed(seed);
    const float first = draws.NextCoordinate();
    ASSERT_EQ(first, Coordinate(16383));
    // Draw 1 made the first sample; these are the 1000 candidates of the second search, the last
    // of them free but discarded.
    for (int draw = 2; draw <= 1001; ++draw) {
        draws.NextCoordinate();
    }
    float expectedSecond = 0.0f;
    for (;;) {
        expectedSecond = draws.NextCoordinate();
        // Strictly greater, since an equal distance conflicts.
        if (std::fabs(static_cast<double>(expectedSecond) - static_cast<double>(first)) > 0.375) {
            break;
        }
    }

    float acceptedAt[2];
    // Had the last candidate been kept, the second sample would be 1.0, accepted at 0.5.
    EXPECT_EQ(Generate<float>(seed, 2, acceptedAt), (std::vector<float>{first, expectedSecond}));
    EXPECT_EQ(acceptedAt[1], 0.375f);
}

// The true distance between two samples, independent of the sampler's rounding.
long double TrueDistance(float a, float b)
{
    return std::fabs(static_cast<long double>(a) - b);
}

long double TrueDistance(const Point2& a, const Point2& b)
{
    const long double dx = static_cast<long double>(a.x) - b.x;
    const long double dy = static_cast<long double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

long double TrueDistance(const Point3& a, const Point3& b)
{
    const long double dx = static_cast<long double>(a.x) - b.x;
    const long double dy = static_cast<long double>(a.y) - b.y;
    const long double dz = static_cast<long double>(a.z) - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool InUnitRange(float value)
{
    return value >= 0.0f && value <= 1.0f;
}
bool InUnitRange(const Point2& p)
{
    return InUnitRange(p.x) && InUnitRange(p.y);
}
bool InUnitRange(const Point3& p)
{
    return InUnitRange(p.x) && InUnitRange(p.y) && InUnitRange(p.z);
}

template <typename Sample>
void CheckProgressiveSpacing(uint32_t seed, int32_t count)
{
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", count " << count);
    std::vector<float> acceptedAt(static_cast<std::size_t>(count));
    const std::vector<Sample> list = Generate<Sample>(seed, count, acceptedAt.data());
    ASSERT_EQ(list.size(), static_cast<std::size_t>(count));

    // The distances in force run down the shrink sequence from 0.5.
    std::set<float> shrinkSequence;
    // Shrinking no longer changes the smallest positive float, so the failed insert of a repeated
    // value ends the loop; d > 0 alone would not.
    for (float d = INITIAL_MIN_DISTANCE; d > 0.0f && shrinkSequence.insert(d).second; d = ShrinkMinDistance(d)) {
    }
    EXPECT_EQ(acceptedAt[0], 0.5f);
    for (int32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(InUnitRange(list[i]));
        ASSERT_TRUE(shrinkSequence.count(acceptedAt[i]) == 1) << "sample " << i;
        if (i > 0) {
            ASSERT_LE(acceptedAt[i], acceptedAt[i - 1]);
        }
        // Farther than the distance then in force from every earlier sample
        // (allowing for the rounding of the distance to float).
        const long double bound = acceptedAt[i] * (1.0L - 1e-6L);
        for (int32_t j = 0; j < i; ++j) {
            ASSERT_GT(TrueDistance(list[i], list[j]), bound) << "samples " << j << " and " << i;
        }
    }

    // This run passes no acceptedAt, so it also shows that recording the distances does not alter
    // the list.
    EXPECT_EQ(Generate<Sample>(seed, count), list) << "the same seed gives the same list";
}

TEST(SamplerTest, EverySampleIsFartherThanTheDistanceInForceFromAllEarlierOnes)
{
    for (const uint32_t seed : {0u, 1u, 2708534849u, 4028364353u, 4294967295u, 123456789u, 3141592653u}) {
        for (const int32_t count : {1, 2, 3, 40, 400}) {
            CheckProgressiveSpacing<float>(seed, count);
            CheckProgressiveSpacing<Point2>(seed, count);
            CheckProgressiveSpacing<Point3>(seed, count);
        }
    }
}

TEST(SamplerTest, FillsEveryOneOfThe32768ValuesInOneDimension)
{
    // Equal samples conflict at any distance, so 32768 accepted samples must be the 32768 possible
    // coordinates, each once; sorted, the one at index r is that of draw r.
    std::vector<float> sorted = Generate<float>(1, 32768);
    ASSERT_EQ(sorted.size(), 32768u);
    std::sort(sorted.begin(), sorted.end());
    for (int r = 0; r <= 32767; ++r) {
        ASSERT_EQ(sorted[static_cast<std::size_t>(r)], Coordinate(r));
    }
}

TEST(GeneratePointsTest, WritesNothingForAnUnknownDimensionOrAnUnreachableCount)
{
    // A count past 32768 cannot be met in one dimension, where equal samples conflict. The pair -1
    // and 0 shows that an unknown dimension is refused even when no points are asked for. The code
    // format would print a header, so empty output shows that the refusal comes before any
    // writing.
    const struct {
        int32_t dimension;
        int32_t count;
    } cases[] = {{0, 5}, {4, 5}, {-1, 0}, {1, 32769}, {2, 942899201}, {1, 2147483647}};
    for (const auto& c : cases) {
        const std::string out = CaptureOutput([&](OutputChannel& channel) {
            EXPECT_EQ(GeneratePointsFromSeed(channel, 1, c.dimension, c.count, OutputFormat::CppCode), -1);
        });
        EXPECT_EQ(out, "") << "dimension " << c.dimension << ", count " << c.count;
    }
}

TEST(GeneratePointsTest, AnEmptyCountStillFramesTheArray)
{
    const std::string out = CaptureOutput([](OutputChannel& channel) {
        // A count of 0 succeeds and prints the frame alone; the negative count after it is taken
        // as empty, and the plain format has no frame to print.
        EXPECT_EQ(GeneratePointsFromSeed(channel, 1, 3, 0, OutputFormat::CppCode), 0);
        EXPECT_EQ(GeneratePointsFromSeed(channel, 1, 2, -4, OutputFormat::SpaceSeparated), 0);
    });
    EXPECT_EQ(out, "VEC3 PoissonDisc[] = {\n};\nconst int POISSON_DISC_COUNT = 0;\n");
}

TEST(GeneratePointsTest, PlainFormatsWriteOneLinePerSampleAndAgreeInOneDimension)
{
    const auto run = [](int32_t dimension, OutputFormat format) {
        return CaptureOutput([&](OutputChannel& channel) {
            EXPECT_EQ(GeneratePointsFromSeed(channel, 99, dimension, 25, format), 0);
        });
    };
    EXPECT_EQ(run(1, OutputFormat::SpaceSeparated), run(1, OutputFormat::CommaSeparated));
    for (const int32_t dimension : {1, 2, 3}) {
        const std::string spaced = run(dimension, OutputFormat::SpaceSeparated);
        EXPECT_EQ(std::count(spaced.begin(), spaced.end(), '\n'), 25);
        // One separator between coordinates and none at the line's end: 25 * 2 = 50 in three
        // dimensions, 0 in one.
        EXPECT_EQ(std::count(spaced.begin(), spaced.end(), ' '), 25 * (dimension - 1));
        std::string commas = run(dimension, OutputFormat::CommaSeparated);
        std::replace(commas.begin(), commas.end(), ',', ' ');
        EXPECT_EQ(commas, spaced);
    }
}

TEST(GeneratePointsTest, ACountOfOneInCodeFormatIsFourLines)
{
    const std::string out = CaptureOutput([](OutputChannel& channel) {
        EXPECT_EQ(GeneratePointsFromSeed(channel, 1, 2, 1, OutputFormat::CppCode), 0);
    });
    // The last element keeps its comma too. The numbers are draws 41 and 18467 of seed 1, each
    // over 32767.
    EXPECT_EQ(out, "VEC2 PoissonDisc[] = {\n\tVEC2(0.00125126f, 0.563585f),\n};\nconst int POISSON_DISC_COUNT = 1;\n");
}

}  // namespace
}  // namespace quorvell
