// The nearest-neighbour grid of `report`'s mean nearest distances against a
// test of every pair, on lists spread evenly (which the grid must take) and
// on lists that sit on the cells' bounds or crowd them (which it may give
// back to the k-d tree).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "kit/generated_set.h"
#include "kit/nearest_distance_grid.h"
#include "kit/nearest_distance_tree.h"

namespace quorvell::testing {
namespace {

// Each point's nearest other one among the first n, over every pair; the
// distances summed as the grid sums them (the order does not matter to the
// carried error beyond a unit in the last place).
double EveryPairSum(const std::vector<double>& coordinates, int dimension, std::size_t n)
{
    const auto d = static_cast<std::size_t>(dimension);
    double sum = 0.0;
    double carried = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double best = INFINITY;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) {
                continue;
            }
            double squared = 0.0;
            for (std::size_t axis = 0; axis < d; ++axis) {
                const double difference = coordinates[i * d + axis] - coordinates[j * d + axis];
                squared += difference * difference;
            }
            best = std::min(best, squared);
        }
        const double distance = std::sqrt(best);
        const double total = sum + distance;
        carried += std::fabs(sum) >= distance ? (sum - total) + distance : (distance - total) + sum;
        sum = total;
    }
    return sum + carried;
}

struct Case {
    std::string kind;
    bool even;  // spread evenly enough that the grid must answer
};

std::vector<double> MakeList(const std::string& kind, int dimension, std::size_t count, uint32_t seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> coordinates;
    const auto d = static_cast<std::size_t>(dimension);
    if (kind == "generated") {
        const kit::GeneratedSet set = kit::GenerateSet(seed, dimension, static_cast<int>(count));
        return std::vector<double>(kit::Coordinates(set).begin(), kit::Coordinates(set).end());
    }
    // A lattice of k points a side, shuffled: equal distances everywhere, and
    // points on the bounds of the cells (the grid's cells of a power-of-two
    // count line up with the lattice).
    const auto side = static_cast<std::size_t>(std::ceil(std::pow(static_cast<double>(count), 1.0 / dimension)));
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t axis = 0; axis < d; ++axis) {
            double value = unit(random);
            if (kind == "lattice" || kind == "lattice and ulps") {
                std::size_t index = i;
                for (std::size_t a = 0; a < axis; ++a) {
                    index /= side;
                }
                value = static_cast<double>(index % side) / static_cast<double>(side);
                if (kind == "lattice and ulps") {
                    value = std::nextafter(value, (random() & 1) != 0 ? 2.0 : -1.0);
                    value = std::max(value, 0.0);
                }
            } else if (kind == "strip") {
                value = axis == 0 ? value : value * 1e-6;  // far longer than wide
            } else if (kind == "far apart") {
                value = value * 1e6 - 3e5;
            } else if (kind == "hole") {
                // Uniform but for an empty middle: long searches around it.
                while (std::fabs(value - 0.5) < 0.35 && axis == 0) {
                    value = unit(random);
                }
            } else if (kind == "clusters") {
                value = (i % 4 == 0 ? 0.1 : 0.8) + 1e-9 * unit(random);
            } else if (kind == "outlier") {
                value = i + 1 == count ? 1.0 : value * 1e-4;
            } else if (kind == "repeats") {
                value = static_cast<double>(random() % 7) / 7.0;
            }
            coordinates.push_back(value);
        }
    }
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    std::vector<double> shuffled;
    for (const std::size_t i : order) {
        shuffled.insert(shuffled.end(), coordinates.begin() + static_cast<std::ptrdiff_t>(i * d),
                        coordinates.begin() + static_cast<std::ptrdiff_t>((i + 1) * d));
    }
    return shuffled;
}

// The grid's sum equals the sum over every pair, its copy holds the first n
// points in some order, and on even lists it answers; on lists it gives
// back, the k-d tree's means still equal every pair's.
TEST(KitNearestDistance, GridEqualsEveryPair)
{
    const std::vector<Case> cases = {
        {"generated", true}, {"uniform", true},  {"lattice", true},   {"lattice and ulps", true},
        {"strip", true},     {"far apart", true}, {"hole", false},    {"clusters", false},
        {"outlier", false},  {"repeats", false},
    };
    for (const Case& c : cases) {
        for (int dimension = 1; dimension <= 3; ++dimension) {
            for (uint32_t seed = 1; seed <= 4; ++seed) {
                const std::size_t count = 64 + seed * seed * 40;
                const std::vector<double> original = MakeList(c.kind, dimension, count, seed);
                const std::string what = c.kind + ", " + std::to_string(dimension) + "-D, seed " + std::to_string(seed);
                for (const std::size_t n : {std::size_t{2}, std::size_t{3}, count / 3, count}) {
                    std::vector<double> sorted(count * dimension, -7.0);
                    std::vector<uint32_t> starts(count + 1);
                    const std::optional<double> sum = kit::GridNearestDistanceSum(
                        original.data(), n, dimension, kit::NearestGridMemory{sorted.data(), starts.data()});
                    if (c.even && n >= 16) {
                        EXPECT_TRUE(sum.has_value()) << what << ", n " << n;
                    }
                    const double expected = EveryPairSum(original, dimension, n);
                    if (sum) {
                        EXPECT_NEAR(*sum, expected, 1e-14 * expected) << what << ", n " << n;
                        // The copy holds the first n points, each once, and
                        // nothing past them was written.
                        auto points = [&](const double* from, std::size_t k) {
                            std::vector<std::vector<double>> each;
                            for (std::size_t s = 0; s < k; ++s) {
                                each.emplace_back(from + s * dimension, from + (s + 1) * dimension);
                            }
                            std::sort(each.begin(), each.end());
                            return each;
                        };
                        EXPECT_EQ(points(sorted.data(), n), points(original.data(), n)) << what << ", n " << n;
                        for (std::size_t i = n * dimension; i < sorted.size(); ++i) {
                            ASSERT_EQ(sorted[i], -7.0) << what << ", n " << n;
                        }
                    }
                }
                // The means of every row, through whichever path each takes.
                kit::PointList list{dimension, original};
                std::vector<std::size_t> rows;
                for (std::size_t n = 2; n < count; n *= 2) {
                    rows.push_back(n);
                }
                rows.push_back(count);
                std::vector<double> means;
                ASSERT_TRUE(kit::MeanNearestDistances(list, rows, means)) << what;
                EXPECT_EQ(list.coordinates, original) << what << ": the list is left as it was";
                for (std::size_t r = 0; r < rows.size(); ++r) {
                    const double expected = EveryPairSum(original, dimension, rows[r]) / static_cast<double>(rows[r]);
                    EXPECT_NEAR(means[r], expected, 1e-14 * expected) << what << ", n " << rows[r];
                }
            }
        }
    }
}

// Each point's nearest other one among the first n by a sweep along x: the
// points sorted by x, each one's neighbours read outwards in that order
// until the gap in x alone is no nearer than the nearest so far. Exact, and
// fast enough on evenly spread lists of 10^5 points; the distances summed as
// the grid sums them.
double SweepSum(const std::vector<double>& coordinates, int dimension, std::size_t n)
{
    const auto d = static_cast<std::size_t>(dimension);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return coordinates[a * d] < coordinates[b * d]; });
    double sum = 0.0;
    double carried = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double* query = &coordinates[order[k] * d];
        double best = INFINITY;
        auto consider = [&](std::size_t j) {
            const double* other = &coordinates[order[j] * d];
            const double gap = other[0] - query[0];
            if (gap * gap > best) {
                return false;
            }
            double squared = 0.0;
            for (std::size_t axis = 0; axis < d; ++axis) {
                const double difference = query[axis] - other[axis];
                squared += difference * difference;
            }
            best = std::min(best, squared);
            return true;
        };
        for (std::size_t j = k + 1; j < n && consider(j); ++j) {
        }
        for (std::size_t j = k; j > 0 && consider(j - 1); --j) {
        }
        const double distance = std::sqrt(best);
        const double total = sum + distance;
        carried += std::fabs(sum) >= distance ? (sum - total) + distance : (distance - total) + sum;
        sum = total;
    }
    return sum + carried;
}

// The rows of 32768 points and more are searched in parts on several
// threads: the last row's mean against the sweep's, on lists spread evenly
// (generated sets, 32768 points in 1-D, the most there; uniform points; a
// shuffled lattice whose points lie on the cells' bounds, ulps off them),
// the grid's answer (not the tree's), and the same means on a second call.
TEST(KitNearestDistance, LargeRowsInPartsEqualASweep)
{
    for (const std::string kind : {"generated", "uniform", "lattice and ulps"}) {
        for (int dimension = 1; dimension <= 3; ++dimension) {
            const std::size_t count = kind == "generated" && dimension == 1 ? 32768 : 32768 + 4099;
            const std::vector<double> original = MakeList(kind, dimension, count, 5);
            const std::string what = kind + ", " + std::to_string(dimension) + "-D";
            ASSERT_EQ(original.size(), count * static_cast<std::size_t>(dimension)) << what;
            const kit::PointList list{dimension, original};
            std::vector<std::size_t> rows;
            for (std::size_t n = 2; n < count; n *= 2) {
                rows.push_back(n);
            }
            rows.push_back(count);
            std::vector<double> means;
            ASSERT_TRUE(kit::MeanNearestDistances(list, rows, means)) << what;
            ASSERT_EQ(means.size(), rows.size()) << what;
            const double expected = SweepSum(original, dimension, count) / static_cast<double>(count);
            EXPECT_NEAR(means.back(), expected, 1e-14 * expected) << what;
            // Through the grid, not the tree.
            std::vector<double> sorted(count * static_cast<std::size_t>(dimension));
            std::vector<uint32_t> starts(count + 1);
            const std::optional<double> sum = kit::GridNearestDistanceSum(
                original.data(), count, dimension, kit::NearestGridMemory{sorted.data(), starts.data()});
            ASSERT_TRUE(sum.has_value()) << what;
            EXPECT_EQ(*sum / static_cast<double>(count), means.back()) << what;
            std::vector<double> again;
            ASSERT_TRUE(kit::MeanNearestDistances(list, rows, again)) << what;
            EXPECT_EQ(again, means) << what;
        }
    }
}

}  // namespace
}  // namespace quorvell::testing
