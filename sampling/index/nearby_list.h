#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "sampling/conflict_test.h"
#include "sampling/lattice.h"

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
            LatticePoint<Dim> point{};
            for (int axis = 0; axis < Dim; ++axis) {
                point.index[axis] = (corner >> axis & 1) != 0 ? high[axis] : low[axis];
            }
            corners[corner] = ToSample(point, coordinates);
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
