#pragma once

// The Maximal progression: each minimum distance is filled until no lattice
// point is left free, and only then shrinks, by a gentle factor.
//
// A level (one minimum distance d) keeps a list of lattice boxes where there
// may still be room. It starts from a grid of boxes whose diagonal is at most
// d, keeping those that no accepted sample covers. Then rounds, until the list
// is empty:
// - throws: as many as the list holds; each picks a box of the list at
//   random and a lattice point in it at random (DrawInBox); a free point is
//   accepted, and its box, which it now covers, leaves the list;
// - refinement: every box left is cut in half along each axis that is
//   longer than one lattice point (2^Dim children), and the children that no
//   accepted sample covers make the next list. A box of one lattice point is
//   not cut: it stays exactly while that point is free.
// A box is covered when one accepted sample conflicts with each of its
// corners (Covers): the disc around a sample is convex, so it then holds the
// whole box; or, where the shape's distance is Euclidean in lattice steps,
// when the discs of two samples together hold it (CoversByPair, tested on
// the box's edges: pair_cover.h), which lets go the boxes along the seams
// between two discs, leaving those near the holes between three. The boxes
// shrink to single lattice points, so a level ends when no lattice point
// conflicts with none of the samples: the set is maximal on the lattice
// before the distance shrinks.
//
// Every shape runs this one schedule through its lattice view
// (shape_lattice.h): the boxes are of its lattice, those that lie outside the
// shape are dropped (Meets), a candidate outside it is a throw that finds no
// room (Contains), and its samples, distance and convexity are its own.
//
// The acceptances of a level fall at random places all over the domain, so
// every prefix, not only the last of each level, is evenly spread.
//
// Every decision is made by integer arithmetic on draws and lattice indices
// and by the conflict test itself, so the list for a seed is the same on every
// build. The schedule is written once, here, and run over the ways of asking
// about the accepted samples (a RoomQuery): a linear scan of all of them (the
// reference, linear_scan_sampler.cpp), the grid of one sample a cell of the
// square (index/plane_room_grid.h), the neighbour grid of the line and the
// cube (index/neighbour_grid.h) and the cell table of the other shapes
// (index/shape_cell_table.h; all three in maximal_sampler.cpp). The indexes
// answer the questions about the parts of a box from the samples near it,
// gathered once into a short array (Near: index/nearby_list.h).

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <utility>

#include "common/array_memory.h"
#include "quorvell/quorvell.h"
#include "sampling/index/prefetch.h"
#include "sampling/lattice.h"
#include "sampling/random_source.h"
#include "sampling/sampler.h"

namespace quorvell {

// The constants of the schedule, in one, two and three dimensions (see the
// README for the figures behind them). Lowest rho below: over the prefixes
// n >= 16 of 10^5 points, 10 seeds 7919 k, at the worst seed.
struct MaximalSchedule {
    // Between two levels: a level filled to the end has a rho of about 0.75
    // in 2-D and 0.80 in 3-D, and the first sample after a shrink drops rho
    // by the factor; each point is looked at again on about 1 / (1 - s^2)
    // levels in 2-D, 1 / (1 - s^3) in 3-D, which is the time. 2-D: 0.965
    // (0.7253, and 0.7234 over 10^6 points; 0.96 gave 0.7220, but 0.7190
    // over 10^6 points). 3-D: 0.91 (0.7254; 0.9 gave 0.7180).
    double shrinkFactor[3] = {0.93, 0.965, 0.91};
    // Throws of a round for each box of its list. In 2-D, with the shrink
    // of 0.97 and boxes let go at 0.125: 0.7197 with one throw, 0.7208 with
    // two.
    int32_t throwsPerBox[3] = {1, 2, 1};
    // Boxes at most this many minimum distances wide are let go once each
    // of their corners conflicts with some sample (see IsSpent): the smaller,
    // the fuller a level. With the shrink above, 2-D: 0.03125 (0.0625 gave
    // 0.7188). 3-D: 0.0625 (with the shrink of 0.92 and one sample a cover:
    // 0.7325, against 0.7265 with 0.125).
    double fineSide[3] = {0.125, 0.03125, 0.0625};
    // Whether two samples together may cover a box (where the lattice view
    // allows it). On the line it cost time (0.85 against 0.79 us a point at
    // 10^4) and lowered the lowest rho (0.4970 against 0.4998).
    bool pairsCover[3] = {false, true, true};
};

inline constexpr MaximalSchedule MAXIMAL_SCHEDULE = {};

// What the schedule asks about the samples accepted so far (a RoomView):
// - Conflicts(p): whether an accepted sample conflicts with lattice point p,
//   exactly as the conflict test decides;
// - Covers(box): whether one accepted sample conflicts with every corner of
//   the box;
// - CoversByPair(box): whether one sample or two cover the box, as PairCovers
//   decides from the samples that conflict with some of its corners
//   (pair_cover.h; asked only where the lattice view's PAIRS_COVER holds).
template <typename View, int Dim>
concept RoomView = requires(const View& view, const LatticePoint<Dim>& point, const LatticeBox<Dim>& box) {
    { view.Conflicts(point) } -> std::same_as<bool>;
    { view.Covers(box) } -> std::same_as<bool>;
    { view.CoversByPair(box) } -> std::same_as<bool>;
};

// A RoomQuery answers those questions and keeps the samples:
// - Begin(d): a level of minimum distance d begins (false: out of memory);
// - Insert(p): p was accepted and is the last sample of the list (false: out
//   of memory);
// - Near(box): a RoomView that answers, as the query itself would, about the
//   points and boxes inside `box`, until the next Insert or Near (the
//   refinement asks several questions about the parts of one box).
template <typename Room, int Dim>
concept RoomQuery = RoomView<Room, Dim> &&
                    requires(Room room, const Room& constRoom, const LatticePoint<Dim>& point,
                             const LatticeBox<Dim>& box, float minDistance) {
                        { room.Begin(minDistance) } -> std::same_as<bool>;
                        { room.Insert(point) } -> std::same_as<bool>;
                        { constRoom.Near(box) } -> RoomView<Dim>;
                    };

// A list of boxes that grows as needed and reports a failed allocation.
template <typename T>
struct GrowingList {
    MemoryArray<T> items;
    std::size_t size = 0;
    std::size_t capacity = 0;

    bool Push(const T& item)
    {
        if (size == capacity) {
            const std::size_t grown = capacity < 1024 ? 1024 : capacity * 2;
            MemoryArray<T> larger = AllocateArray<T>(grown);
            if (!larger) {
                return false;
            }
            if (size != 0) {
                std::memcpy(larger.get(), items.get(), size * sizeof(T));
            }
            items = std::move(larger);
            capacity = grown;
        }
        items[size++] = item;
        return true;
    }
};

// The lattice points of a box side along each axis, in the first grid of a
// level: the diagonal of a box, at most (side - 1) / StepsPerUnit along each
// of its FLAT_AXES axes, is at most the minimum distance, so a sample
// accepted in it covers it. An axis without length (a face of the sphere)
// has boxes of one value.
template <typename Lattice>
void FirstBoxSides(const Lattice& lattice, float minDistance, int32_t (&side)[Lattice::AXES])
{
    for (int axis = 0; axis < Lattice::AXES; ++axis) {
        const double stepsPerUnit = lattice.StepsPerUnit(axis);
        if (stepsPerUnit == 0.0) {
            side[axis] = 1;
            continue;
        }
        const double steps =
            static_cast<double>(minDistance) * stepsPerUnit / std::sqrt(static_cast<double>(Lattice::FLAT_AXES));
        side[axis] = steps >= lattice.Size(axis) ? lattice.Size(axis) : static_cast<int32_t>(steps) + 1;
    }
}

// The lattice steps along each axis of a box at most `fineSide` minimum
// distances wide (see IsSpent).
template <typename Lattice>
void FineSteps(const Lattice& lattice, float minDistance, double fineSide, int32_t (&steps)[Lattice::AXES])
{
    for (int axis = 0; axis < Lattice::AXES; ++axis) {
        steps[axis] = static_cast<int32_t>(static_cast<double>(minDistance) * lattice.StepsPerUnit(axis) * fineSide);
    }
}

// Whether one accepted sample conflicts with every corner of the box and so,
// where the lattice says the corners decide, with all of it; or, where the
// lattice allows it, two samples together cover it.
template <typename Lattice, typename Room>
bool IsCovered(const Lattice& lattice, const Room& room, const LatticeBox<Lattice::AXES>& box, float minDistance,
               bool pairsCover)
{
    if (!lattice.CornersDecide(box, minDistance)) {
        return false;
    }
    if (room.Covers(box)) {
        return true;
    }
    if constexpr (Lattice::PAIRS_COVER) {
        return pairsCover && room.CoversByPair(box);
    }
    return false;
}

// The remainder of a 64-bit value by a divisor fixed for many values, without
// a division per value (a 64-bit division takes tens of cycles, and the
// throws divide once or twice each). With M = floor((2^128 - 1) / d) + 1
// (modulo 2^128), the remainder of a is the high 64 bits of the 192-bit
// product of (M * a modulo 2^128) by d: M * a modulo 2^128 is the fractional
// part of a / d in 128 fixed-point bits, rounded up by less than a * 2^-128
// < 2^-64 (Lemire, Kaser and Kurz, "Faster remainder by direct computation",
// 2019: 128 fraction bits suffice for every 64-bit a and d), and that times d
// has the remainder as its whole part. d = 1 makes M zero, and the remainder
// zero. Only integer operations: the same remainder as `%` on every build;
// where 128-bit integers are missing, `%` itself.
struct Remainder {
    uint64_t divisor = 0;
#ifdef __SIZEOF_INT128__
    __extension__ using Wide = unsigned __int128;
    Wide multiplier = 0;
#endif

    explicit Remainder(uint64_t d = 1) : divisor(d)
    {
#ifdef __SIZEOF_INT128__
        multiplier = ~Wide{0} / d + 1;
#endif
    }

    uint64_t Of(uint64_t value) const
    {
#ifdef __SIZEOF_INT128__
        const Wide fraction = multiplier * value;
        const Wide low = (fraction & ~uint64_t{0}) * divisor;
        const Wide high = (fraction >> 64) * divisor;
        return static_cast<uint64_t>((high + (low >> 64)) >> 64);
#else
        return value % divisor;
#endif
    }
};

// The draws of one pick: 30 bits, 60 above 2^15 (`count` of them).
inline uint64_t PickDraws(RandomSource& random, std::size_t count)
{
    uint64_t value = static_cast<uint64_t>(random.Next()) << 15 | static_cast<uint64_t>(random.Next());
    if (count > (std::size_t{1} << 15)) {
        value = value << 30 | static_cast<uint64_t>(random.Next()) << 15 | static_cast<uint64_t>(random.Next());
    }
    return value;
}

// One of `count` (at least 1) at random: 30 bits of draws, 60 above 2^15,
// taken modulo the count.
inline std::size_t PickIndex(RandomSource& random, std::size_t count)
{
    return static_cast<std::size_t>(PickDraws(random, count) % count);
}

// PickIndex for a count whose Remainder is at hand.
inline std::size_t PickIndex(RandomSource& random, const Remainder& count)
{
    return static_cast<std::size_t>(count.Of(PickDraws(random, count.divisor)));
}

// A lattice point of the box at random, axis by axis in the order x, y, z:
// 30 bits of draws scaled onto each side longer than one point.
template <int Dim>
LatticePoint<Dim> DrawInBox(RandomSource& random, const LatticeBox<Dim>& box)
{
    LatticePoint<Dim> point{};
    for (int axis = 0; axis < Dim; ++axis) {
        const uint64_t width = uint64_t{box.high[axis]} - box.low[axis] + 1;
        if (width == 1) {
            point.index[axis] = box.low[axis];
            continue;
        }
        const uint64_t value = static_cast<uint64_t>(random.Next()) << 15 | static_cast<uint64_t>(random.Next());
        point.index[axis] = static_cast<int32_t>(box.low[axis] + (value * width >> 30));
    }
    return point;
}

// A throw's pick from a state of the random source (before the pick) for a
// list of a size: the one PickIndex makes, and the state after it.
struct PickAhead {
    uint32_t from = 0;
    uint32_t to = 0;
    std::size_t size = 0;  // 0: none (a list is never empty when picked from)
    std::size_t pick = 0;

    static PickAhead From(uint32_t state, const Remainder& size)
    {
        RandomSource random;
        random.state = state;
        PickAhead ahead{state, 0, size.divisor, PickIndex(random, size)};
        ahead.to = random.state;
        return ahead;
    }
};

// The boxes of the next two throws, fetched from memory ahead of their
// throws: the list is read at random and soon outgrows the caches. As soon
// as a throw has drawn its candidate, the random source holds the state that
// the next throw picks from, so its pick is known exactly (unless the throw
// takes its box and shortens the list); the pick after that is guessed, on
// the guess that the next box draws along the same axes as this one, and
// fetched too. A throw uses a pick worked out ahead only when the source is
// in the state it was worked out from and the list has the size it was
// worked out for, so the picks are PickIndex's.
struct NextPicks {
    PickAhead next;
    PickAhead afterNext;
    Remainder size;  // of the list's size when last fetched for

    std::size_t Pick(RandomSource& random, std::size_t count)
    {
        if (random.state == next.from && count == next.size) {
            random.state = next.to;
            return next.pick;
        }
        // The remainder's multiplier costs two divisions: it is made for the
        // long lists only, in Fetch, and used while the list keeps its size.
        return size.divisor == count ? PickIndex(random, size) : PickIndex(random, count);
    }

    // After a throw has drawn its candidate in `box`.
    template <int Dim>
    void Fetch(const RandomSource& random, const GrowingList<LatticeBox<Dim>>& boxes, const LatticeBox<Dim>& box)
    {
        // A list that stays in the caches gains nothing.
        if (boxes.size * sizeof(LatticeBox<Dim>) < (std::size_t{1} << 16)) {
            return;
        }
        if (size.divisor != boxes.size) {
            size = Remainder(boxes.size);
        }
        if (random.state == afterNext.from && boxes.size == afterNext.size) {
            next = afterNext;
        } else {
            next = PickAhead::From(random.state, size);
            PrefetchLine(&boxes.items[next.pick]);
        }
        RandomSource guess;
        guess.state = next.to;
        for (int axis = 0; axis < Dim; ++axis) {
            if (box.low[axis] != box.high[axis]) {
                guess.Next();
                guess.Next();
            }
        }
        afterNext = PickAhead::From(guess.state, size);
        PrefetchLine(&boxes.items[afterNext.pick]);
    }
};

// Adds to `list` the boxes of the first grid of a level that meet the shape
// and that no one sample covers, in order (x fastest). Two samples are not
// asked about here: among the many boxes of the grid that one does not cover,
// few are covered by two, and asking took more time than it saved (2-D,
// 10^5 points: 10.5 against 10.1 us a point; the refinement asks them).
template <typename Lattice, typename Room>
bool ListFirstBoxes(const Lattice& lattice, const Room& room, float minDistance,
                    GrowingList<LatticeBox<Lattice::AXES>>& list)
{
    constexpr int Dim = Lattice::AXES;
    int32_t side[Dim];
    FirstBoxSides(lattice, minDistance, side);
    int32_t start[Dim] = {};
    while (true) {
        LatticeBox<Dim> box{};
        for (int axis = 0; axis < Dim; ++axis) {
            box.low[axis] = static_cast<uint16_t>(start[axis]);
            box.high[axis] = static_cast<uint16_t>(std::min(start[axis] + side[axis], lattice.Size(axis)) - 1);
        }
        if (lattice.Meets(box) && !IsCovered(lattice, room, box, minDistance, false) && !list.Push(box)) {
            return false;
        }
        int axis = 0;
        for (; axis < Dim; ++axis) {
            start[axis] += side[axis];
            if (start[axis] < lattice.Size(axis)) {
                break;
            }
            start[axis] = 0;
        }
        if (axis == Dim) {
            return true;
        }
    }
}

// Whether a box is let go: it lies outside the shape (Meets), one sample or
// two cover it (IsCovered), or it is at most `fineSteps` lattice steps wide
// along every axis and each of its corners lies outside the shape or
// conflicts with some sample. The second rule ends the boxes near the holes
// between three discs or more (and, where two do not cover a box, along the
// seams between two discs), which would otherwise be halved down to single
// lattice points. It may let go a pocket of room that lies inside a fine box
// and holds none of its corners; such pockets are far narrower than the
// minimum distance.
template <typename Lattice, typename Room>
bool IsSpent(const Lattice& lattice, const Room& room, const LatticeBox<Lattice::AXES>& box, float minDistance,
             const int32_t (&fineSteps)[Lattice::AXES], bool pairsCover)
{
    constexpr int Dim = Lattice::AXES;
    if (!lattice.Meets(box) || IsCovered(lattice, room, box, minDistance, pairsCover)) {
        return true;
    }
    for (int axis = 0; axis < Dim; ++axis) {
        if (box.high[axis] - box.low[axis] > fineSteps[axis]) {
            return false;
        }
    }
    for (int corner = 0; corner < (1 << Dim); ++corner) {
        const LatticePoint<Dim> point = BoxCorner(box, corner);
        if (lattice.Contains(point) && !room.Conflicts(point)) {
            return false;
        }
    }
    return true;
}

// Gives `visit` the halves of `box` (the box itself when it is one lattice
// point), in order (x fastest, low half first), until it returns false;
// false then. Inlined into its callers: the refinement asks it of every box
// left, and as a call of its own it took 2% more instructions.
template <int Dim, typename Visit>
[[gnu::always_inline]] inline bool EachHalf(const LatticeBox<Dim>& box, const Visit& visit)
{
    uint16_t bounds[Dim][3];  // low, the last of the low half, high
    int parts[Dim];
    for (int axis = 0; axis < Dim; ++axis) {
        const int32_t low = box.low[axis];
        const int32_t high = box.high[axis];
        bounds[axis][0] = box.low[axis];
        bounds[axis][1] = static_cast<uint16_t>((low + high) / 2);
        bounds[axis][2] = box.high[axis];
        parts[axis] = low < high ? 2 : 1;
    }
    int part[Dim] = {};
    while (true) {
        LatticeBox<Dim> half{};
        for (int axis = 0; axis < Dim; ++axis) {
            if (parts[axis] == 1) {
                half.low[axis] = bounds[axis][0];
                half.high[axis] = bounds[axis][2];
            } else if (part[axis] == 0) {
                half.low[axis] = bounds[axis][0];
                half.high[axis] = bounds[axis][1];
            } else {
                half.low[axis] = static_cast<uint16_t>(bounds[axis][1] + 1);
                half.high[axis] = bounds[axis][2];
            }
        }
        if (!visit(half)) {
            return false;
        }
        int axis = 0;
        for (; axis < Dim; ++axis) {
            if (++part[axis] < parts[axis]) {
                break;
            }
            part[axis] = 0;
        }
        if (axis == Dim) {
            return true;
        }
    }
}

// Adds to `list` the halves of `box` (the box itself when it is one lattice
// point) that are not spent, in order (x fastest, low half first).
template <typename Lattice, typename Room>
bool ListUncoveredHalves(const Lattice& lattice, const Room& room, const LatticeBox<Lattice::AXES>& box,
                         float minDistance, const int32_t (&fineSteps)[Lattice::AXES], bool pairsCover,
                         GrowingList<LatticeBox<Lattice::AXES>>& list)
{
    return EachHalf(box, [&](const LatticeBox<Lattice::AXES>& half) {
        return IsSpent(lattice, room, half, minDistance, fineSteps, pairsCover) || list.Push(half);
    });
}

// Whether the halves of `box` are all spent because a sample accepted in
// this round (at or after `since`), as the room finds, is surely within the
// minimum distance of every corner of the box: along each axis the farther
// end of a half is no farther from it than the farther end of the box, so it
// surely conflicts with every corner of each half too, and Covers answers yes
// for each (from its sure bound, before any conflict test), which spends
// every half whose corners decide. Only the round's own samples are looked
// at, far fewer than those near the box: one accepted before the round that
// covered a box of the list would have kept it off the list. When none is
// found the halves are asked about as ever, so the list is the same.
template <typename Lattice, typename Room>
bool AllHalvesSpentBySince(const Lattice& lattice, const Room& room, const LatticeBox<Lattice::AXES>& box,
                           float minDistance, int32_t since)
{
    constexpr int Dim = Lattice::AXES;
    if (!room.SurelyCoveredSince(box, since)) {
        return false;
    }
    return EachHalf(box, [&](const LatticeBox<Dim>& half) { return lattice.CornersDecide(half, minDistance); });
}

// Fills `out` in order with the Maximal progression of the shape that
// `lattice` views (shape_lattice.h) from the random source's current state,
// asking `room` (which must start empty) about the samples. `acceptedAt` is
// empty or as long as `out`; `progress` may be null. Returns Ok, OutOfMemory
// or Stopped, as GenerateSamples does.
template <typename Lattice, typename Room>
Status GenerateMaximalProgression(const Lattice& lattice, RandomSource& random,
                                  std::span<typename Lattice::Sample> out, std::span<float> acceptedAt,
                                  const std::function<bool(std::size_t)>* progress, Room& room,
                                  const MaximalSchedule& schedule = MAXIMAL_SCHEDULE)
{
    constexpr int Dim = Lattice::AXES;
    static_assert(RoomQuery<Room, Dim>);
    GrowingList<LatticeBox<Dim>> boxes;
    GrowingList<LatticeBox<Dim>> halves;
    NextPicks ahead;
    float minDistance = lattice.StartDistance();
    std::size_t size = 0;
    while (size < out.size()) {
        if (!room.Begin(minDistance)) {
            return Status::OutOfMemory;
        }
        boxes.size = 0;
        if (!ListFirstBoxes(lattice, room, minDistance, boxes)) {
            return Status::OutOfMemory;
        }
        int32_t fineSteps[Dim];
        FineSteps(lattice, minDistance, schedule.fineSide[Lattice::SPREAD - 1], fineSteps);
        while (boxes.size != 0) {
            const auto roundStart = static_cast<int32_t>(size);
            for (std::size_t throws = boxes.size * static_cast<std::size_t>(schedule.throwsPerBox[Lattice::SPREAD - 1]);
                 throws != 0 && boxes.size != 0; --throws) {
                const std::size_t pick = ahead.Pick(random, boxes.size);
                const LatticeBox<Dim> box = boxes.items[pick];
                const LatticePoint<Dim> candidate = DrawInBox(random, box);
                ahead.Fetch(random, boxes, box);
                if (!lattice.Contains(candidate) || room.Conflicts(candidate)) {
                    continue;
                }
                out[size] = lattice.At(candidate);
                if (!acceptedAt.empty()) {
                    acceptedAt[size] = minDistance;
                }
                if (!room.Insert(candidate)) {
                    return Status::OutOfMemory;
                }
                ++size;
                if (size == out.size()) {
                    return Status::Ok;
                }
                if (progress != nullptr && size % PROGRESS_INTERVAL == 0 && !(*progress)(size)) {
                    return Status::Stopped;
                }
                boxes.items[pick] = boxes.items[boxes.size - 1];
                --boxes.size;
            }
            halves.size = 0;
            for (std::size_t i = 0; i < boxes.size; ++i) {
                if constexpr (requires { room.SurelyCoveredSince(boxes.items[i], roundStart); }) {
                    if (AllHalvesSpentBySince(lattice, room, boxes.items[i], minDistance, roundStart)) {
                        continue;
                    }
                }
                if (!ListUncoveredHalves(lattice, room.Near(boxes.items[i]), boxes.items[i], minDistance, fineSteps,
                                         schedule.pairsCover[Lattice::SPREAD - 1], halves)) {
                    return Status::OutOfMemory;
                }
            }
            std::swap(boxes, halves);
        }
        minDistance = static_cast<float>(static_cast<double>(minDistance) * schedule.shrinkFactor[Lattice::SPREAD - 1]);
    }
    return Status::Ok;
}

}  // namespace quorvell
