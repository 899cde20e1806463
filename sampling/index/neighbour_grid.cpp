#include "sampling/index/neighbour_grid.h"

#include <algorithm>
#include <cmath>

#include "sampling/index/index_memory.h"

namespace quorvell {
namespace {

// The samples of the cells from cellLow to cellHigh (inclusive, per axis),
// each given to `visit` until it returns true: row by row, those sorted
// before the level (one run of `sorted` per row), then the chained ones.
// SINCE_ONLY: only the chained samples accepted at or after `since` (a
// cell's chain runs from its last sample back, so it stops at the first
// older one).
template <int Dim, bool SINCE_ONLY = false, typename Visit>
bool AnyInCells(const NeighbourGrid<Dim>& grid, const int32_t (&cellLow)[Dim], const int32_t (&cellHigh)[Dim],
                const Visit& visit, int32_t since = 0)
{
    int32_t cell[Dim];
    for (int axis = 0; axis < Dim; ++axis) {
        cell[axis] = cellLow[axis];
    }
    while (true) {
        int64_t number = 0;
        for (int axis = Dim - 1; axis >= 1; --axis) {
            number = number * grid.cellsPerAxis + cell[axis];
        }
        const auto first = static_cast<std::size_t>(number * grid.cellsPerAxis + cellLow[0]);
        const auto last = first + static_cast<std::size_t>(cellHigh[0] - cellLow[0]);
        if constexpr (Dim > 1 && !SINCE_ONLY) {
            const int32_t end = grid.starts[last + 1];
            for (int32_t i = grid.starts[first]; i < end; ++i) {
                if (visit(grid.sorted[static_cast<std::size_t>(i)])) {
                    return true;
                }
            }
        }
        for (std::size_t number = first; number <= last; ++number) {
            for (int32_t i = grid.heads[number]; i >= since; i = grid.next[static_cast<std::size_t>(i)]) {
                if (visit(grid.samples[static_cast<std::size_t>(i)])) {
                    return true;
                }
            }
        }
        int axis = 1;
        for (; axis < Dim; ++axis) {
            if (++cell[axis] <= cellHigh[axis]) {
                break;
            }
            cell[axis] = cellLow[axis];
        }
        if (axis >= Dim) {
            return false;
        }
    }
}

// The number of the cell that holds a sample.
template <int Dim>
std::size_t CellNumber(const NeighbourGrid<Dim>& grid, const typename NeighbourGrid<Dim>::Entry& entry)
{
    std::size_t number = 0;
    for (int axis = Dim - 1; axis >= 0; --axis) {
        number = number * static_cast<std::size_t>(grid.cellsPerAxis) + (std::size_t{entry.index[axis]} >> grid.shift);
    }
    return number;
}

// The cells along each axis that hold every sample within `reach` of both
// the low and the high corner of the box along each axis (as a sample that
// conflicts with every corner does); false when no lattice index is.
template <int Dim>
bool CellsNearEveryCorner(const NeighbourGrid<Dim>& grid, const LatticeBox<Dim>& box, int32_t (&cellLow)[Dim],
                          int32_t (&cellHigh)[Dim])
{
    for (int axis = 0; axis < Dim; ++axis) {
        const int32_t low = std::max(box.high[axis] - grid.reach, 0);
        const int32_t high = std::min(box.low[axis] + grid.reach, LATTICE_MAX);
        if (low > high) {
            return false;
        }
        cellLow[axis] = low >> grid.shift;
        cellHigh[axis] = high >> grid.shift;
    }
    return true;
}

// The cells along each axis that hold every sample within `reach` of the
// lattice indices from low to high.
template <int Dim, typename Index>
void CellsWithinReach(const NeighbourGrid<Dim>& grid, const Index (&low)[Dim], const Index (&high)[Dim],
                      int32_t (&cellLow)[Dim], int32_t (&cellHigh)[Dim])
{
    for (int axis = 0; axis < Dim; ++axis) {
        cellLow[axis] = std::max(static_cast<int32_t>(low[axis]) - grid.reach, 0) >> grid.shift;
        cellHigh[axis] = std::min(static_cast<int32_t>(high[axis]) + grid.reach, LATTICE_MAX) >> grid.shift;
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

// Whether the sample of `entry` conflicts with `point` (whose sample is
// `candidate`): decided by squared lattice distances where they are sure,
// else by the conflict test.
template <int Dim, typename Sample>
bool EntryConflicts(const NeighbourGrid<Dim>& grid, const typename NeighbourGrid<Dim>::Entry& entry,
                    const LatticePoint<Dim>& point, const Sample& candidate)
{
    int64_t squared = 0;
    for (int axis = 0; axis < Dim; ++axis) {
        const int64_t difference = int64_t{entry.index[axis]} - point.index[axis];
        squared += difference * difference;
    }
    const auto lattice = static_cast<double>(squared);
    if (lattice > grid.possibleSquared) {
        return false;
    }
    return lattice <= grid.sureSquared ||
           quorvell::Conflicts(candidate, SampleOf<Dim>(entry, grid.coordinates), grid.minDistance);
}

// The corners of a box, as lattice points and as samples.
template <int Dim>
struct BoxCorners {
    using Sample = decltype(ToSample(LatticePoint<Dim>{}, nullptr));
    LatticePoint<Dim> points[1 << Dim];
    Sample samples[1 << Dim];

    BoxCorners(const LatticeBox<Dim>& box, const float* coordinates)
    {
        for (int corner = 0; corner < (1 << Dim); ++corner) {
            points[corner] = BoxCorner(box, corner);
            samples[corner] = ToSample(points[corner], coordinates);
        }
    }
};

// Whether the sample of `entry` conflicts with every corner of `box`.
template <int Dim>
bool EntryCovers(const NeighbourGrid<Dim>& grid, const typename NeighbourGrid<Dim>::Entry& entry,
                 const LatticeBox<Dim>& box, const BoxCorners<Dim>& corners)
{
    // The farthest corner first, in lattice steps.
    int64_t squared = 0;
    for (int axis = 0; axis < Dim; ++axis) {
        const int64_t toLow = int64_t{entry.index[axis]} - box.low[axis];
        const int64_t toHigh = int64_t{box.high[axis]} - entry.index[axis];
        const int64_t farther = std::max(toLow < 0 ? -toLow : toLow, toHigh < 0 ? -toHigh : toHigh);
        squared += farther * farther;
    }
    const auto lattice = static_cast<double>(squared);
    if (lattice > grid.possibleSquared) {
        return false;
    }
    if (lattice <= grid.sureSquared) {
        return true;
    }
    const auto sample = SampleOf<Dim>(entry, grid.coordinates);
    for (const auto& corner : corners.samples) {
        if (!quorvell::Conflicts(corner, sample, grid.minDistance)) {
            return false;
        }
    }
    return true;
}

}  // namespace

template <int Dim>
bool NeighbourGrid<Dim>::Reserve(std::size_t count)
{
    samples = AllocateArray<Entry>(count);
    sorted = AllocateArray<Entry>(count);
    next = AllocateArray<int32_t>(count);
    nearby = AllocateArray<int32_t>(std::size_t{Dim} * NEARBY_CAPACITY);
    capacity = count;
    size = 0;
    shift = -1;
    return samples && sorted && next && nearby;
}

template <int Dim>
bool NeighbourGrid<Dim>::Begin(float distance)
{
    minDistance = distance;
    reach = ConflictReach(distance);
    const double steps = static_cast<double>(distance) * LATTICE_MAX;
    sureSquared = steps > NEIGHBOUR_MARGIN ? (steps - NEIGHBOUR_MARGIN) * (steps - NEIGHBOUR_MARGIN) : -1.0;
    possibleSquared = (steps + NEIGHBOUR_MARGIN) * (steps + NEIGHBOUR_MARGIN);
    sureBelow = WholeBelow(sureSquared);
    possibleBelow = WholeBelow(possibleSquared);
    // The narrowest cells at least `reach` wide, but no more cells than about
    // four per sample of the run.
    int wanted = 0;
    while (wanted < 15 && (int32_t{1} << wanted) < reach) {
        ++wanted;
    }
    while (wanted < 15) {
        const int64_t perAxis = int64_t{LATTICE_SIZE} >> wanted;
        int64_t total = 1;
        for (int axis = 0; axis < Dim; ++axis) {
            total *= perAxis;
        }
        if (total <= 4 * static_cast<int64_t>(capacity) + 64) {
            break;
        }
        ++wanted;
    }
    // On the line a question reads a few cells whose chains stay short: the
    // sort cost more than it saved (1-D, 32768 points: 0.35 against 0.31 us
    // a point), so every sample is chained there, and filed anew only when
    // the cells change.
    if (Dim == 1 && wanted == shift) {
        return true;
    }
    if (wanted != shift) {
        shift = wanted;
        cellsPerAxis = LATTICE_SIZE >> shift;
        cells = 1;
        for (int axis = 0; axis < Dim; ++axis) {
            cells *= static_cast<std::size_t>(cellsPerAxis);
        }
        heads.reset();
        starts.reset();
        heads = AllocateIndexArray<int32_t>(cells);
        starts = AllocateIndexArray<int32_t>(cells + 2);
        if (!heads || !starts) {
            return false;
        }
    }
    if constexpr (Dim == 1) {
        std::fill(heads.get(), heads.get() + cells, -1);
        const int32_t filed = size;
        size = 0;
        for (int32_t i = 0; i < filed; ++i) {
            Insert(LatticePoint<1>{{samples[static_cast<std::size_t>(i)].index[0]}});
        }
        return true;
    }
    // Every sample so far, sorted by cell (a counting sort, stable): each
    // cell's count at starts[c + 2], summed so that starts[c + 1] is where
    // cell c begins, then each sample put in place through starts[c + 1],
    // which leaves it at the end of cell c, where c + 1 begins.
    std::fill(heads.get(), heads.get() + cells, -1);
    std::fill(starts.get(), starts.get() + cells + 2, 0);
    for (int32_t i = 0; i < size; ++i) {
        ++starts[CellNumber(*this, samples[static_cast<std::size_t>(i)]) + 2];
    }
    for (std::size_t number = 2; number < cells + 2; ++number) {
        starts[number] += starts[number - 1];
    }
    for (int32_t i = 0; i < size; ++i) {
        const Entry& entry = samples[static_cast<std::size_t>(i)];
        sorted[static_cast<std::size_t>(starts[CellNumber(*this, entry) + 1]++)] = entry;
    }
    return true;
}

template <int Dim>
bool NeighbourGrid<Dim>::Conflicts(const LatticePoint<Dim>& point) const
{
    int32_t cellLow[Dim];
    int32_t cellHigh[Dim];
    CellsWithinReach(*this, point.index, point.index, cellLow, cellHigh);
    const auto candidate = ToSample(point, coordinates);
    return AnyInCells<Dim>(*this, cellLow, cellHigh,
                           [&](const Entry& entry) { return EntryConflicts(*this, entry, point, candidate); });
}

template <int Dim>
bool NeighbourGrid<Dim>::Covers(const LatticeBox<Dim>& box) const
{
    int32_t cellLow[Dim];
    int32_t cellHigh[Dim];
    if (!CellsNearEveryCorner(*this, box, cellLow, cellHigh)) {
        return false;
    }
    const BoxCorners<Dim> corners(box, coordinates);
    return AnyInCells<Dim>(*this, cellLow, cellHigh,
                           [&](const Entry& entry) { return EntryCovers(*this, entry, box, corners); });
}

template <int Dim>
bool NeighbourGrid<Dim>::SurelyCoveredSince(const LatticeBox<Dim>& box, int32_t since) const
    requires(Dim > 1)
{
    int32_t cellLow[Dim];
    int32_t cellHigh[Dim];
    if (!CellsNearEveryCorner(*this, box, cellLow, cellHigh)) {
        return false;
    }
    return AnyInCells<Dim, true>(
        *this, cellLow, cellHigh,
        [&](const Entry& entry) {
            uint32_t squared = 0;
            for (int axis = 0; axis < Dim; ++axis) {
                const auto farther = static_cast<uint32_t>(std::max(int32_t{entry.index[axis]} - box.low[axis],
                                                                    int32_t{box.high[axis]} - entry.index[axis]));
                squared += farther * farther;
            }
            return squared < sureBelow;
        },
        since);
}

template <int Dim>
bool NeighbourGrid<Dim>::CoversByPair(const LatticeBox<Dim>& box) const
{
    // Every sample that conflicts with some corner lies within `reach` of
    // the box along each axis.
    int32_t cellLow[Dim];
    int32_t cellHigh[Dim];
    CellsWithinReach(*this, box.low, box.high, cellLow, cellHigh);
    const LatticeConflictTest<Dim> test{sureBelow, possibleBelow, minDistance, coordinates};
    CornerSamples<Dim> near;
    AnyInCells<Dim>(*this, cellLow, cellHigh, [&](const Entry& entry) {
        LatticePoint<Dim> sample{};
        for (int axis = 0; axis < Dim; ++axis) {
            sample.index[axis] = entry.index[axis];
        }
        test.AddTo(near, box, sample);
        return false;
    });
    return test.PairCovers(box, near);
}

template <int Dim>
bool NeighbourGrid<Dim>::Insert(const LatticePoint<Dim>& point)
{
    if (static_cast<std::size_t>(size) >= capacity) {
        return false;
    }
    Entry& entry = samples[static_cast<std::size_t>(size)];
    for (int axis = 0; axis < Dim; ++axis) {
        entry.index[axis] = static_cast<uint16_t>(point.index[axis]);
    }
    const std::size_t number = CellNumber(*this, entry);
    next[static_cast<std::size_t>(size)] = heads[number];
    heads[number] = size;
    ++size;
    return true;
}

template <int Dim>
NearbyList<Dim, NeighbourGrid<Dim>> NeighbourGrid<Dim>::Near(const LatticeBox<Dim>& box) const
{
    NearbyList<Dim, NeighbourGrid<Dim>> near{this, {}, 0, sureBelow, possibleBelow, minDistance, coordinates};
    if constexpr (Dim == 1) {
        // A box has at most 2 halves here: the grid answers.
        return near;
    } else {
        int32_t cellLow[Dim];
        int32_t cellHigh[Dim];
        CellsWithinReach(*this, box.low, box.high, cellLow, cellHigh);
        int32_t* axes[Dim];
        for (int axis = 0; axis < Dim; ++axis) {
            axes[axis] = nearby.get() + std::size_t{NEARBY_CAPACITY} * static_cast<std::size_t>(axis);
        }
        int32_t count = 0;
        const bool overflow = AnyInCells<Dim>(*this, cellLow, cellHigh, [&](const Entry& entry) {
            // The squared lattice distance to the nearest point of the box.
            uint32_t squared = 0;
            for (int axis = 0; axis < Dim; ++axis) {
                const int32_t below = int32_t{box.low[axis]} - entry.index[axis];
                const int32_t above = int32_t{entry.index[axis]} - box.high[axis];
                const auto outside = static_cast<uint32_t>(std::max({below, above, 0}));
                squared += outside * outside;
            }
            // Written always and counted only when near, without a branch on
            // it (a coin toss for every sample of the window); a full list
            // ends the gathering once one more sample is near.
            const bool within = squared < possibleBelow;
            if (count == NEARBY_CAPACITY) {
                return within;
            }
            for (int axis = 0; axis < Dim; ++axis) {
                axes[axis][count] = entry.index[axis];
            }
            count += within ? 1 : 0;
            return false;
        });
        if (!overflow) {
            for (int axis = 0; axis < Dim; ++axis) {
                near.axes[axis] = axes[axis];
            }
            near.count = count;
        }
        return near;
    }
}

// Both questions run one pass over the list that only finds whether some
// sample surely answers yes, and whether some sample lies in the narrow band
// where the conflict test must decide; the rare second pass asks it.
template struct NeighbourGrid<1>;
template struct NeighbourGrid<2>;
template struct NeighbourGrid<3>;

}  // namespace quorvell
