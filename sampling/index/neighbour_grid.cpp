#include "sampling/index/neighbour_grid.h"

#include <algorithm>

#include "sampling/index/index_memory.h"

namespace quorvell {
namespace {

// The samples of the cells from cellLow to cellHigh (inclusive, per axis),
// each given to `visit` until it returns true.
template <int Dim, typename Visit>
bool AnyInCells(const NeighbourGrid<Dim>& grid, const int32_t (&cellLow)[Dim], const int32_t (&cellHigh)[Dim],
                const Visit& visit)
{
    int32_t cell[Dim];
    for (int axis = 0; axis < Dim; ++axis) {
        cell[axis] = cellLow[axis];
    }
    while (true) {
        int64_t number = 0;
        for (int axis = Dim - 1; axis >= 0; --axis) {
            number = number * grid.cellsPerAxis + cell[axis];
        }
        for (int32_t i = grid.heads[static_cast<std::size_t>(number)]; i >= 0; i = grid.next[static_cast<std::size_t>(i)]) {
            if (visit(grid.samples[static_cast<std::size_t>(i)])) {
                return true;
            }
        }
        int axis = 0;
        for (; axis < Dim; ++axis) {
            if (++cell[axis] <= cellHigh[axis]) {
                break;
            }
            cell[axis] = cellLow[axis];
        }
        if (axis == Dim) {
            return false;
        }
    }
}

template <int Dim>
auto SampleOf(const typename NeighbourGrid<Dim>::Entry& entry, const float* coordinates)
{
    LatticePoint<Dim> point{};
    for (int axis = 0; axis < Dim; ++axis) {
        point.index[axis] = entry.index[axis];
    }
    return ToSample(point, coordinates);
}

}  // namespace

template <int Dim>
bool NeighbourGrid<Dim>::Reserve(std::size_t count)
{
    samples = AllocateArray<Entry>(count);
    next = AllocateArray<int32_t>(count);
    capacity = count;
    size = 0;
    shift = -1;
    return samples && next;
}

template <int Dim>
bool NeighbourGrid<Dim>::Begin(float distance)
{
    minDistance = distance;
    reach = ConflictReach(distance);
    const double steps = static_cast<double>(distance) * LATTICE_MAX;
    sureSquared = steps > NEIGHBOUR_MARGIN ? (steps - NEIGHBOUR_MARGIN) * (steps - NEIGHBOUR_MARGIN) : -1.0;
    possibleSquared = (steps + NEIGHBOUR_MARGIN) * (steps + NEIGHBOUR_MARGIN);
    // The narrowest cells at least `reach` wide, but no more cells than about
    // four per sample of the run.
    int wanted = 0;
    while (wanted < 15 && (int32_t{1} << wanted) < reach) {
        ++wanted;
    }
    while (wanted < 15) {
        const int64_t perAxis = int64_t{LATTICE_SIZE} >> wanted;
        int64_t cells = 1;
        for (int axis = 0; axis < Dim; ++axis) {
            cells *= perAxis;
        }
        if (cells <= 4 * static_cast<int64_t>(capacity) + 64) {
            break;
        }
        ++wanted;
    }
    if (wanted == shift) {
        return true;
    }
    shift = wanted;
    cellsPerAxis = LATTICE_SIZE >> shift;
    std::size_t cells = 1;
    for (int axis = 0; axis < Dim; ++axis) {
        cells *= static_cast<std::size_t>(cellsPerAxis);
    }
    heads = AllocateIndexArray<int32_t>(cells);
    if (!heads) {
        return false;
    }
    std::fill(heads.get(), heads.get() + cells, -1);
    const int32_t filed = size;
    size = 0;
    for (int32_t i = 0; i < filed; ++i) {
        LatticePoint<Dim> point{};
        for (int axis = 0; axis < Dim; ++axis) {
            point.index[axis] = samples[static_cast<std::size_t>(i)].index[axis];
        }
        Insert(point);
    }
    return true;
}

template <int Dim>
bool NeighbourGrid<Dim>::Conflicts(const LatticePoint<Dim>& point) const
{
    int32_t cellLow[Dim];
    int32_t cellHigh[Dim];
    for (int axis = 0; axis < Dim; ++axis) {
        cellLow[axis] = std::max(point.index[axis] - reach, 0) >> shift;
        cellHigh[axis] = std::min(point.index[axis] + reach, LATTICE_MAX) >> shift;
    }
    const auto candidate = ToSample(point, coordinates);
    return AnyInCells<Dim>(*this, cellLow, cellHigh, [&](const Entry& entry) {
        int64_t squared = 0;
        for (int axis = 0; axis < Dim; ++axis) {
            const int64_t difference = int64_t{entry.index[axis]} - point.index[axis];
            squared += difference * difference;
        }
        const auto lattice = static_cast<double>(squared);
        if (lattice > possibleSquared) {
            return false;
        }
        return lattice <= sureSquared ||
               quorvell::Conflicts(candidate, SampleOf<Dim>(entry, coordinates), minDistance);
    });
}

template <int Dim>
bool NeighbourGrid<Dim>::Covers(const LatticeBox<Dim>& box) const
{
    // A sample that conflicts with every corner lies within `reach` of the
    // low and of the high corner along each axis.
    int32_t cellLow[Dim];
    int32_t cellHigh[Dim];
    for (int axis = 0; axis < Dim; ++axis) {
        const int32_t low = std::max(box.high[axis] - reach, 0);
        const int32_t high = std::min(box.low[axis] + reach, LATTICE_MAX);
        if (low > high) {
            return false;
        }
        cellLow[axis] = low >> shift;
        cellHigh[axis] = high >> shift;
    }
    using Sample = decltype(ToSample(LatticePoint<Dim>{}, coordinates));
    Sample corners[1 << Dim];
    for (int corner = 0; corner < (1 << Dim); ++corner) {
        LatticePoint<Dim> point{};
        for (int axis = 0; axis < Dim; ++axis) {
            point.index[axis] = (corner >> axis & 1) != 0 ? box.high[axis] : box.low[axis];
        }
        corners[corner] = ToSample(point, coordinates);
    }
    return AnyInCells<Dim>(*this, cellLow, cellHigh, [&](const Entry& entry) {
        // The farthest corner first, in lattice steps.
        int64_t squared = 0;
        for (int axis = 0; axis < Dim; ++axis) {
            const int64_t toLow = int64_t{entry.index[axis]} - box.low[axis];
            const int64_t toHigh = int64_t{box.high[axis]} - entry.index[axis];
            const int64_t farther = std::max(toLow < 0 ? -toLow : toLow, toHigh < 0 ? -toHigh : toHigh);
            squared += farther * farther;
        }
        const auto lattice = static_cast<double>(squared);
        if (lattice > possibleSquared) {
            return false;
        }
        if (lattice <= sureSquared) {
            return true;
        }
        const Sample sample = SampleOf<Dim>(entry, coordinates);
        for (const Sample& corner : corners) {
            if (!quorvell::Conflicts(corner, sample, minDistance)) {
                return false;
            }
        }
        return true;
    });
}

template <int Dim>
bool NeighbourGrid<Dim>::Insert(const LatticePoint<Dim>& point)
{
    if (static_cast<std::size_t>(size) >= capacity) {
        return false;
    }
    int64_t number = 0;
    Entry& entry = samples[static_cast<std::size_t>(size)];
    for (int axis = Dim - 1; axis >= 0; --axis) {
        entry.index[axis] = static_cast<uint16_t>(point.index[axis]);
        number = number * cellsPerAxis + (point.index[axis] >> shift);
    }
    next[static_cast<std::size_t>(size)] = heads[static_cast<std::size_t>(number)];
    heads[static_cast<std::size_t>(number)] = size;
    ++size;
    return true;
}

template struct NeighbourGrid<1>;
template struct NeighbourGrid<2>;
template struct NeighbourGrid<3>;

}  // namespace quorvell
