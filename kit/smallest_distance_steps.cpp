#include "kit/smallest_distance_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/array_memory.h"
#include "kit/floor_to_int64.h"
#include "kit/huge_pages.h"
#include "kit/point_distance.h"
#include "sampling/index/prefetch.h"

namespace quorvell::kit {
namespace {

constexpr uint32_t EMPTY = UINT32_MAX;

// The exponent e of the smallest power of two 2^e >= value (> 0).
int PowerOfTwoAbove(double value)
{
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent);  // value = mantissa 2^exponent
    return mantissa == 0.5 ? exponent - 1 : exponent;
}

// The finest cell edge, 2^e: every coordinate times 2^-e, floored, must fit
// in 64 bits, so e is at least the largest magnitude's exponent minus 62
// (2^-62 for lists in [-1, 1]).
int FinestExponent(const PointList& list)
{
    double largest = 1.0;
    for (const double value : list.coordinates) {
        largest = std::max(largest, std::fabs(value));
    }
    return PowerOfTwoAbove(largest) - 62;
}

struct Cell {
    int64_t k[3] = {0, 0, 0};
};

// The points so far in a table of cells: `heads` holds the last point
// inserted into each occupied cell, `next` the one inserted before it in the
// same cell. While the cells over the list's bounding box number at most
// DENSE_CELLS a point, the table is an array of them all, each cell at its
// own place (dense); once they are finer, a hash table of the occupied ones,
// where a slot's cell is not stored but worked out from its point.
struct HashGrid {
    int dimension = 0;
    int finestExponent = -62;
    double scale = 1.0;  // 2^-exponent: a coordinate times scale, floored, is its cell
    int exponent = 0;
    MemoryArray<uint32_t> heads;
    std::size_t mask = 0;  // hashed: slots - 1
    MemoryArray<uint32_t> next;
    // Dense: the cells of the bounding box, `first` the lowest along each
    // axis, `cells` how many; the slot after them all stays empty and stands
    // for every cell outside the box.
    bool dense = false;
    double low[3] = {0.0, 0.0, 0.0};
    double high[3] = {0.0, 0.0, 0.0};
    int64_t first[3] = {0, 0, 0};
    int64_t cells[3] = {1, 1, 1};
    std::size_t denseSlots = 0;   // the cells of the box
    std::size_t denseLimit = 0;   // the most cells the table holds
};

// Cells a point of a dense table may take: 4 bytes each, so at most 16
// bytes a point, and the time of clearing them stays below that of filling.
constexpr std::size_t DENSE_CELLS = 4;

const double* PointAt(const PointList& list, std::size_t i)
{
    return list.coordinates.data() + i * static_cast<std::size_t>(list.dimension);
}

// Multiplying by a power of two and flooring are exact (the scaled
// coordinates stay below 2^62 in magnitude, FinestExponent).
Cell CellOf(const HashGrid& grid, const double* point)
{
    Cell cell;
    for (int axis = 0; axis < grid.dimension; ++axis) {
        cell.k[axis] = FloorToInt64(point[axis] * grid.scale);
    }
    return cell;
}

bool SameCell(const Cell& a, const Cell& b)
{
    return a.k[0] == b.k[0] && a.k[1] == b.k[1] && a.k[2] == b.k[2];
}

std::size_t SlotOf(const HashGrid& grid, const Cell& cell)
{
    if (grid.dense) {
        std::size_t slot = 0;
        for (int axis = grid.dimension - 1; axis >= 0; --axis) {
            const int64_t k = cell.k[axis] - grid.first[axis];
            if (k < 0 || k >= grid.cells[axis]) {
                return grid.denseSlots;  // outside the box: the empty slot
            }
            slot = slot * static_cast<std::size_t>(grid.cells[axis]) + static_cast<std::size_t>(k);
        }
        return slot;
    }
    uint64_t hash = static_cast<uint64_t>(cell.k[0]) * 0x9E3779B97F4A7C15ull;
    hash ^= static_cast<uint64_t>(cell.k[1]) * 0xC2B2AE3D27D4EB4Full;
    hash ^= static_cast<uint64_t>(cell.k[2]) * 0x165667B19E3779F9ull;
    hash ^= hash >> 31;
    hash *= 0xD6E8FEB86659FD93ull;
    hash ^= hash >> 32;
    return static_cast<std::size_t>(hash) & grid.mask;
}

// The slot of the cell: the one holding it, or the empty one where it goes
// (linear probing; the table is never more than two thirds full).
std::size_t FindSlot(const HashGrid& grid, const PointList& list, const Cell& cell)
{
    std::size_t slot = SlotOf(grid, cell);
    if (grid.dense) {
        return slot;
    }
    while (grid.heads[slot] != EMPTY && !SameCell(CellOf(grid, PointAt(list, grid.heads[slot])), cell)) {
        slot = (slot + 1) & grid.mask;
    }
    return slot;
}

void Insert(HashGrid& grid, const PointList& list, std::size_t i)
{
    const std::size_t slot = FindSlot(grid, list, CellOf(grid, PointAt(list, i)));
    grid.next[i] = grid.heads[slot];
    grid.heads[slot] = static_cast<uint32_t>(i);
}

// The exponent of the cell edge for the smallest distance so far.
int CellExponent(const HashGrid& grid, double distance)
{
    return std::max(PowerOfTwoAbove(distance), grid.finestExponent);
}

// Empties the grid, sets its cells to 2^exponent and puts the first `count`
// points in.
void Rebuild(HashGrid& grid, const PointList& list, int exponent, std::size_t count)
{
    grid.exponent = exponent;
    grid.scale = std::ldexp(1.0, -exponent);
    // Dense while the box's cells fit (counted in doubles first: a fine
    // grid over a wide box has more cells than 64 bits count).
    double boxCells = 1.0;
    for (int axis = 0; axis < grid.dimension; ++axis) {
        grid.first[axis] = static_cast<int64_t>(std::floor(grid.low[axis] * grid.scale));
        const double last = std::floor(grid.high[axis] * grid.scale);
        boxCells *= last - static_cast<double>(grid.first[axis]) + 1.0;
    }
    grid.dense = boxCells <= static_cast<double>(grid.denseLimit);
    for (int axis = 0; grid.dense && axis < grid.dimension; ++axis) {
        grid.cells[axis] = static_cast<int64_t>(std::floor(grid.high[axis] * grid.scale)) - grid.first[axis] + 1;
    }
    grid.denseSlots = grid.dense ? static_cast<std::size_t>(boxCells) : 0;
    const std::size_t used = grid.dense ? grid.denseSlots + 1 : grid.mask + 1;
    std::memset(grid.heads.get(), 0xFF, used * sizeof(uint32_t));
    for (std::size_t i = 0; i < count; ++i) {
        Insert(grid, list, i);
    }
}

// The smallest squared distance below `bound` from the point to one in the
// grid, or `bound`. Which neighbours to read: a point within d lies in the
// lower neighbour along an axis only when the gap to the cell's lower edge
// is under d, in the upper one only when the gap to its upper edge is. In
// cell edges the gaps are s - floor(s) and (floor(s) + 1) - s for the
// scaled coordinate s, each one rounded subtraction (a relative error of at
// most 2^-53; where floor(s) + 1 rounds, s is so large that both gaps read 0
// and both neighbours are read), and the test allows d a relative 1e-9 more,
// so no rounding can leave a cell out.
// The cells that may hold a point within `distance` of `point`: its own and
// the neighbours on each side that the point is that near to.
struct Block {
    Cell own;
    int from[3] = {0, 0, 0};
    int to[3] = {0, 0, 0};
};

Block BlockAround(const HashGrid& grid, const double* point, double distance)
{
    Block block;
    block.own = CellOf(grid, point);
    const double reach = distance * grid.scale * (1.0 + 1e-9);
    for (int axis = 0; axis < grid.dimension; ++axis) {
        const double scaled = point[axis] * grid.scale;
        const auto floor = static_cast<double>(FloorToInt64(scaled));  // exact: below 2^62
        block.from[axis] = scaled - floor <= reach ? -1 : 0;
        block.to[axis] = (floor + 1.0) - scaled <= reach ? 1 : 0;
    }
    return block;
}

template <typename Visit>
void ForEachCell(const Block& block, Visit visit)
{
    Cell cell;
    for (int dz = block.from[2]; dz <= block.to[2]; ++dz) {
        for (int dy = block.from[1]; dy <= block.to[1]; ++dy) {
            for (int dx = block.from[0]; dx <= block.to[0]; ++dx) {
                cell.k[0] = block.own.k[0] + dx;
                cell.k[1] = block.own.k[1] + dy;
                cell.k[2] = block.own.k[2] + dz;
                visit(cell);
            }
        }
    }
}

double NearestBelow(const HashGrid& grid, const PointList& list, const double* point, double bound,
                    double distance)
{
    double nearest = bound;
    ForEachCell(BlockAround(grid, point, distance), [&](const Cell& cell) {
        for (uint32_t j = grid.heads[FindSlot(grid, list, cell)]; j != EMPTY; j = grid.next[j]) {
            const double squared = DistanceSquared(point, PointAt(list, j), grid.dimension);
            nearest = squared < nearest ? squared : nearest;
        }
    });
    return nearest;
}

// The reads of a point's search, asked for ahead of it in two steps (the
// list is in no spatial order, so every search reads far apart): first the
// table slots of its cells, then, once those have arrived, the first point
// of each cell and its link.
void PrefetchSlots(const HashGrid& grid, const double* point, double distance)
{
    ForEachCell(BlockAround(grid, point, distance),
                [&](const Cell& cell) { PrefetchLine(&grid.heads[SlotOf(grid, cell)]); });
}

void PrefetchFirstPoints(const HashGrid& grid, const PointList& list, const double* point, double distance)
{
    ForEachCell(BlockAround(grid, point, distance), [&](const Cell& cell) {
        const uint32_t head = grid.heads[SlotOf(grid, cell)];
        if (head != EMPTY) {
            PrefetchLine(PointAt(list, head));
            PrefetchLine(&grid.next[head]);
        }
    });
}

}  // namespace

bool SmallestDistanceSteps(const PointList& list, std::vector<DistanceStep>& steps,
                           const std::function<void(double)>& progress)
{
    steps.clear();
    const std::size_t count = PointCount(list);
    if (count < 2) {
        return true;
    }
    const int d = list.dimension;
    double smallestSquared = DistanceSquared(PointAt(list, 0), PointAt(list, 1), d);
    double smallest = std::sqrt(smallestSquared);
    steps.push_back(DistanceStep{2, smallest});
    if (smallestSquared == 0.0 || count == 2) {
        return true;  // nothing is closer than a repeat
    }

    HashGrid grid;
    grid.dimension = d;
    grid.finestExponent = FinestExponent(list);
    std::size_t slots = 16;
    while (slots < count + count / 2) {
        slots *= 2;
    }
    grid.mask = slots - 1;
    // The box of the list, for the dense table: only pages written are
    // taken, so the array may be as large as either table needs.
    for (int axis = 0; axis < d; ++axis) {
        grid.low[axis] = INFINITY;
        grid.high[axis] = -INFINITY;
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (int axis = 0; axis < d; ++axis) {
            grid.low[axis] = std::min(grid.low[axis], PointAt(list, i)[axis]);
            grid.high[axis] = std::max(grid.high[axis], PointAt(list, i)[axis]);
        }
    }
    grid.denseLimit = DENSE_CELLS * count;
    grid.heads = AllocateLargeArray<uint32_t>(std::max(slots, grid.denseLimit + 1));
    grid.next = AllocateLargeArray<uint32_t>(count);
    if (!grid.heads || !grid.next) {
        return false;
    }
    Rebuild(grid, list, CellExponent(grid, smallest), 2);

    constexpr std::size_t PROGRESS_EVERY = 1 << 16;
    constexpr std::size_t SLOTS_AHEAD = 16;
    constexpr std::size_t POINTS_AHEAD = 8;
    for (std::size_t i = 2; i < count; ++i) {
        if (i + SLOTS_AHEAD < count) {
            PrefetchSlots(grid, PointAt(list, i + SLOTS_AHEAD), smallest);
        }
        if (i + POINTS_AHEAD < count) {
            PrefetchFirstPoints(grid, list, PointAt(list, i + POINTS_AHEAD), smallest);
        }
        const double* point = PointAt(list, i);
        const double nearest = NearestBelow(grid, list, point, smallestSquared, smallest);
        if (nearest < smallestSquared) {
            smallestSquared = nearest;
            smallest = std::sqrt(nearest);
            steps.push_back(DistanceStep{i + 1, smallest});
            if (nearest == 0.0) {
                break;
            }
            const int exponent = CellExponent(grid, smallest);
            if (exponent < grid.exponent) {
                Rebuild(grid, list, exponent, i);
            }
        }
        Insert(grid, list, i);
        if (progress && i % PROGRESS_EVERY == 0) {
            progress(static_cast<double>(i) / static_cast<double>(count));
        }
    }
    if (progress) {
        progress(1.0);
    }
    return true;
}

}  // namespace quorvell::kit
