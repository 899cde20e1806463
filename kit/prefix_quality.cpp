#include "kit/prefix_quality.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvell::kit {
namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();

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

// A point as the grid keeps it: its coordinates beside its place in the list,
// so that a search reads one run of memory per row of cells.
struct Entry {
    double c[3];
    int64_t index;
};

// A uniform grid of cubic cells over the bounding box, holding the first n
// points of the list sorted by cell (x fastest): the cells of one row are one
// contiguous run of entries.
struct Grid {
    int dimension = 0;
    double low[3] = {0.0, 0.0, 0.0};
    double cell = 1.0;
    int64_t size[3] = {1, 1, 1};
    std::vector<std::size_t> start;  // per cell, its first entry; one more at the end
    std::vector<Entry> entries;
    std::vector<std::size_t> cellOf;  // scratch: the cell of each point
};

int64_t CellOf(const Grid& grid, double value, int axis)
{
    const double position = std::floor((value - grid.low[axis]) / grid.cell);
    return std::clamp<int64_t>(static_cast<int64_t>(position), 0, grid.size[axis] - 1);
}

void CellsOf(const Grid& grid, const double* point, int64_t cell[3])
{
    cell[0] = cell[1] = cell[2] = 0;
    for (int axis = 0; axis < grid.dimension; ++axis) {
        cell[axis] = CellOf(grid, point[axis], axis);
    }
}

std::size_t CellIndex(const Grid& grid, const int64_t cell[3])
{
    return static_cast<std::size_t>((cell[2] * grid.size[1] + cell[1]) * grid.size[0] + cell[0]);
}

// The first n points in a grid of about `cells` cells, by a counting sort.
void BuildGrid(Grid& grid, const PointList& list, const Box& box, std::size_t n, std::size_t cells)
{
    const int d = list.dimension;
    grid.dimension = d;
    double extent = 0.0;
    for (int axis = 0; axis < d; ++axis) {
        extent = std::max(extent, box.high[axis] - box.low[axis]);
    }
    if (!(extent > 0.0)) {
        extent = 1.0;
    }
    const double perAxis = std::max(1.0, std::ceil(std::pow(static_cast<double>(cells), 1.0 / d)));
    grid.cell = extent / perAxis;
    std::size_t total = 1;
    for (int axis = 0; axis < 3; ++axis) {
        grid.low[axis] = axis < d ? box.low[axis] : 0.0;
        grid.size[axis] =
            axis < d ? std::max<int64_t>(
                           1, static_cast<int64_t>(std::floor((box.high[axis] - box.low[axis]) / grid.cell)) + 1)
                     : 1;
        total *= static_cast<std::size_t>(grid.size[axis]);
    }
    grid.start.assign(total + 1, 0);
    grid.cellOf.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        int64_t cell[3];
        CellsOf(grid, PointAt(list, i), cell);
        grid.cellOf[i] = CellIndex(grid, cell);
        ++grid.start[grid.cellOf[i] + 1];
    }
    for (std::size_t c = 0; c < total; ++c) {
        grid.start[c + 1] += grid.start[c];
    }
    grid.entries.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Entry& entry = grid.entries[grid.start[grid.cellOf[i]]++];
        const double* point = PointAt(list, i);
        for (int axis = 0; axis < 3; ++axis) {
            entry.c[axis] = axis < d ? point[axis] : 0.0;
        }
        entry.index = static_cast<int64_t>(i);
    }
    // The increments moved each start to the next cell's: shift them back.
    for (std::size_t c = total; c > 0; --c) {
        grid.start[c] = grid.start[c - 1];
    }
    grid.start[0] = 0;
}

// Calls visit(entry) for every point in the cells within `reach` of `centre`
// (a cube of cells, clamped to the grid).
template <typename Visit>
void VisitBlock(const Grid& grid, const int64_t centre[3], int64_t reach, Visit visit)
{
    int64_t from[3];
    int64_t to[3];
    for (int axis = 0; axis < 3; ++axis) {
        from[axis] = std::max<int64_t>(0, centre[axis] - reach);
        to[axis] = std::min<int64_t>(grid.size[axis] - 1, centre[axis] + reach);
    }
    for (int64_t z = from[2]; z <= to[2]; ++z) {
        for (int64_t y = from[1]; y <= to[1]; ++y) {
            const int64_t rowFirst[3] = {from[0], y, z};
            const int64_t rowLast[3] = {to[0], y, z};
            const std::size_t end = grid.start[CellIndex(grid, rowLast) + 1];
            for (std::size_t e = grid.start[CellIndex(grid, rowFirst)]; e < end; ++e) {
                visit(grid.entries[e]);
            }
        }
    }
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

// The steps of the smallest distance, in one pass over the list. The list is
// taken in stages [a, 2a): a grid over the first 2a points serves every query
// of the stage, each point looking only at entries before it in the list.
std::vector<DistanceStep> SmallestDistanceSteps(const PointList& list, const Box& box,
                                                const std::function<void(double)>& progress)
{
    std::vector<DistanceStep> steps;
    const std::size_t count = PointCount(list);
    const int d = list.dimension;
    Grid grid;
    double smallestSquared = INFINITE;
    constexpr std::size_t FIRST_STAGE = 16;
    for (std::size_t stage = 0; stage < count;) {
        const std::size_t end = std::min(count, std::max(FIRST_STAGE, 2 * stage));
        BuildGrid(grid, list, box, end, end);
        for (std::size_t i = std::max<std::size_t>(stage, 1); i < end; ++i) {
            const double* point = PointAt(list, i);
            int64_t centre[3];
            CellsOf(grid, point, centre);
            // Only points closer than the smallest distance so far matter;
            // before the first pair, every point does.
            const int64_t reach = std::isinf(smallestSquared)
                                      ? std::max({grid.size[0], grid.size[1], grid.size[2]})
                                      : static_cast<int64_t>(std::ceil(std::sqrt(smallestSquared) / grid.cell));
            double nearest = smallestSquared;
            const int64_t before = static_cast<int64_t>(i);
            VisitBlock(grid, centre, reach, [&](const Entry& entry) {
                if (entry.index < before) {
                    nearest = std::min(nearest, DistanceSquared(point, entry.c, d));
                }
            });
            if (nearest < smallestSquared || steps.empty()) {
                smallestSquared = nearest;
                steps.push_back(DistanceStep{i + 1, std::sqrt(nearest)});
            }
        }
        stage = end;
        if (progress) {
            progress(static_cast<double>(end) / static_cast<double>(count));
        }
    }
    return steps;
}

// The mean over the first n points of the distance to the nearest other one.
// The points are visited in the grid's order (neighbours in memory), their
// distances summed in the list's order.
double MeanNearestDistance(const PointList& list, const Box& box, std::size_t n, Grid& grid,
                           std::vector<double>& nearestOf)
{
    const int d = list.dimension;
    BuildGrid(grid, list, box, n, n);
    nearestOf.resize(n);
    const int64_t widest = std::max({grid.size[0], grid.size[1], grid.size[2]});
    for (const Entry& self : grid.entries) {
        int64_t centre[3];
        CellsOf(grid, self.c, centre);
        double nearest = INFINITE;
        // Blocks of cells outwards: every point outside the block of reach r
        // is at least r cells away, so the search ends when the nearest is
        // closer than that.
        for (int64_t reach = 1;; ++reach) {
            VisitBlock(grid, centre, reach, [&](const Entry& entry) {
                if (entry.index != self.index) {
                    nearest = std::min(nearest, DistanceSquared(self.c, entry.c, d));
                }
            });
            const double bound = static_cast<double>(reach) * grid.cell;
            if (nearest <= bound * bound || reach >= widest) {
                break;
            }
        }
        nearestOf[static_cast<std::size_t>(self.index)] = std::sqrt(nearest);
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += nearestOf[i];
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
    return SmallestAt(quality.steps, n) / (quality.side * MaxSpreadDistance(dimension, n));
}

PrefixQuality MeasurePrefixQuality(const PointList& list, const std::function<void(double)>& progress)
{
    PrefixQuality quality;
    quality.side = list.range == TableRange::Signed ? 2.0 : 1.0;
    const std::size_t count = PointCount(list);
    if (count < 2) {
        return quality;
    }
    const int d = list.dimension;
    const Box box = BoundingBox(list);
    // The pass over the list and the rows take about the same time.
    const auto half = [&](double offset) {
        return [&progress, offset](double done) {
            if (progress) {
                progress(offset + done / 2.0);
            }
        };
    };
    quality.steps = SmallestDistanceSteps(list, box, half(0.0));
    const auto rowsDone = half(0.5);

    Grid grid;
    std::vector<double> nearestOf;
    for (std::size_t n = 2;; n = std::min(2 * n, count)) {
        PrefixRow row;
        row.n = n;
        row.smallestDistance = SmallestAt(quality.steps, n);
        row.rho = row.smallestDistance / (quality.side * MaxSpreadDistance(d, n));
        row.meanNearestDistance = MeanNearestDistance(list, box, n, grid, nearestOf);
        quality.rows.push_back(row);
        // The rows' sizes double, so the rows up to n < count take about 2n of
        // the 3 count points that all rows take.
        rowsDone(n == count ? 1.0 : 2.0 * static_cast<double>(n) / (3.0 * static_cast<double>(count)));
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
