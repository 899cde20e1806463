#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "sampling/conflict_test.h"
#include "sampling/lattice.h"
#include "sampling/pair_cover.h"

namespace quorvell {

// The most samples a NearbyList holds.
inline constexpr int32_t NEARBY_CAPACITY = 256;

// The least whole number above `squared` (0 when it is negative), at most
// 2^32 - 1: a whole squared lattice distance q is at most `squared` exactly
// when q < WholeBelow(squared), as every q of three lattice differences
// (at most 3 * 32767^2) lies below 2^32 - 1.
inline uint32_t WholeBelow(double squared)
{
    if (squared < 0.0) {
        return 0;
    }
    const double above = std::floor(squared) + 1.0;
    return above >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(above);
}

// The conflict test of a sample with a lattice point of the cube's lattice,
// by whole squared lattice distances where the index's bounds are sure
// (below `sureBelow` surely conflicts, at or above `possibleBelow` surely
// does not), else by the conflict test on the coordinates.
template <int Dim>
struct LatticeConflictTest {
    uint32_t sureBelow;
    uint32_t possibleBelow;
    float minDistance;
    const float* coordinates;

    bool operator()(const LatticePoint<Dim>& sample, const LatticePoint<Dim>& point) const
    {
        uint32_t squared = 0;
        for (int axis = 0; axis < Dim; ++axis) {
            const auto difference = static_cast<uint32_t>(sample.index[axis] - point.index[axis]);
            squared += difference * difference;
        }
        if (squared < sureBelow || squared >= possibleBelow) {
            return squared < sureBelow;
        }
        return quorvell::Conflicts(ToSample(point, coordinates), ToSample(sample, coordinates), minDistance);
    }

    // Files a sample near `box` in `near` with the corners it conflicts with:
    // the squared lattice distance to each corner from those to the box's
    // low and high ends along each axis, the conflict test only in the band
    // between the bounds.
    void AddTo(CornerSamples<Dim>& near, const LatticeBox<Dim>& box, const LatticePoint<Dim>& sample) const
    {
        uint32_t toEnd[Dim][2];
        uint32_t nearest = 0;
        for (int axis = 0; axis < Dim; ++axis) {
            const int32_t toLow = sample.index[axis] - box.low[axis];
            const int32_t toHigh = sample.index[axis] - box.high[axis];
            toEnd[axis][0] = static_cast<uint32_t>(toLow * toLow);
            toEnd[axis][1] = static_cast<uint32_t>(toHigh * toHigh);
            nearest += toLow < 0 ? toEnd[axis][0] : toHigh > 0 ? toEnd[axis][1] : 0;
        }
        if (nearest >= possibleBelow) {
            return;
        }
        uint32_t corners = 0;
        for (int corner = 0; corner < (1 << Dim); ++corner) {
            uint32_t squared = 0;
            for (int axis = 0; axis < Dim; ++axis) {
                squared += toEnd[axis][corner >> axis & 1];
            }
            const bool conflicts = squared < sureBelow ||
                                   (squared < possibleBelow && (*this)(sample, BoxCorner(box, corner)));
            corners |= static_cast<uint32_t>(conflicts) << corner;
        }
        near.Add(sample, corners, near.count);
    }

    // PairCovers of the samples filed by AddTo.
    bool PairCovers(const LatticeBox<Dim>& box, const CornerSamples<Dim>& near) const
    {
        return quorvell::PairCovers(box, near, [&](int32_t handle, const LatticePoint<Dim>& point) {
            return (*this)(near.points[handle], point);
        });
    }
};

// The view of the Maximal progression's room near one box (a RoomView,
// maximal_schedule.h) that an index gives out from Near: every sample
// within reach of the box, its lattice indices axis by axis (`axes[a][i]`),
// so that each question is one pass over a short array that the compiler
// can vectorise, in place of a walk through the index's cells. When the
// samples near the box did not fit (`axes[0]` is null), the index itself
// answers; the answers are the same.
//
// A squared lattice distance below `sureBelow` surely conflicts, one at or
// above `possibleBelow` surely does not (the index's bounds, which leave a
// margin for the roundings of the conflict test); in between, the conflict
// test on the samples' coordinates decides.
template <int Dim, typename Room>
struct NearbyList {
    const Room* room;
    const int32_t* axes[Dim];
    int32_t count;
    uint32_t sureBelow;
    uint32_t possibleBelow;
    float minDistance;
    const float* coordinates;

    bool Listed() const { return axes[0] != nullptr; }

    LatticeConflictTest<Dim> Test() const { return {sureBelow, possibleBelow, minDistance, coordinates}; }

    // Each question makes one pass that only finds whether some sample
    // surely answers yes and whether some lies in the band where the
    // conflict test must decide; the rare second pass asks it.
    bool Conflicts(const LatticePoint<Dim>& point) const
    {
        if (!Listed()) {
            return room->Conflicts(point);
        }
        // The least squared distance decides both (a minimum, not flags:
        // the compiler vectorises the one and not the other).
        uint32_t least = UINT32_MAX;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t squared = 0;
            for (int axis = 0; axis < Dim; ++axis) {
                // Differences of lattice indices, squared modulo 2^32:
                // exact, as each square is below 2^30.
                const auto difference = static_cast<uint32_t>(axes[axis][i] - point.index[axis]);
                squared += difference * difference;
            }
            least = std::min(least, squared);
        }
        if (least < sureBelow || least >= possibleBelow) {
            return least < sureBelow;
        }
        const auto candidate = ToSample(point, coordinates);
        for (int32_t i = 0; i < count; ++i) {
            if (quorvell::Conflicts(candidate, SampleAt(i), minDistance)) {
                return true;
            }
        }
        return false;
    }

    // One sample conflicts with every corner of the box: its farthest corner
    // decides where the lattice distance is sure.
    bool Covers(const LatticeBox<Dim>& box) const
    {
        if (!Listed()) {
            return room->Covers(box);
        }
        int32_t low[Dim];
        int32_t high[Dim];
        for (int axis = 0; axis < Dim; ++axis) {
            low[axis] = box.low[axis];
            high[axis] = box.high[axis];
        }
        uint32_t least = UINT32_MAX;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t squared = 0;
            for (int axis = 0; axis < Dim; ++axis) {
                // The farther of |a - low| and |a - high|: with low <= high,
                // a - low where a >= high, high - a where a <= low, and the
                // larger of the two between.
                const auto farther =
                    static_cast<uint32_t>(std::max(axes[axis][i] - low[axis], high[axis] - axes[axis][i]));
                squared += farther * farther;
            }
            least = std::min(least, squared);
        }
        if (least < sureBelow || least >= possibleBelow) {
            return least < sureBelow;
        }
        using Sample = decltype(ToSample(LatticePoint<Dim>{}, nullptr));
        Sample corners[1 << Dim];
        for (int corner = 0; corner < (1 << Dim); ++corner) {
            corners[corner] = ToSample(BoxCorner(box, corner), coordinates);
        }
        for (int32_t i = 0; i < count; ++i) {
            const Sample sample = SampleAt(i);
            bool all = true;
            for (int corner = 0; corner < (1 << Dim) && all; ++corner) {
                all = quorvell::Conflicts(corners[corner], sample, minDistance);
            }
            if (all) {
                return true;
            }
        }
        return false;
    }

    // One sample or two cover the box (PairCovers), from the samples that
    // conflict with some point of it.
    bool CoversByPair(const LatticeBox<Dim>& box) const
    {
        if (!Listed()) {
            return room->CoversByPair(box);
        }
        // One pass that the compiler vectorises: the corners each sample
        // surely conflicts with, and those it may.
        uint8_t sure[NEARBY_CAPACITY];
        uint8_t possible[NEARBY_CAPACITY];
        uint32_t anyPossible = 0;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t toEnd[Dim][2];
            for (int axis = 0; axis < Dim; ++axis) {
                const auto toLow = static_cast<uint32_t>(axes[axis][i] - int32_t{box.low[axis]});
                const auto toHigh = static_cast<uint32_t>(axes[axis][i] - int32_t{box.high[axis]});
                toEnd[axis][0] = toLow * toLow;
                toEnd[axis][1] = toHigh * toHigh;
            }
            uint32_t sureCorners = 0;
            uint32_t possibleCorners = 0;
            for (int corner = 0; corner < (1 << Dim); ++corner) {
                uint32_t squared = 0;
                for (int axis = 0; axis < Dim; ++axis) {
                    squared += toEnd[axis][corner >> axis & 1];
                }
                sureCorners |= static_cast<uint32_t>(squared < sureBelow) << corner;
                possibleCorners |= static_cast<uint32_t>(squared < possibleBelow) << corner;
            }
            sure[i] = static_cast<uint8_t>(sureCorners);
            possible[i] = static_cast<uint8_t>(possibleCorners);
            anyPossible |= possibleCorners;
        }
        // A corner that no sample may conflict with is room.
        if (anyPossible != CornerSamples<Dim>::ALL_CORNERS) {
            return false;
        }
        const LatticeConflictTest<Dim> test = Test();
        CornerSamples<Dim> near;
        for (int32_t i = 0; i < count; ++i) {
            if (possible[i] == 0) {
                continue;
            }
            LatticePoint<Dim> sample{};
            for (int axis = 0; axis < Dim; ++axis) {
                sample.index[axis] = axes[axis][i];
            }
            uint32_t corners = sure[i];
            for (uint32_t band = static_cast<uint32_t>(possible[i] & ~sure[i]); band != 0; band &= band - 1) {
                const int corner = std::countr_zero(band);
                corners |= static_cast<uint32_t>(test(sample, BoxCorner(box, corner))) << corner;
            }
            near.Add(sample, corners, near.count);
        }
        return test.PairCovers(box, near);
    }

private:
    auto SampleAt(int32_t i) const
    {
        LatticePoint<Dim> point{};
        for (int axis = 0; axis < Dim; ++axis) {
            point.index[axis] = axes[axis][i];
        }
        return ToSample(point, coordinates);
    }
};

}  // namespace quorvell
