#include "kit/prefix_quality.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvell::kit {
namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

// A uniform grid over the bounding box of the list, cubic cells, each cell a
// chain of point indices (head per cell, next per point).
struct Grid {
    int dimension = 0;
    double low[3] = {0.0, 0.0, 0.0};
    double cell = 1.0;
    int64_t size[3] = {1, 1, 1};
    std::vector<int32_t> head;
    std::vector<int32_t> next;
};

struct Box {
    double low[3] = {0.0, 0.0, 0.0};
    double high[3] = {0.0, 0.0, 0.0};
};

Box BoundingBox(const PointList& list)
{
    Box box;
    const std::size_t count = PointCount(list);
    const int d = list.dimension;
    for (int axis = 0; axis < d; ++axis) {
        box.low[axis] = INFINITE;
        box.high[axis] = -INFINITE;
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (int axis = 0; axis < d; ++axis) {
            const double value = list.coordinates[i * static_cast<std::size_t>(d) + static_cast<std::size_t>(axis)];
            box.low[axis] = std::min(box.low[axis], value);
            box.high[axis] = std::max(box.high[axis], value);
        }
    }
    return box;
}

const double* PointAt(const PointList& list, std::size_t i)
{
    return list.coordinates.data() + i * static_cast<std::size_t>(list.dimension);
}

double DistanceSquared(const double* a, const double* b, int dimension)
{
    double sum = 0.0;
    for (int axis = 0; axis < dimension; ++axis) {
        const double difference = a[axis] - b[axis];
        sum += difference * difference;
    }
    return sum;
}

// A grid of about `cells` cells over the box, empty.
void ShapeGrid(Grid& grid, const Box& box, int dimension, std::size_t cells, std::size_t points)
{
    grid.dimension = dimension;
    double extent = 0.0;
    for (int axis = 0; axis < dimension; ++axis) {
        extent = std::max(extent, box.high[axis] - box.low[axis]);
    }
    if (!(extent > 0.0)) {
        extent = 1.0;
    }
    const double perAxis = std::max(1.0, std::ceil(std::pow(static_cast<double>(cells), 1.0 / dimension)));
    grid.cell = extent / perAxis;
    std::size_t total = 1;
    for (int axis = 0; axis < 3; ++axis) {
        grid.low[axis] = axis < dimension ? box.low[axis] : 0.0;
        grid.size[axis] =
            axis < dimension
                ? std::max<int64_t>(1, static_cast<int64_t>(std::floor((box.high[axis] - box.low[axis]) / grid.cell)) + 1)
                : 1;
        total *= static_cast<std::size_t>(grid.size[axis]);
    }
    grid.head.assign(total, -1);
    if (grid.next.size() < points) {
        grid.next.resize(points);
    }
}

int64_t CellOf(const Grid& grid, double value, int axis)
{
    const double position = std::floor((value - grid.low[axis]) / grid.cell);
    return std::clamp<int64_t>(static_cast<int64_t>(position), 0, grid.size[axis] - 1);
}

std::size_t CellIndex(const Grid& grid, const int64_t cell[3])
{
    return static_cast<std::size_t>((cell[2] * grid.size[1] + cell[1]) * grid.size[0] + cell[0]);
}

void Insert(Grid& grid, const PointList& list, std::size_t i)
{
    const double* point = PointAt(list, i);
    int64_t cell[3] = {0, 0, 0};
    for (int axis = 0; axis < grid.dimension; ++axis) {
        cell[axis] = CellOf(grid, point[axis], axis);
    }
    const std::size_t index = CellIndex(grid, cell);
    grid.next[i] = grid.head[index];
    grid.head[index] = static_cast<int32_t>(i);
}

// Calls visit(j) for every point j in the cells from low to high (inclusive,
// clamped to the grid) whose Chebyshev ring distance from `centre` is at least
// `ring` (0: all of them).
template <typename Visit>
void VisitCells(const Grid& grid, const int64_t centre[3], int64_t reach, int64_t ring, Visit visit)
{
    int64_t from[3];
    int64_t to[3];
    for (int axis = 0; axis < 3; ++axis) {
        from[axis] = std::max<int64_t>(0, centre[axis] - reach);
        to[axis] = std::min<int64_t>(grid.size[axis] - 1, centre[axis] + reach);
    }
    int64_t cell[3];
    for (cell[2] = from[2]; cell[2] <= to[2]; ++cell[2]) {
        for (cell[1] = from[1]; cell[1] <= to[1]; ++cell[1]) {
            for (cell[0] = from[0]; cell[0] <= to[0]; ++cell[0]) {
                int64_t chebyshev = 0;
                for (int axis = 0; axis < 3; ++axis) {
                    chebyshev = std::max(chebyshev, std::abs(cell[axis] - centre[axis]));
                }
                if (chebyshev < ring) {
                    continue;
                }
                for (int32_t j = grid.head[CellIndex(grid, cell)]; j >= 0; j = grid.next[static_cast<std::size_t>(j)]) {
                    visit(static_cast<std::size_t>(j));
                }
            }
        }
    }
}

void CellsOf(const Grid& grid, const double* point, int64_t cell[3])
{
    cell[0] = cell[1] = cell[2] = 0;
    for (int axis = 0; axis < grid.dimension; ++axis) {
        cell[axis] = CellOf(grid, point[axis], axis);
    }
}

// The steps of the smallest distance, in one pass over the list.
std::vector<DistanceStep> SmallestDistanceSteps(const PointList& list, const Box& box)
{
    std::vector<DistanceStep> steps;
    const std::size_t count = PointCount(list);
    const int d = list.dimension;
    Grid grid;
    double smallestSquared = INFINITE;
    std::size_t built = 0;  // points the grid was shaped for
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= built) {
            built = std::max<std::size_t>(2 * i, 16);
            ShapeGrid(grid, box, d, built, count);
            for (std::size_t j = 0; j < i; ++j) {
                Insert(grid, list, j);
            }
        }
        const double* point = PointAt(list, i);
        if (i > 0) {
            int64_t centre[3];
            CellsOf(grid, point, centre);
            // Only points closer than the smallest distance so far matter;
            // before the first pair, every point does.
            const int64_t reach = std::isinf(smallestSquared)
                                      ? std::max({grid.size[0], grid.size[1], grid.size[2]})
                                      : static_cast<int64_t>(std::ceil(std::sqrt(smallestSquared) / grid.cell));
            double nearest = smallestSquared;
            VisitCells(grid, centre, reach, 0, [&](std::size_t j) {
                nearest = std::min(nearest, DistanceSquared(point, PointAt(list, j), d));
            });
            if (nearest < smallestSquared || steps.empty()) {
                smallestSquared = nearest;
                steps.push_back(DistanceStep{i + 1, std::sqrt(nearest)});
            }
        }
        Insert(grid, list, i);
    }
    return steps;
}

// The mean over the first n points of the distance to the nearest other one.
double MeanNearestDistance(const PointList& list, const Box& box, std::size_t n, Grid& grid)
{
    const int d = list.dimension;
    ShapeGrid(grid, box, d, n, n);
    for (std::size_t j = 0; j < n; ++j) {
        Insert(grid, list, j);
    }
    const int64_t widest = std::max({grid.size[0], grid.size[1], grid.size[2]});
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double* point = PointAt(list, i);
        int64_t centre[3];
        CellsOf(grid, point, centre);
        double nearest = INFINITE;
        // Rings of cells outwards: every point of ring r + 1 and beyond is at
        // least r cells away, so the search ends when the nearest is closer.
        for (int64_t ring = 0; ring <= widest; ++ring) {
            VisitCells(grid, centre, ring, ring, [&](std::size_t j) {
                if (j != i) {
                    nearest = std::min(nearest, DistanceSquared(point, PointAt(list, j), d));
                }
            });
            const double bound = static_cast<double>(ring) * grid.cell;
            if (nearest <= bound * bound) {
                break;
            }
        }
        sum += std::sqrt(nearest);
    }
    return sum / static_cast<double>(n);
}

double SmallestAt(const std::vector<DistanceStep>& steps, std::size_t n)
{
    // The last step at or before n.
    const auto after = std::upper_bound(steps.begin(), steps.end(), n,
                                        [](std::size_t value, const DistanceStep& step) { return value < step.n; });
    return after == steps.begin() ? INFINITE : std::prev(after)->distance;
}

}  // namespace

double MaxSpreadDistance(int dimension, std::size_t n)
{
    const double count = static_cast<double>(n);
    switch (dimension) {
    case 1:
        return 1.0 / (count - 1.0);
    case 2:
        return std::sqrt(2.0 / (std::sqrt(3.0) * count));
    case 3:
        return std::cbrt(std::sqrt(2.0) / count);
    default:
        return 0.0;
    }
}

double RhoAt(const PrefixQuality& quality, int dimension, std::size_t n)
{
    return SmallestAt(quality.steps, n) / MaxSpreadDistance(dimension, n);
}

PrefixQuality MeasurePrefixQuality(const PointList& list)
{
    PrefixQuality quality;
    const std::size_t count = PointCount(list);
    if (count < 2) {
        return quality;
    }
    const int d = list.dimension;
    const Box box = BoundingBox(list);
    quality.steps = SmallestDistanceSteps(list, box);

    Grid grid;
    for (std::size_t n = 2;; n = std::min(2 * n, count)) {
        PrefixRow row;
        row.n = n;
        row.smallestDistance = SmallestAt(quality.steps, n);
        row.rho = row.smallestDistance / MaxSpreadDistance(d, n);
        row.meanNearestDistance = MeanNearestDistance(list, box, n, grid);
        quality.rows.push_back(row);
        if (n == count) {
            break;
        }
    }

    // Between steps rho only rises (the distance holds while MaxSpreadDistance
    // shrinks), so its lowest value over n >= 16 is at 16 or at a step.
    constexpr std::size_t FROM = 16;
    if (count >= FROM) {
        quality.hasLowestRho = true;
        quality.lowestRho = INFINITE;
        auto consider = [&](std::size_t n) {
            if (n < FROM || n > count) {
                return;
            }
            const double rho = RhoAt(quality, d, n);
            if (rho < quality.lowestRho || (rho == quality.lowestRho && n < quality.lowestRhoAt)) {
                quality.lowestRho = rho;
                quality.lowestRhoAt = n;
            }
        };
        consider(FROM);
        for (const DistanceStep& step : quality.steps) {
            consider(step.n);
        }
    }
    return quality;
}

}  // namespace quorvell::kit
