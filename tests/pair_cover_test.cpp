// Whether two discs together cover a box (PairCovers), against a test of
// every lattice point of the box, on many random boxes, samples and radii.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "sampling/pair_cover.h"

namespace quorvell {
namespace {

// Distances as whole weighted squared lattice steps: a lattice point
// conflicts with a sample when its squared distance is at most `radiusSquared`.
template <int Dim>
struct WholeDistance {
    int64_t weights[Dim];
    int64_t radiusSquared;

    int64_t Squared(const LatticePoint<Dim>& a, const LatticePoint<Dim>& b) const
    {
        int64_t squared = 0;
        for (int axis = 0; axis < Dim; ++axis) {
            const int64_t difference = a.index[axis] - b.index[axis];
            squared += weights[axis] * difference * difference;
        }
        return squared;
    }
};

template <int Dim>
CornerSamples<Dim> Gather(const LatticeBox<Dim>& box, const std::vector<LatticePoint<Dim>>& samples,
                          const WholeDistance<Dim>& distance)
{
    CornerSamples<Dim> near;
    for (int axis = 0; axis < Dim; ++axis) {
        near.weights[axis] = static_cast<double>(distance.weights[axis]);
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const uint32_t corners = ConflictingCorners(box, [&](const LatticePoint<Dim>& corner) {
            return distance.Squared(samples[i], corner) <= distance.radiusSquared;
        });
        near.Add(samples[i], corners, static_cast<int32_t>(i));
    }
    return near;
}

template <int Dim>
bool AskPairCovers(const LatticeBox<Dim>& box, const std::vector<LatticePoint<Dim>>& samples,
                   const WholeDistance<Dim>& distance)
{
    const CornerSamples<Dim> near = Gather(box, samples, distance);
    return PairCovers(box, near, [&](int32_t handle, const LatticePoint<Dim>& point) {
        return distance.Squared(samples[static_cast<std::size_t>(handle)], point) <= distance.radiusSquared;
    });
}

// Every lattice point of the box, given to `visit`.
template <int Dim, typename Visit>
void ForEachPoint(const LatticeBox<Dim>& box, const Visit& visit)
{
    LatticePoint<Dim> point = BoxCorner(box, 0);
    while (true) {
        visit(point);
        int axis = 0;
        for (; axis < Dim; ++axis) {
            if (++point.index[axis] <= box.high[axis]) {
                break;
            }
            point.index[axis] = box.low[axis];
        }
        if (axis == Dim) {
            return;
        }
    }
}

struct Tally {
    int byPairOnly = 0;  // covered by two samples, by none alone
    int notCovered = 0;
    int pockets = 0;     // answered covered with a lattice point outside both discs
};

// Random boxes up to `side` steps wide with samples around them at about
// the radius from the box's middle (where two discs cover a box and one does
// not), `weights` the squared step lengths. For each: when some pair of the
// samples conflicts with every lattice point of the box, PairCovers answers
// yes; when it answers yes, every lattice point lies within the radius plus
// one step of some sample (a pocket narrower than a step may be let go); and
// the samples in another order give the same answer.
template <int Dim>
Tally ExpectPairCoversAsEveryPoint(uint32_t seed, int32_t side, const int64_t (&weights)[Dim], int cases)
{
    std::mt19937 random(seed);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    int64_t heaviest = 1;
    for (const int64_t weight : weights) {
        heaviest = std::max(heaviest, weight);
    }
    Tally tally;
    for (int i = 0; i < cases; ++i) {
        LatticeBox<Dim> box{};
        double diagonal = 0.0;
        for (int axis = 0; axis < Dim; ++axis) {
            const auto low = static_cast<int32_t>(uniform(1000, 1100));
            const auto width = static_cast<int32_t>(uniform(0, side + 1));
            box.low[axis] = static_cast<uint16_t>(low);
            box.high[axis] = static_cast<uint16_t>(low + width);
            diagonal += static_cast<double>(weights[axis] * width * width);
        }
        diagonal = std::sqrt(diagonal);
        const double radius = diagonal * uniform(0.55, 1.1) + 1.0;
        WholeDistance<Dim> distance{};
        for (int axis = 0; axis < Dim; ++axis) {
            distance.weights[axis] = weights[axis];
        }
        distance.radiusSquared = static_cast<int64_t>(radius * radius);
        std::vector<LatticePoint<Dim>> samples(static_cast<std::size_t>(uniform(2, 5)));
        for (LatticePoint<Dim>& sample : samples) {
            for (int axis = 0; axis < Dim; ++axis) {
                const double middle = (box.low[axis] + box.high[axis]) / 2.0;
                const double spread = radius / std::sqrt(static_cast<double>(weights[axis]));
                sample.index[axis] = static_cast<int32_t>(std::lround(middle + uniform(-spread, spread)));
            }
        }
        bool anyPairCovers = false;
        bool anyOneCovers = false;
        for (std::size_t a = 0; a < samples.size(); ++a) {
            for (std::size_t b = a; b < samples.size(); ++b) {
                bool all = true;
                ForEachPoint(box, [&](const LatticePoint<Dim>& point) {
                    all = all && (distance.Squared(samples[a], point) <= distance.radiusSquared ||
                                  distance.Squared(samples[b], point) <= distance.radiusSquared);
                });
                anyPairCovers = anyPairCovers || all;
                anyOneCovers = anyOneCovers || (all && a == b);
            }
        }
        const bool answer = AskPairCovers(box, samples, distance);
        std::vector<LatticePoint<Dim>> reversed(samples.rbegin(), samples.rend());
        EXPECT_EQ(AskPairCovers(box, reversed, distance), answer) << "seed " << seed << ", case " << i;
        if (anyPairCovers) {
            EXPECT_TRUE(answer) << "seed " << seed << ", case " << i;
        }
        if (answer && !anyPairCovers) {
            ++tally.pockets;
            // Within the radius plus one step (of the longest axis).
            const double reach = radius + std::sqrt(static_cast<double>(heaviest));
            ForEachPoint(box, [&](const LatticePoint<Dim>& point) {
                int64_t nearest = INT64_MAX;
                for (const LatticePoint<Dim>& sample : samples) {
                    nearest = std::min(nearest, distance.Squared(sample, point));
                }
                EXPECT_LE(std::sqrt(static_cast<double>(nearest)), reach) << "seed " << seed << ", case " << i;
            });
        }
        tally.byPairOnly += anyPairCovers && !anyOneCovers ? 1 : 0;
        tally.notCovered += answer ? 0 : 1;
    }
    return tally;
}

TEST(PairCoverTest, AnswersAsEveryLatticePointOfTheBox)
{
    // Steps of one length; a box whose steps differ along its axes (weights
    // 4 and 9: steps twice and three times as long).
    const int64_t square[2] = {1, 1};
    const int64_t flat[2] = {4, 1};
    const int64_t cube[3] = {1, 1, 1};
    const int64_t longBox[3] = {1, 9, 4};
    for (const uint32_t seed : {1u, 2u, 3u}) {
        for (const Tally& tally : {ExpectPairCoversAsEveryPoint<2>(seed, 24, square, 3000),
                                   ExpectPairCoversAsEveryPoint<2>(seed, 16, flat, 2000),
                                   ExpectPairCoversAsEveryPoint<3>(seed, 10, cube, 400),
                                   ExpectPairCoversAsEveryPoint<3>(seed, 8, longBox, 300)}) {
            // Both answers are met, and boxes that only two discs cover.
            EXPECT_GT(tally.byPairOnly, 10);
            EXPECT_GT(tally.notCovered, 10);
        }
    }
}

// Worked examples on a line of lattice points and in the plane.
TEST(PairCoverTest, WorkedExamples)
{
    const auto ask2 = [](const LatticeBox<2>& box, std::vector<LatticePoint<2>> samples, int64_t radiusSquared) {
        return AskPairCovers(box, samples, WholeDistance<2>{{1, 1}, radiusSquared});
    };
    // The box 0..10 x 0..10, samples below the left and right edges' middles
    // at (-3, 5) and (13, 5): each holds its half (the farthest points,
    // (5, 0) and (5, 10) and the corners, are 8^2 + 5^2 = 89 and 3^2 + 5^2 =
    // 34 away), so radius^2 89 covers, 88 leaves the middle of the top and
    // bottom edges (the bisector x = 5) free.
    const LatticeBox<2> box{{0, 0}, {10, 10}};
    EXPECT_TRUE(ask2(box, {{{-3, 5}}, {{13, 5}}}, 89));
    EXPECT_FALSE(ask2(box, {{{-3, 5}}, {{13, 5}}}, 88));
    // The bisector between lattice points: samples at (-3, 5) and (14, 5)
    // cross at x = 5.5; the points nearest to it, (5, 0) and (6, 0), are 89
    // and 89 away (8^2 + 5^2, 8^2 + 5^2).
    EXPECT_TRUE(ask2(box, {{{-3, 5}}, {{14, 5}}}, 89));
    EXPECT_FALSE(ask2(box, {{{-3, 5}}, {{14, 5}}}, 88));
    // One sample alone, and one that covers no corner.
    EXPECT_TRUE(ask2(box, {{{5, 5}}}, 50));
    EXPECT_FALSE(ask2(box, {{{5, 5}}}, 49));
    // Three samples, each pair leaving a corner: not covered.
    EXPECT_FALSE(ask2(box, {{{0, 0}}, {{10, 0}}, {{5, 10}}}, 60));
    // On a line the box is its one edge: 0..20 with samples at -2 and 23
    // crossing at 10.5: 10 is 12 from -2, 11 is 12 from 23.
    const LatticeBox<1> segment{{0}, {20}};
    const auto ask1 = [&](int64_t radiusSquared) {
        return AskPairCovers(segment, std::vector<LatticePoint<1>>{{{-2}}, {{23}}},
                             WholeDistance<1>{{1}, radiusSquared});
    };
    EXPECT_TRUE(ask1(144));
    EXPECT_FALSE(ask1(143));
}

// More samples at the corners than the list holds (never met among samples
// apart by the distance): a pair is not looked for, but one sample that
// covers the box is found wherever it comes, first or last.
TEST(PairCoverTest, FullListAnswersAlikeInAnyOrder)
{
    const LatticeBox<2> box{{0, 0}, {4, 4}};
    const WholeDistance<2> distance{{1, 1}, 100};
    std::vector<LatticePoint<2>> samples;
    for (int32_t i = 0; i < CORNER_SAMPLES_CAPACITY + 5; ++i) {
        samples.push_back(LatticePoint<2>{{-8 + i % 3, -4 + i % 5}});
    }
    samples.push_back(LatticePoint<2>{{2, 2}});
    EXPECT_TRUE(AskPairCovers(box, samples, distance));
    std::reverse(samples.begin(), samples.end());
    EXPECT_TRUE(AskPairCovers(box, samples, distance));
    samples.front() = LatticePoint<2>{{20, 20}};
    EXPECT_FALSE(AskPairCovers(box, samples, distance));
}

}  // namespace
}  // namespace quorvell
