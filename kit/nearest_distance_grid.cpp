#include "kit/nearest_distance_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "kit/beside_work.h"
#include "kit/point_distance.h"

namespace quorvell::kit {
namespace {

constexpr double INFINITE = std::numeric_limits<double>::infinity();
// How far, in cells, the rounding of a point's place in the grid may be off:
// the place (x - low) * (cells / extent) is two rounded operations on values
// up to the cell count (below 2^32), a few units in 2^-52 of it, below 1e-6.
constexpr double CELL_MARGIN = 1e-6;
// The search gives up past this many cells and distances read per point:
// three times what reading every cell within two of its own would take at
// two points a cell (points spread evenly need those within one).
constexpr std::size_t WorkPerPoint(int dimension)
{
    return dimension == 1 ? 15 : dimension == 2 ? 75 : 375;
}

template <int D>
struct Grid {
    double low[3] = {0.0, 0.0, 0.0};
    double scale[3] = {1.0, 1.0, 1.0};  // cells per unit of length along each axis
    int64_t cells[3] = {1, 1, 1};       // cells along each axis
    std::size_t total = 1;
};

// The point's place along an axis in cells (fractional), and its cell.
template <int D>
double PlaceOf(const Grid<D>& grid, const double* point, int axis)
{
    return (point[axis] - grid.low[axis]) * grid.scale[axis];
}

// The cell along an axis of a place, floored and kept in the grid (a
// place below 0 or NaN in the first cell, one of 2^32 or more, far past the
// last, in the last: the grid has fewer cells than 2^32). Truncation floors
// a place in [0, 2^32).
template <int D>
int64_t CellAlong(const Grid<D>& grid, double place, int axis)
{
    if (!(place >= 0.0)) {
        return 0;
    }
    if (!(place < 4294967296.0)) {
        return grid.cells[axis] - 1;
    }
    return std::min(static_cast<int64_t>(place), grid.cells[axis] - 1);
}

template <int D>
std::size_t CellIndex(const Grid<D>& grid, const int64_t* cell)
{
    std::size_t index = 0;
    for (int axis = D - 1; axis >= 0; --axis) {
        index = index * static_cast<std::size_t>(grid.cells[axis]) + static_cast<std::size_t>(cell[axis]);
    }
    return index;
}

template <int D>
std::size_t CellOfPoint(const Grid<D>& grid, const double* point)
{
    int64_t cell[3] = {0, 0, 0};
    for (int axis = 0; axis < D; ++axis) {
        cell[axis] = CellAlong(grid, PlaceOf(grid, point, axis), axis);
    }
    return CellIndex(grid, cell);
}

// About n / 2 cells of equal edges over the bounding box of the points
// (flat axes one cell thick); false when the box has no extent or its
// numbers are out of reach.
template <int D>
bool PlanGrid(const double* points, std::size_t n, Grid<D>& grid)
{
    double high[3];
    for (int axis = 0; axis < D; ++axis) {
        grid.low[axis] = INFINITE;
        high[axis] = -INFINITE;
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (int axis = 0; axis < D; ++axis) {
            grid.low[axis] = std::min(grid.low[axis], points[i * D + static_cast<std::size_t>(axis)]);
            high[axis] = std::max(high[axis], points[i * D + static_cast<std::size_t>(axis)]);
        }
    }
    const double target = static_cast<double>(std::max<std::size_t>(n / 2, 1));
    double volume = 1.0;
    int spread = 0;
    for (int axis = 0; axis < D; ++axis) {
        const double extent = high[axis] - grid.low[axis];
        if (extent > 0.0) {
            volume *= extent;
            ++spread;
        }
    }
    if (spread == 0 || !(volume > 0.0) || !std::isfinite(volume)) {
        return false;
    }
    const double edge = std::pow(volume / target, 1.0 / spread);
    if (!(edge > 0.0) || !std::isfinite(edge)) {
        return false;
    }
    grid.total = 1;
    for (int axis = 0; axis < D; ++axis) {
        const double extent = high[axis] - grid.low[axis];
        const double cells = extent > 0.0 ? std::clamp(std::floor(extent / edge), 1.0, target) : 1.0;
        grid.cells[axis] = static_cast<int64_t>(cells);
        grid.scale[axis] = extent > 0.0 ? cells / extent : 0.0;
        if (!std::isfinite(grid.scale[axis])) {
            return false;
        }
        grid.total *= static_cast<std::size_t>(grid.cells[axis]);
    }
    return grid.total <= n;
}

// The nearest squared distance from `query` to points [begin, end), if
// below `best`.
template <int D>
void NearestIn(const double* query, const double* points, std::size_t begin, std::size_t end, double& best)
{
    for (std::size_t j = begin; j < end; ++j) {
        const double squared = DistanceSquared<D>(query, points + j * D);
        best = squared < best ? squared : best;
    }
}

// The distances of queries [begin, end) of the copy to their nearest others,
// summed with the error of each addition carried (Neumaier); incomplete
// when the search reads more than `workLimit` cells and points.
struct QueryPart {
    double sum = 0.0;
    double carried = 0.0;
    std::size_t work = 0;
    bool complete = true;
};

template <int D>
QueryPart SumQueries(const Grid<D>& grid, const double* points, const uint32_t* starts, std::size_t begin,
                     std::size_t end, std::size_t workLimit)
{
    QueryPart part;
    std::size_t& work = part.work;
    double& sum = part.sum;
    double& carried = part.carried;
    for (std::size_t q = begin; q < end; ++q) {
        const double* query = points + q * D;
        double place[3] = {0.0, 0.0, 0.0};
        int64_t own[3] = {0, 0, 0};
        for (int axis = 0; axis < D; ++axis) {
            place[axis] = PlaceOf(grid, query, axis);
            own[axis] = CellAlong(grid, place[axis], axis);
        }
        double best = INFINITE;
        // The cells of each ring are read in runs along x: the points of a
        // run of cells lie together in the copy. The first ring read is the
        // block of 3^D cells around the query's own, which settles points
        // spread evenly; each later ring leaves out the cells read before.
        for (int64_t ring = 1, inside = -1;; inside = ring, ++ring) {
            int64_t from[3] = {0, 0, 0};
            int64_t to[3] = {0, 0, 0};
            for (int axis = 0; axis < D; ++axis) {
                from[axis] = std::max<int64_t>(own[axis] - ring, 0);
                to[axis] = std::min<int64_t>(own[axis] + ring, grid.cells[axis] - 1);
            }
            const auto readRun = [&](int64_t* cell, int64_t first, int64_t last) {
                cell[0] = first;
                const std::size_t index = CellIndex(grid, cell);
                const std::size_t begin = starts[index];
                const std::size_t end = starts[index + static_cast<std::size_t>(last - first) + 1];
                // The query itself is left out by splitting its run, so that
                // the loops have no test but the minimum.
                const bool holdsQuery = begin <= q && q < end;
                NearestIn<D>(query, points, begin, holdsQuery ? q : end, best);
                if (holdsQuery) {
                    NearestIn<D>(query, points, q + 1, end, best);
                }
                work += static_cast<std::size_t>(last - first + 1) + (end - begin);
            };
            int64_t cell[3] = {0, 0, 0};
            for (cell[2] = from[2]; cell[2] <= to[2]; ++cell[2]) {
                for (cell[1] = from[1]; cell[1] <= to[1]; ++cell[1]) {
                    const bool inner = inside >= 0 && (D < 3 || std::abs(cell[2] - own[2]) <= inside) &&
                                       (D < 2 || std::abs(cell[1] - own[1]) <= inside);
                    if (!inner) {
                        readRun(cell, from[0], to[0]);
                        continue;
                    }
                    // The cells within `inside` along x were read in earlier rings.
                    if (own[0] - ring >= 0) {
                        readRun(cell, own[0] - ring, own[0] - ring);
                    }
                    if (own[0] + ring < grid.cells[0]) {
                        readRun(cell, own[0] + ring, own[0] + ring);
                    }
                }
            }
            // The nearest that a point outside the cells read can be: the
            // gap from the query to the nearest side of the block that has
            // cells beyond it.
            double bound = INFINITE;
            for (int axis = 0; axis < D; ++axis) {
                if (from[axis] > 0) {
                    bound = std::min(bound, (place[axis] - static_cast<double>(from[axis]) - CELL_MARGIN) /
                                                grid.scale[axis]);
                }
                if (to[axis] < grid.cells[axis] - 1) {
                    bound = std::min(bound, (static_cast<double>(to[axis] + 1) - place[axis] - CELL_MARGIN) /
                                                grid.scale[axis]);
                }
            }
            if (bound == INFINITE) {
                break;  // every cell has been read
            }
            bound *= 1.0 - 1e-9;
            if (bound > 0.0 && best <= bound * bound) {
                break;
            }
            if (work > workLimit) {
                part.complete = false;
                return part;
            }
        }
        const double distance = std::sqrt(best);
        const double total = sum + distance;
        carried += std::fabs(sum) >= distance ? (sum - total) + distance : (distance - total) + sum;
        sum = total;
    }
    return part;
}

// Rows from PARALLEL_FROM points on are searched in parts of PART queries,
// spread over up to WORKERS threads; each part sums its own distances, and
// the parts' sums are added in their order, so the sum depends on n alone,
// never on how many threads ran or in which order they finished. A part may
// read up to twice its share of the work before the row is given up, and
// the row no more than its share in all.
constexpr std::size_t PARALLEL_FROM = std::size_t{1} << 15;
constexpr std::size_t PART = std::size_t{1} << 13;
constexpr unsigned WORKERS = 4;

template <int D>
std::optional<double> SumOverQueries(const Grid<D>& grid, const double* points, const uint32_t* starts,
                                     std::size_t n)
{
    const std::size_t workLimit = WorkPerPoint(D) * n;
    if (n < PARALLEL_FROM) {
        const QueryPart whole = SumQueries<D>(grid, points, starts, 0, n, workLimit);
        if (!whole.complete) {
            return std::nullopt;
        }
        return whole.sum + whole.carried;
    }
    const std::size_t partCount = (n + PART - 1) / PART;
    std::vector<QueryPart> parts(partCount);
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, WORKERS);
    std::vector<BesideWork> besides(workers);
    for (unsigned w = 0; w < workers; ++w) {
        besides[w].work = [&, w] {
            for (std::size_t k = w; k < partCount; k += workers) {
                const std::size_t begin = k * PART;
                const std::size_t end = std::min(begin + PART, n);
                parts[k] = SumQueries<D>(grid, points, starts, begin, end, 2 * WorkPerPoint(D) * (end - begin));
            }
        };
    }
    // The last share on this thread.
    for (unsigned w = 0; w + 1 < workers; ++w) {
        StartBeside(besides[w]);
    }
    besides[workers - 1].work();
    for (unsigned w = 0; w + 1 < workers; ++w) {
        FinishBeside(besides[w]);
    }
    double sum = 0.0;
    double carried = 0.0;
    std::size_t work = 0;
    for (const QueryPart& part : parts) {
        if (!part.complete) {
            return std::nullopt;
        }
        work += part.work;
        const double total = sum + part.sum;
        carried += (std::fabs(sum) >= std::fabs(part.sum) ? (sum - total) + part.sum : (part.sum - total) + sum) +
                   part.carried;
        sum = total;
    }
    if (work > workLimit) {
        return std::nullopt;
    }
    return sum + carried;
}

template <int D>
std::optional<double> SumIn(const double* list, std::size_t n, const NearestGridMemory& memory)
{
    Grid<D> grid;
    if (!PlanGrid(list, n, grid)) {
        return std::nullopt;
    }
    // Counting sort by cell: the count of each cell, then where each begins.
    // The cells are worked out twice rather than kept (4 bytes a point).
    uint32_t* starts = memory.starts;
    std::fill(starts, starts + grid.total + 1, 0u);
    for (std::size_t s = 0; s < n; ++s) {
        ++starts[CellOfPoint(grid, list + s * D) + 1];
    }
    // A cell of c points costs about c^2 distances: crowded cells are the
    // k-d tree's.
    std::size_t crowding = 0;
    for (std::size_t cell = 1; cell <= grid.total; ++cell) {
        crowding += static_cast<std::size_t>(starts[cell]) * starts[cell];
    }
    if (crowding > 8 * n) {
        return std::nullopt;
    }
    for (std::size_t cell = 0; cell < grid.total; ++cell) {
        starts[cell + 1] += starts[cell];
    }
    // The list is read in order and each point written once to its place,
    // writes that do not wait on one another.
    double* points = memory.sorted;
    for (std::size_t s = 0; s < n; ++s) {
        const double* point = list + s * D;
        const std::size_t to = starts[CellOfPoint(grid, point)]++;
        for (int axis = 0; axis < D; ++axis) {
            points[to * D + static_cast<std::size_t>(axis)] = point[axis];
        }
    }
    // Each start has moved to the next cell's: move them back.
    for (std::size_t cell = grid.total; cell > 0; --cell) {
        starts[cell] = starts[cell - 1];
    }
    starts[0] = 0;

    return SumOverQueries<D>(grid, points, starts, n);
}

}  // namespace

std::optional<double> GridNearestDistanceSum(const double* points, std::size_t n, int dimension,
                                             const NearestGridMemory& memory)
{
    if (n < 2) {
        return std::nullopt;
    }
    switch (dimension) {
    case 1:
        return SumIn<1>(points, n, memory);
    case 2:
        return SumIn<2>(points, n, memory);
    case 3:
        return SumIn<3>(points, n, memory);
    default:
        return std::nullopt;
    }
}

}  // namespace quorvell::kit
