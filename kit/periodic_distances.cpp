#include "kit/periodic_distances.h"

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

// The box the grid spans: the unit cube itself, whose cells wrap around.
Box BoundingBox(const PointList& list)
{
    Box box;
    for (int axis = 0; axis < list.dimension; ++axis) {
        box.high[axis] = 1.0;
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
    bool periodic = false;  // the cells of each axis wrap around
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
        if (axis >= d) {
            grid.size[axis] = 1;
        } else if (grid.periodic) {
            // Whole cells only, so that the last cell of an axis meets the
            // first across the join; a value of 1 (which is 0) lies on the
            // last cell's far edge.
            grid.size[axis] = static_cast<int64_t>(perAxis);
        } else {
            grid.size[axis] = std::max<int64_t>(
                1, static_cast<int64_t>(std::floor((box.high[axis] - box.low[axis]) / grid.cell)) + 1);
        }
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

// Whether a block of cells within `reach` of a cell holds every cell of the
// grid.
bool CoversGrid(const Grid& grid, int64_t reach)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (2 * reach + 1 < grid.size[axis]) {
            return false;
        }
    }
    return true;
}

// Calls visit(entry) for every point in the cells within `reach` of `centre`
// (a cube of cells, clamped to the grid, or wrapped around a periodic one,
// each cell once).
template <typename Visit>
void VisitBlock(const Grid& grid, const int64_t centre[3], int64_t reach, Visit visit)
{
    int64_t from[3];
    int64_t to[3];
    for (int axis = 0; axis < 3; ++axis) {
        if (grid.periodic && 2 * reach + 1 < grid.size[axis]) {
            from[axis] = centre[axis] - reach;  // taken modulo the size below
            to[axis] = centre[axis] + reach;
        } else if (grid.periodic) {
            from[axis] = 0;  // the whole axis, around the join
            to[axis] = grid.size[axis] - 1;
        } else {
            from[axis] = std::max<int64_t>(0, centre[axis] - reach);
            to[axis] = std::min<int64_t>(grid.size[axis] - 1, centre[axis] + reach);
        }
    }
    auto wrap = [&](int64_t cell, int axis) { return (cell % grid.size[axis] + grid.size[axis]) % grid.size[axis]; };
    // The cells of a row from `first` to `last` are one run of entries.
    auto visitRun = [&](int64_t first, int64_t last, int64_t y, int64_t z) {
        const int64_t rowFirst[3] = {first, y, z};
        const int64_t rowLast[3] = {last, y, z};
        const std::size_t end = grid.start[CellIndex(grid, rowLast) + 1];
        for (std::size_t e = grid.start[CellIndex(grid, rowFirst)]; e < end; ++e) {
            visit(grid.entries[e]);
        }
    };
    for (int64_t zBlock = from[2]; zBlock <= to[2]; ++zBlock) {
        const int64_t z = wrap(zBlock, 2);
        for (int64_t yBlock = from[1]; yBlock <= to[1]; ++yBlock) {
            const int64_t y = wrap(yBlock, 1);
            const int64_t first = wrap(from[0], 0);
            const int64_t last = wrap(to[0], 0);
            if (first <= last) {
                visitRun(first, last, y, z);
            } else {
                // Across the join: to the end of the row, then from its start.
                visitRun(first, grid.size[0] - 1, y, z);
                visitRun(0, last, y, z);
            }
        }
    }
}

double DistanceSquared(const double* a, const double* b, int dimension, bool periodic)
{
    double sum = 0.0;
    for (int axis = 0; axis < dimension; ++axis) {
        double difference = std::fabs(a[axis] - b[axis]);
        if (periodic && difference > 0.5) {
            difference = 1.0 - difference;  // exact for values in [0, 1] (Sterbenz)
        }
        sum += difference * difference;
    }
    return sum;
}

// The steps of the smallest distance, in one pass over the list. The list is
// taken in stages [a, 2a): a grid over the first 2a points serves every query
// of the stage, each point looking only at entries before it in the list.
std::vector<DistanceStep> SmallestDistanceSteps(const PointList& list, const Box& box, bool periodic,
                                                const std::function<void(double)>& progress)
{
    std::vector<DistanceStep> steps;
    const std::size_t count = PointCount(list);
    const int d = list.dimension;
    Grid grid;
    grid.periodic = periodic;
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
                    nearest = std::min(nearest, DistanceSquared(point, entry.c, d, grid.periodic));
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
                    nearest = std::min(nearest, DistanceSquared(self.c, entry.c, d, grid.periodic));
                }
            });
            const double bound = static_cast<double>(reach) * grid.cell;
            if (nearest <= bound * bound || reach >= widest || (grid.periodic && CoversGrid(grid, reach))) {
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


}  // namespace

void PeriodicSmallestDistanceSteps(const PointList& list, std::vector<DistanceStep>& steps,
                                   const std::function<void(double)>& progress)
{
    steps = SmallestDistanceSteps(list, BoundingBox(list), true, progress);
}

void PeriodicMeanNearestDistances(const PointList& list, std::span<const std::size_t> counts,
                                  std::vector<double>& means, const std::function<void(double)>& progress)
{
    const Box box = BoundingBox(list);
    Grid grid;
    grid.periodic = true;
    std::vector<double> nearestOf;
    means.clear();
    for (const std::size_t n : counts) {
        means.push_back(MeanNearestDistance(list, box, n, grid, nearestOf));
        if (progress) {
            progress(static_cast<double>(n) / static_cast<double>(counts.back()));
        }
    }
}

}  // namespace quorvell::kit
