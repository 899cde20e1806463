// The largest empty circle of each prefix: worked examples whose largest
// circle sits at each kind of place (a corner, a side, a Voronoi vertex, an
// edge of the cube), and random sets against a search over a fine grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <vector>

#include "kit/prefix_coverage.h"

namespace quorvell::testing {
namespace {

double LargestEmpty(int dimension, std::vector<double> coordinates, kit::TableRange range = kit::TableRange::Unit)
{
    const kit::PointList list{dimension, std::move(coordinates), range};
    const std::size_t n = kit::PointCount(list);
    const std::vector<kit::CoverageRow> rows = kit::MeasureCoverage(list, std::vector<std::size_t>{n});
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].n, n);
    EXPECT_NEAR(rows[0].coverage,
                rows[0].largestEmptyRadius /
                    ((range == kit::TableRange::Signed ? 2.0 : 1.0) * kit::IdealCoveringRadius(dimension, n)),
                1e-12);
    return rows[0].largestEmptyRadius;
}

TEST(KitCoverage, WorkedExamples)
{
    // 1-D: the gap at the end is not halved.
    EXPECT_NEAR(LargestEmpty(1, {0.25, 0.5}), 0.5, 1e-12);
    EXPECT_NEAR(LargestEmpty(1, {0.1, 0.9}), 0.4, 1e-12);
    // A corner.
    EXPECT_NEAR(LargestEmpty(2, {0.5, 0.5}), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(LargestEmpty(2, {0.0, 0.0, 0.1, 0.0, 0.0, 0.1}), std::sqrt(0.81 + 1.0), 1e-12);
    // A side, where the bisector of two points meets it: (0, 0.5).
    EXPECT_NEAR(LargestEmpty(2, {0.5, 0.2, 0.5, 0.8}), std::sqrt(0.25 + 0.09), 1e-12);
    // The centre, a Voronoi vertex, ties with the corners and the sides.
    EXPECT_NEAR(LargestEmpty(2, {0.25, 0.25, 0.75, 0.25, 0.25, 0.75, 0.75, 0.75}), std::sqrt(0.125), 1e-12);
    // Three points far from the centre: their circumcentre (0.5, 0.5) leads.
    EXPECT_NEAR(LargestEmpty(2, {0.5, 0.0, 0.0, 1.0, 1.0, 1.0}), 0.625, 1e-12);
    // Over [-1, 1]: one point at the centre reaches the corners.
    EXPECT_NEAR(LargestEmpty(2, {0.0, 0.0}, kit::TableRange::Signed), std::sqrt(2.0), 1e-12);
    // 3-D: a corner, then an edge of the cube at (0, 0, 0.5).
    EXPECT_NEAR(LargestEmpty(3, {0.5, 0.5, 0.5}), std::sqrt(0.75), 1e-12);
    EXPECT_NEAR(LargestEmpty(3, {0.5, 0.5, 0.2, 0.5, 0.5, 0.8}), std::sqrt(0.25 + 0.25 + 0.09), 1e-12);
}

// The largest distance to the nearest point over a grid of the domain: at
// most the largest empty radius, and short of it by at most half the grid's
// diagonal.
double GridSearch(int dimension, const std::vector<double>& coordinates, int steps, const double (&edge)[3])
{
    const std::size_t n = coordinates.size() / static_cast<std::size_t>(dimension);
    double best = 0.0;
    const int zSteps = dimension == 3 ? steps : 0;
    for (int i = 0; i <= steps; ++i) {
        for (int j = 0; j <= steps; ++j) {
            for (int k = 0; k <= zSteps; ++k) {
                const double at[3] = {edge[0] * i / steps, edge[1] * j / steps, edge[2] * k / steps};
                double nearest = INFINITY;
                for (std::size_t p = 0; p < n; ++p) {
                    double squared = 0.0;
                    for (int axis = 0; axis < dimension; ++axis) {
                        const double difference = at[axis] - coordinates[p * static_cast<std::size_t>(dimension) +
                                                                         static_cast<std::size_t>(axis)];
                        squared += difference * difference;
                    }
                    nearest = std::min(nearest, squared);
                }
                best = std::max(best, std::sqrt(nearest));
            }
        }
    }
    return best;
}

// The unit cube, and boxes whose edges differ (the box shape's domain).
TEST(KitCoverage, RandomSetsAgreeWithAGridSearch)
{
    std::mt19937 random(2026);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double boxes[][3] = {{1.0, 1.0, 1.0}, {2.0, 0.5, 1.5}};
    for (const auto& edge : boxes) {
        for (const int dimension : {2, 3}) {
            const int steps = dimension == 2 ? 400 : 48;
            const double slack = std::hypot(edge[0], edge[1], dimension == 3 ? edge[2] : 0.0) / steps / 2.0;
            for (const std::size_t count : {5u, 40u, 150u}) {
                std::vector<double> coordinates(count * static_cast<std::size_t>(dimension));
                for (std::size_t i = 0; i < coordinates.size(); ++i) {
                    coordinates[i] = edge[i % static_cast<std::size_t>(dimension)] * unit(random);
                }
                const kit::PointList list{dimension, coordinates, kit::TableRange::Unit};
                kit::CoverageDomain domain;
                std::copy(std::begin(edge), std::end(edge), domain.high);
                const std::vector<std::size_t> prefix = {count};
                const kit::CoverageRow row = kit::MeasureCoverage(list, domain, prefix).at(0);
                const double exact = row.largestEmptyRadius;
                const double grid = GridSearch(dimension, coordinates, steps, edge);
                EXPECT_GE(exact, grid - 1e-12) << dimension << "-D, " << count << ", edge " << edge[0];
                EXPECT_LE(exact, grid + slack) << dimension << "-D, " << count << ", edge " << edge[0];
                // The ideal covering radius scales with the d-th root of the
                // measure.
                const double measure = edge[0] * edge[1] * (dimension == 3 ? edge[2] : 1.0);
                EXPECT_NEAR(row.coverage * kit::IdealCoveringRadius(dimension, count) *
                                std::pow(measure, 1.0 / dimension),
                            exact, 1e-12);
            }
        }
    }
}

// Prefixes measured in one pass equal each prefix measured alone.
TEST(KitCoverage, PrefixesInOnePass)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const int dimension : {1, 2, 3}) {
        std::vector<double> coordinates(300 * static_cast<std::size_t>(dimension));
        for (double& value : coordinates) {
            value = unit(random);
        }
        const std::vector<std::size_t> prefixes = {1, 2, 7, 64, 300};
        const std::vector<kit::CoverageRow> rows =
            kit::MeasureCoverage(kit::PointList{dimension, coordinates, kit::TableRange::Unit}, prefixes);
        ASSERT_EQ(rows.size(), prefixes.size());
        for (std::size_t i = 0; i < prefixes.size(); ++i) {
            const std::vector<double> prefix(coordinates.begin(),
                                             coordinates.begin() + static_cast<std::ptrdiff_t>(
                                                                       prefixes[i] * static_cast<std::size_t>(dimension)));
            EXPECT_DOUBLE_EQ(rows[i].largestEmptyRadius, LargestEmpty(dimension, prefix)) << dimension << " " << i;
        }
    }
}

}  // namespace
}  // namespace quorvell::testing
