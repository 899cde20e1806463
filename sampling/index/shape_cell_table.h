#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/array_memory.h"
#include "sampling/index/index_memory.h"
#include "sampling/index/nearby_list.h"
#include "sampling/lattice.h"
#include "sampling/pair_cover.h"
#include "sampling/shape_lattice.h"

namespace quorvell {

// The accepted samples of the Maximal progression in every shape but the
// cube (whose neighbour grid works on lattice indices), for its two questions
// (a RoomQuery, maximal_schedule.h). Samples are filed by cell of their
// positions (the rules' Position, INDEX_AXES axes): along each axis the span
// is cut into 2^level cells, the finest that are at least `reach` wide, so a
// sample that conflicts with a point lies in the point's cell or the next
// one along each axis. Only the cells that hold a sample are kept, in a hash
// table sized for the run's count: memory follows the samples, also on the
// sphere, whose samples fill a surface of a grid of volume. The cells are
// filed anew when a level changes; that happens once each time the minimum
// distance halves. A periodic shape's cells wrap. The tests themselves are
// the shape's (Measure <= Bound); the cells only narrow them, so the
// answers are those of a scan of every sample.
template <typename Table>
struct NearbyShapeSamples;

template <typename Lattice>
struct ShapeCellTable {
    using Rules = typename Lattice::Rules;
    using Sample = typename Lattice::Sample;
    static constexpr int Dim = Lattice::AXES;
    static constexpr int AXES = Rules::INDEX_AXES;
    static constexpr bool PERIODIC = Rules::PERIODIC;
    // Cells no finer than 2^-16 of the span: two lattice steps.
    static constexpr int FINEST_LEVEL = 16;
    static constexpr int KEY_BITS = 21;
    static constexpr uint64_t NO_KEY = ~uint64_t{0};

    Lattice lattice;
    MemoryArray<Sample> samples;  // room for the run's count
    MemoryArray<int32_t> next;    // the next sample of the same cell, or -1
    MemoryArray<uint64_t> keys;   // the table: a cell's key, or NO_KEY
    MemoryArray<int32_t> heads;   // the last sample filed in the cell of keys[i]
    MemoryArray<Sample> nearby;   // the samples gathered by Near (NEARBY_CAPACITY)
    std::size_t capacity = 0;
    int tableBits = 0;
    int32_t size = 0;
    int level[3] = {-1, -1, -1};
    double cellsPerUnit[3] = {};  // along each axis: 2^level / span
    float minDistance = 0.0f;
    float bound = 0.0f;  // the rules' Bound of the minimum distance
    double reach = 0.0;  // no conflicting sample lies farther along an axis

    // Room for `count` samples; false when the memory cannot be had.
    bool Reserve(std::size_t count)
    {
        capacity = count;
        tableBits = 6;
        while ((std::size_t{1} << tableBits) < 2 * count) {
            ++tableBits;
        }
        const std::size_t slots = std::size_t{1} << tableBits;
        samples = AllocateArray<Sample>(count);
        next = AllocateArray<int32_t>(count);
        keys = AllocateIndexArray<uint64_t>(slots);
        heads = AllocateIndexArray<int32_t>(slots);
        nearby = AllocateArray<Sample>(NEARBY_CAPACITY);
        size = 0;
        return samples && next && keys && heads && nearby;
    }

    bool Begin(float distance)
    {
        minDistance = distance;
        bound = lattice.rules.Bound(distance);
        // A conflicting pair lies within distance (1 + 2^-20) along each axis
        // (shape.h); the margin here is larger still.
        reach = static_cast<double>(distance) * (1.0 + 0x1p-16);
        bool changed = false;
        for (int axis = 0; axis < AXES; ++axis) {
            const double span = static_cast<double>(lattice.rules.Span(axis));
            int wanted = 0;
            while (wanted < FINEST_LEVEL && span / static_cast<double>(int64_t{2} << wanted) >= reach) {
                ++wanted;
            }
            if (wanted != level[axis]) {
                level[axis] = wanted;
                cellsPerUnit[axis] = static_cast<double>(int64_t{1} << wanted) / span;
                changed = true;
            }
        }
        if (changed) {
            std::fill(keys.get(), keys.get() + (std::size_t{1} << tableBits), NO_KEY);
            const int32_t filed = size;
            size = 0;
            for (int32_t i = 0; i < filed; ++i) {
                File(samples[static_cast<std::size_t>(i)]);
            }
        }
        return true;
    }

    // The cell along an axis of a position: position - LOW, times cells per
    // unit, floored, and kept within one cell of the span (-1 .. 2^level; a
    // periodic cell wraps later). Every step rounds monotonically, so a
    // sample at or below p + reach never lies in a cell above that of
    // p + reach, nor one at or above p - reach below that of p - reach.
    int32_t CellOf(double position, int axis) const
    {
        const double at = (position - static_cast<double>(Rules::LOW)) * cellsPerUnit[axis];
        const int32_t cells = int32_t{1} << level[axis];
        if (at < 0.0) {
            return -1;
        }
        if (at >= static_cast<double>(cells)) {
            return cells;
        }
        return static_cast<int32_t>(at);
    }

    uint64_t KeyOf(const int32_t (&cell)[3]) const
    {
        uint64_t key = 0;
        for (int axis = 0; axis < AXES; ++axis) {
            key |= static_cast<uint64_t>(cell[axis]) << (KEY_BITS * axis);
        }
        return key;
    }

    std::size_t SlotOf(uint64_t key) const
    {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - tableBits));
    }

    int32_t HeadOf(uint64_t key) const
    {
        const std::size_t mask = (std::size_t{1} << tableBits) - 1;
        for (std::size_t slot = SlotOf(key);; slot = (slot + 1) & mask) {
            if (keys[slot] == key) {
                return heads[slot];
            }
            if (keys[slot] == NO_KEY) {
                return -1;
            }
        }
    }

    // The cells hold at most as many keys as samples, half the table.
    void File(const Sample& sample)
    {
        int32_t cell[3] = {0, 0, 0};
        for (int axis = 0; axis < AXES; ++axis) {
            const int32_t last = (int32_t{1} << level[axis]) - 1;
            cell[axis] = std::clamp(CellOf(static_cast<double>(lattice.rules.Position(sample, axis)), axis), 0, last);
        }
        const uint64_t key = KeyOf(cell);
        const std::size_t mask = (std::size_t{1} << tableBits) - 1;
        std::size_t slot = SlotOf(key);
        while (keys[slot] != key && keys[slot] != NO_KEY) {
            slot = (slot + 1) & mask;
        }
        if (keys[slot] == NO_KEY) {
            keys[slot] = key;
            heads[slot] = -1;
        }
        samples[static_cast<std::size_t>(size)] = sample;
        next[static_cast<std::size_t>(size)] = heads[slot];
        heads[slot] = size;
        ++size;
    }

    // Gives `visit` every sample filed in the cells within `reach` of a
    // sample's position along each axis, until it returns true.
    template <typename Visit>
    bool AnyNear(const Sample& sample, const Visit& visit) const
    {
        return AnyWithin(sample, reach, visit);
    }

    // The same within `spread` (at least `reach`) along each axis.
    template <typename Visit>
    bool AnyWithin(const Sample& sample, double spread, const Visit& visit) const
    {
        int32_t low[3] = {0, 0, 0};
        int32_t high[3] = {0, 0, 0};
        for (int axis = 0; axis < AXES; ++axis) {
            const auto position = static_cast<double>(lattice.rules.Position(sample, axis));
            const int32_t cells = int32_t{1} << level[axis];
            low[axis] = CellOf(position - spread, axis);
            high[axis] = CellOf(position + spread, axis);
            if (PERIODIC && high[axis] - low[axis] + 1 >= cells) {
                low[axis] = 0;
                high[axis] = cells - 1;
            } else if (!PERIODIC) {
                low[axis] = std::max(low[axis], 0);
                high[axis] = std::min(high[axis], cells - 1);
            }
        }
        int32_t cell[3] = {low[0], low[1], low[2]};
        while (true) {
            int32_t wrapped[3] = {0, 0, 0};
            for (int axis = 0; axis < AXES; ++axis) {
                const int32_t cells = int32_t{1} << level[axis];
                wrapped[axis] = PERIODIC ? (cell[axis] + cells) % cells : cell[axis];
            }
            for (int32_t i = HeadOf(KeyOf(wrapped)); i >= 0; i = next[static_cast<std::size_t>(i)]) {
                if (visit(samples[static_cast<std::size_t>(i)])) {
                    return true;
                }
            }
            int axis = 0;
            for (; axis < AXES; ++axis) {
                if (++cell[axis] <= high[axis]) {
                    break;
                }
                cell[axis] = low[axis];
            }
            if (axis == AXES) {
                return false;
            }
        }
    }

    bool Conflicts(const LatticePoint<Dim>& point) const
    {
        const Sample candidate = lattice.At(point);
        return AnyNear(candidate,
                       [&](const Sample& sample) { return lattice.rules.Measure(candidate, sample) <= bound; });
    }

    // Every sample that may conflict with a point of the box (within
    // SpreadOf its middle). Questions about the box's parts are asked of the
    // short list, with the shape's own test; when the list would not fit the
    // table answers them itself.
    NearbyShapeSamples<ShapeCellTable> Near(const LatticeBox<Dim>& box) const;

    // Corners of a box as samples, each once (a box one lattice point wide
    // along an axis has half as many). Returns how many.
    int CornersOf(const LatticeBox<Dim>& box, Sample (&corners)[1 << Dim]) const
    {
        int count = 0;
        for (int corner = 0; corner < (1 << Dim); ++corner) {
            LatticePoint<Dim> point{};
            bool repeated = false;
            for (int axis = 0; axis < Dim; ++axis) {
                const bool high = (corner >> axis & 1) != 0;
                repeated = repeated || (high && box.low[axis] == box.high[axis]);
                point.index[axis] = high ? box.high[axis] : box.low[axis];
            }
            if (!repeated) {
                corners[count++] = lattice.At(point);
            }
        }
        return count;
    }

    bool Covers(const LatticeBox<Dim>& box) const
    {
        // A sample that conflicts with every corner conflicts with the first.
        Sample corners[1 << Dim];
        const int count = CornersOf(box, corners);
        return AnyNear(corners[0], [&](const Sample& sample) {
            for (int corner = 0; corner < count; ++corner) {
                if (!(lattice.rules.Measure(corners[corner], sample) <= bound)) {
                    return false;
                }
            }
            return true;
        });
    }

    // How far along each axis from the lattice point at the middle of a box
    // (set in `middle`) a sample may lie that conflicts with some point of
    // the box: a point of the box lies at most half the box's diagonal (in
    // lattice steps over StepsPerUnit, which never falls short of the shape's
    // distance, also on the sphere, whose projection never lengthens one)
    // from the middle, and a conflicting sample within `reach` of that point,
    // with margins for the roundings.
    double SpreadOf(const LatticeBox<Dim>& box, LatticePoint<Dim>& middle) const
    {
        double halfSquared = 0.0;
        for (int axis = 0; axis < Dim; ++axis) {
            const int32_t low = box.low[axis];
            const int32_t high = box.high[axis];
            middle.index[axis] = (low + high) / 2;
            const double perUnit = lattice.StepsPerUnit(axis);
            if (perUnit != 0.0) {
                const double half =
                    static_cast<double>(std::max(middle.index[axis] - low, high - middle.index[axis])) / perUnit;
                halfSquared += half * half;
            }
        }
        // And a few units in the last place of the largest position, for the
        // roundings of the middle's position and of the points'.
        double largest = 0.0;
        for (int axis = 0; axis < AXES; ++axis) {
            largest = std::max(largest, std::fabs(static_cast<double>(Rules::LOW)) +
                                            static_cast<double>(lattice.rules.Span(axis)));
        }
        return reach + std::sqrt(halfSquared) * (1.0 + 0x1p-16) + largest * 0x1p-20;
    }

    // Files a sample in `near` with the corners of `box` it conflicts with,
    // at its lattice point's copy nearest to the box; `handle` finds it again.
    void AddCornerSample(CornerSamples<Dim>& near, const LatticeBox<Dim>& box, const Sample& sample,
                         int32_t handle) const
    {
        const uint32_t corners = ConflictingCorners(box, [&](const LatticePoint<Dim>& corner) {
            return lattice.rules.Measure(lattice.At(corner), sample) <= bound;
        });
        if (corners != 0) {
            LatticePoint<Dim> point = lattice.PointOf(sample);
            lattice.NearestCopy(point, box);
            near.Add(point, corners, handle);
        }
    }

    // The squared lengths of the lattice's steps (PairCovers).
    void SetPairWeights(CornerSamples<Dim>& near) const
    {
        for (int axis = 0; axis < Dim; ++axis) {
            near.weights[axis] = lattice.PairWeight(axis);
        }
    }

    // PairCovers of the samples near the box (only where PAIRS_COVER).
    bool CoversByPair(const LatticeBox<Dim>& box) const
    {
        LatticePoint<Dim> middle{};
        const double spread = SpreadOf(box, middle);
        CornerSamples<Dim> near;
        SetPairWeights(near);
        Sample found[CORNER_SAMPLES_CAPACITY];
        AnyWithin(lattice.At(middle), spread, [&](const Sample& sample) {
            const int32_t handle = near.count;
            AddCornerSample(near, box, sample, handle);
            if (near.count > handle) {
                found[handle] = sample;
            }
            return false;
        });
        return PairCovers(box, near, [&](int32_t handle, const LatticePoint<Dim>& point) {
            return lattice.rules.Measure(lattice.At(point), found[handle]) <= bound;
        });
    }

    bool Insert(const LatticePoint<Dim>& point)
    {
        if (static_cast<std::size_t>(size) >= capacity) {
            return false;
        }
        File(lattice.At(point));
        return true;
    }
};

// The answer of ShapeCellTable::Near: the samples near one box in a short
// array (`samples`, null when they did not fit: the table answers), asked
// with the shape's own test.
template <typename Table>
struct NearbyShapeSamples {
    using Sample = typename Table::Sample;
    static constexpr int Dim = Table::Dim;

    const Table* table;
    const Sample* samples;
    int32_t count;

    bool Conflicts(const LatticePoint<Dim>& point) const
    {
        if (samples == nullptr) {
            return table->Conflicts(point);
        }
        const Sample candidate = table->lattice.At(point);
        for (int32_t i = 0; i < count; ++i) {
            if (table->lattice.rules.Measure(candidate, samples[i]) <= table->bound) {
                return true;
            }
        }
        return false;
    }

    bool Covers(const LatticeBox<Dim>& box) const
    {
        if (samples == nullptr) {
            return table->Covers(box);
        }
        Sample corners[1 << Dim];
        const int cornerCount = table->CornersOf(box, corners);
        for (int32_t i = 0; i < count; ++i) {
            bool all = true;
            for (int corner = 0; corner < cornerCount && all; ++corner) {
                all = table->lattice.rules.Measure(corners[corner], samples[i]) <= table->bound;
            }
            if (all) {
                return true;
            }
        }
        return false;
    }

    bool CoversByPair(const LatticeBox<Dim>& box) const
    {
        if (samples == nullptr) {
            return table->CoversByPair(box);
        }
        CornerSamples<Dim> near;
        table->SetPairWeights(near);
        for (int32_t i = 0; i < count; ++i) {
            table->AddCornerSample(near, box, samples[i], i);
        }
        return PairCovers(box, near, [&](int32_t handle, const LatticePoint<Dim>& point) {
            return table->lattice.rules.Measure(table->lattice.At(point), samples[handle]) <= table->bound;
        });
    }
};

template <typename Lattice>
NearbyShapeSamples<ShapeCellTable<Lattice>> ShapeCellTable<Lattice>::Near(const LatticeBox<Dim>& box) const
{
    if constexpr (Lattice::FLAT_AXES < Dim) {
        // On the sphere the cells are cut in space, around a surface: the
        // cells around a box's middle hold so many samples that asking the
        // table about each part of the box costs less.
        return NearbyShapeSamples<ShapeCellTable>{this, nullptr, 0};
    }
    LatticePoint<Dim> middle{};
    const double spread = SpreadOf(box, middle);
    Sample* gathered = nearby.get();
    int32_t count = 0;
    const bool overflow = AnyWithin(lattice.At(middle), spread, [&](const Sample& sample) {
        if (count == NEARBY_CAPACITY) {
            return true;
        }
        gathered[count++] = sample;
        return false;
    });
    return NearbyShapeSamples<ShapeCellTable>{this, overflow ? nullptr : gathered, count};
}

}  // namespace quorvell
