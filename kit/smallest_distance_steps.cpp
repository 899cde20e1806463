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
template <int D>
Cell CellOf(const HashGrid& grid, const double* point)
{
    Cell cell;
    for (int axis = 0; axis < D; ++axis) {
        cell.k[axis] = FloorToInt64(point[axis] * grid.scale);
    }
    return cell;
}

bool SameCell(const Cell& a, const Cell& b)
{
    return a.k[0] == b.k[0] && a.k[1] == b.k[1] && a.k[2] == b.k[2];
}

template <int D>
std::size_t SlotOf(const HashGrid& grid, const Cell& cell)
{
    if (grid.dense) {
        std::size_t slot = 0;
        for (int axis = D - 1; axis >= 0; --axis) {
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

// The slot of the cell, from SlotOf's answer `slot`: the one holding it, or
// the empty one where it goes (linear probing; the table is never more than
// two thirds full).
template <int D>
std::size_t FindSlot(const HashGrid& grid, const PointList& list, const Cell& cell, std::size_t slot)
{
    if (grid.dense) {
        return slot;
    }
    while (grid.heads[slot] != EMPTY && !SameCell(CellOf<D>(grid, PointAt(list, grid.heads[slot])), cell)) {
        slot = (slot + 1) & grid.mask;
    }
    return slot;
}

template <int D>
void Insert(HashGrid& grid, const PointList& list, std::size_t i, const Cell& cell, std::size_t slot)
{
    slot = FindSlot<D>(grid, list, cell, slot);
    grid.next[i] = grid.heads[slot];
    grid.heads[slot] = static_cast<uint32_t>(i);
}

template <int D>
void Insert(HashGrid& grid, const PointList& list, std::size_t i)
{
    const Cell cell = CellOf<D>(grid, PointAt(list, i));
    Insert<D>(grid, list, i, cell, SlotOf<D>(grid, cell));
}

// The exponent of the cell edge for the smallest distance so far.
int CellExponent(const HashGrid& grid, double distance)
{
    return std::max(PowerOfTwoAbove(distance), grid.finestExponent);
}

// Empties the grid, sets its cells to 2^exponent and puts the first `count`
// points in.
template <int D>
void Rebuild(HashGrid& grid, const PointList& list, int exponent, std::size_t count)
{
    grid.exponent = exponent;
    grid.scale = std::ldexp(1.0, -exponent);
    // Dense while the box's cells fit (counted in doubles first: a fine
    // grid over a wide box has more cells than 64 bits count).
    double boxCells = 1.0;
    for (int axis = 0; axis < D; ++axis) {
        grid.first[axis] = static_cast<int64_t>(std::floor(grid.low[axis] * grid.scale));
        const double last = std::floor(grid.high[axis] * grid.scale);
        boxCells *= last - static_cast<double>(grid.first[axis]) + 1.0;
    }
    grid.dense = boxCells <= static_cast<double>(grid.denseLimit);
    for (int axis = 0; grid.dense && axis < D; ++axis) {
        grid.cells[axis] = static_cast<int64_t>(std::floor(grid.high[axis] * grid.scale)) - grid.first[axis] + 1;
    }
    grid.denseSlots = grid.dense ? static_cast<std::size_t>(boxCells) : 0;
    const std::size_t used = grid.dense ? grid.denseSlots + 1 : grid.mask + 1;
    std::memset(grid.heads.get(), 0xFF, used * sizeof(uint32_t));
    for (std::size_t i = 0; i < count; ++i) {
        Insert<D>(grid, list, i);
    }
}

// The cells that may hold a point within `distance` of a point, worked out
// once for each point, ahead of its search: its own cell and the neighbours
// on each side that the point is that near to (3^D at most: a cell is
// narrower than 2 d, so a point may be near both its sides), each with its
// slot (SlotOf). A probe made for a larger distance holds every cell that a
// smaller one needs; one made before the grid was rebuilt (`exponent`) is
// made again.
//
// Which neighbours: a point within d lies in the lower neighbour along an
// axis only when the gap to the cell's lower edge is under d, in the upper
// one only when the gap to its upper edge is. In cell edges the gaps are s -
// floor(s) and (floor(s) + 1) - s for the scaled coordinate s, each one
// rounded subtraction (a relative error of at most 2^-53; where floor(s) + 1
// rounds, s is so large that both gaps read 0 and both neighbours are read),
// and the test allows d a relative 1e-9 more, so no rounding can leave a
// cell out.
template <int D>
struct Probe {
    int exponent = std::numeric_limits<int>::min();
    int count = 0;  // cells below
    int own = 0;    // which of them is the point's own
    static constexpr int MOST = D == 1 ? 3 : D == 2 ? 9 : 27;
    Cell cells[MOST];
    std::size_t slots[MOST];
};

template <int D>
void MakeProbe(const HashGrid& grid, const double* point, double distance, Probe<D>& probe)
{
    const Cell own = CellOf<D>(grid, point);
    const double reach = distance * grid.scale * (1.0 + 1e-9);
    int from[3] = {0, 0, 0};
    int to[3] = {0, 0, 0};
    for (int axis = 0; axis < D; ++axis) {
        const double scaled = point[axis] * grid.scale;
        const auto floor = static_cast<double>(own.k[axis]);  // exact: below 2^62
        from[axis] = scaled - floor <= reach ? -1 : 0;
        to[axis] = (floor + 1.0) - scaled <= reach ? 1 : 0;
    }
    probe.exponent = grid.exponent;
    probe.count = 0;
    for (int dz = from[2]; dz <= to[2]; ++dz) {
        for (int dy = from[1]; dy <= to[1]; ++dy) {
            for (int dx = from[0]; dx <= to[0]; ++dx) {
                Cell& cell = probe.cells[probe.count];
                cell.k[0] = own.k[0] + dx;
                cell.k[1] = own.k[1] + dy;
                cell.k[2] = own.k[2] + dz;
                if (dx == 0 && dy == 0 && dz == 0) {
                    probe.own = probe.count;
                }
                probe.slots[probe.count] = SlotOf<D>(grid, cell);
                ++probe.count;
            }
        }
    }
}

// The smallest squared distance below `bound` from the point to one in the
// cells of its probe, or `bound`.
template <int D>
double NearestBelow(const HashGrid& grid, const PointList& list, const double* point, const Probe<D>& probe,
                    double bound)
{
    double nearest = bound;
    for (int c = 0; c < probe.count; ++c) {
        const std::size_t slot = FindSlot<D>(grid, list, probe.cells[c], probe.slots[c]);
        for (uint32_t j = grid.heads[slot]; j != EMPTY; j = grid.next[j]) {
            const double squared = DistanceSquared<D>(point, PointAt(list, j));
            nearest = squared < nearest ? squared : nearest;
        }
    }
    return nearest;
}

template <int D>
bool StepsIn(const PointList& list, std::vector<DistanceStep>& steps, const std::function<void(double)>& progress)
{
    const std::size_t count = PointCount(list);
    double smallestSquared = DistanceSquared<D>(PointAt(list, 0), PointAt(list, 1));
    double smallest = std::sqrt(smallestSquared);
    steps.push_back(DistanceStep{2, smallest});
    if (smallestSquared == 0.0 || count == 2) {
        return true;  // nothing is closer than a repeat
    }

    HashGrid grid;
    grid.dimension = D;
    grid.finestExponent = FinestExponent(list);
    std::size_t slots = 16;
    while (slots < count + count / 2) {
        slots *= 2;
    }
    grid.mask = slots - 1;
    // The box of the list, for the dense table: only pages written are
    // taken, so the array may be as large as either table needs.
    for (int axis = 0; axis < D; ++axis) {
        grid.low[axis] = INFINITY;
        grid.high[axis] = -INFINITY;
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (int axis = 0; axis < D; ++axis) {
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
    Rebuild<D>(grid, list, CellExponent(grid, smallest), 2);

    // The list is in no spatial order, so every search reads far apart: its
    // reads are asked for ahead of it in two steps, first the table slots of
    // its cells (PROBES_AHEAD points ahead, when its probe is made), then,
    // once those have arrived, the first point of each cell and its link
    // (POINTS_AHEAD ahead). The probes wait in a ring.
    constexpr std::size_t PROGRESS_EVERY = 1 << 16;
    constexpr std::size_t PROBES_AHEAD = 16;
    constexpr std::size_t POINTS_AHEAD = 8;
    constexpr std::size_t RING = 32;
    static_assert(PROBES_AHEAD < RING && (RING & (RING - 1)) == 0);
    std::vector<Probe<D>> ring(RING);
    for (std::size_t i = 2; i < std::min(count, 2 + PROBES_AHEAD); ++i) {
        MakeProbe<D>(grid, PointAt(list, i), smallest, ring[i % RING]);
    }
    for (std::size_t i = 2; i < count; ++i) {
        if (i + PROBES_AHEAD < count) {
            Probe<D>& ahead = ring[(i + PROBES_AHEAD) % RING];
            MakeProbe<D>(grid, PointAt(list, i + PROBES_AHEAD), smallest, ahead);
            for (int c = 0; c < ahead.count; ++c) {
                PrefetchLine(&grid.heads[ahead.slots[c]]);
            }
        }
        if (i + POINTS_AHEAD < count) {
            const Probe<D>& ahead = ring[(i + POINTS_AHEAD) % RING];
            for (int c = 0; c < ahead.count && ahead.exponent == grid.exponent; ++c) {
                const uint32_t head = grid.heads[ahead.slots[c]];
                if (head != EMPTY) {
                    PrefetchLine(PointAt(list, head));
                    PrefetchLine(&grid.next[head]);
                }
            }
        }
        const double* point = PointAt(list, i);
        Probe<D>& probe = ring[i % RING];
        if (probe.exponent != grid.exponent) {
            MakeProbe<D>(grid, point, smallest, probe);
        }
        const double nearest = NearestBelow<D>(grid, list, point, probe, smallestSquared);
        if (nearest < smallestSquared) {
            smallestSquared = nearest;
            smallest = std::sqrt(nearest);
            steps.push_back(DistanceStep{i + 1, smallest});
            if (nearest == 0.0) {
                break;
            }
            const int exponent = CellExponent(grid, smallest);
            if (exponent < grid.exponent) {
                Rebuild<D>(grid, list, exponent, i);
            }
        }
        if (probe.exponent == grid.exponent) {
            Insert<D>(grid, list, i, probe.cells[probe.own], probe.slots[probe.own]);
        } else {
            Insert<D>(grid, list, i);
        }
        if (progress && i % PROGRESS_EVERY == 0) {
            progress(static_cast<double>(i) / static_cast<double>(count));
        }
    }
    return true;
}

}  // namespace

bool SmallestDistanceSteps(const PointList& list, std::vector<DistanceStep>& steps,
                           const std::function<void(double)>& progress)
{
    steps.clear();
    if (PointCount(list) < 2) {
        return true;
    }
    bool measured = false;
    switch (list.dimension) {
    case 1:
        measured = StepsIn<1>(list, steps, progress);
        break;
    case 2:
        measured = StepsIn<2>(list, steps, progress);
        break;
    case 3:
        measured = StepsIn<3>(list, steps, progress);
        break;
    default:
        return false;
    }
    if (measured && progress) {
        progress(1.0);
    }
    return measured;
}

}  // namespace quorvell::kit
