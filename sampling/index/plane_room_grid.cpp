/*
 * Decides whether accepted samples rule out a lattice point or a box of the unit square, by
 * reading a window of grid cells and comparing whole squared distances before turning to the float
 * test. Reserve comes first, then Begin for each minimum distance, and only then questions and
 * Insert. Begin sets the distance, the bounds and the cell width in bits, then refills the chosen
 * grid from `samples`, which outlives the grid. The public methods pick the narrow or wide grid by
 * `narrowCells` and hand it on, the box questions to templates that serve both cell types.
 */
#include "sampling/index/plane_room_grid.h"

#include <algorithm>

#include "sampling/conflict_test.h"

namespace quorvell {
namespace {

// Gives `visit` the lattice point (x, y) of every sample in the cells that
// hold the lattice values xLow..xHigh, yLow..yHigh (within the lattice),
// row by row, until it returns true.
template <typename Cell, typename Visit>
bool AnyInWindow(const SpatialGrid<2, Cell>& grid, int32_t xLow, int32_t xHigh, int32_t yLow, int32_t yHigh,
                 const Visit& visit)
{
    // A cell packs the sample's x offset in its low `bits` bits and its y offset in the next
    // `bits`, both counted from the cell's low corner.
    constexpr int bits = FIELD_BITS<2, Cell>;
    constexpr uint32_t offsetMask = (uint32_t{1} << bits) - 1;
    const GridGeometry& geometry = grid.geometry;
    const int32_t width = geometry.cellWidth;
    const int32_t cellXLow = CellOf(geometry, xLow);
    const int32_t cellXHigh = CellOf(geometry, xHigh);
    const int32_t cellYLow = CellOf(geometry, yLow);
    const int32_t cellYHigh = CellOf(geometry, yHigh);
    const auto stride = static_cast<std::size_t>(geometry.cellsPerAxis);
    for (int32_t cellY = cellYLow; cellY <= cellYHigh; ++cellY) {
        const Cell* row = grid.cells.get() + static_cast<std::size_t>(cellY) * stride;
        for (int32_t cellX = cellXLow; cellX <= cellXHigh; ++cellX) {
            const Cell cell = row[cellX];
            // The empty marker must be skipped before unpacking, since its bits would otherwise be
            // read as the offsets of a sample that does not exist.
            if (cell == SpatialGrid<2, Cell>::EMPTY) {
                continue;
            }
            // With cells 100 steps wide, an x offset of 7 in cell 3 gives x = 3 * 100 + 7 = 307.
            const int32_t x = cellX * width + static_cast<int32_t>(cell & offsetMask);
            const int32_t y = cellY * width + static_cast<int32_t>((cell >> bits) & offsetMask);
            if (visit(x, y)) {
                return true;
            }
        }
    }
    return false;
}

// Looks for one sample that conflicts with all four corners. The points within a given distance of
// a sample form a disc, which is convex, so a disc that holds the corners holds the whole box.
template <typename Cell>
bool CoversInGrid(const PlaneRoomGrid& room, const SpatialGrid<2, Cell>& grid, const LatticeBox<2>& box)
{
    // A sample that conflicts with every corner lies within `reach` of the
    // low and of the high corner along each axis.
    const int32_t reach = grid.geometry.reach;
    int32_t low[2];
    int32_t high[2];
    for (int axis = 0; axis < 2; ++axis) {
        // For a box from 100 to 140 and a reach of 50 the window is 90..150. For a box from 100 to
        // 220 it would be 170..150: the box is wider than twice the reach, so no sample can serve
        // both ends.
        low[axis] = std::max(box.high[axis] - reach, 0);
        high[axis] = std::min(box.low[axis] + reach, LATTICE_MAX);
        if (low[axis] > high[axis]) {
            return false;
        }
    }
    Point2 corners[4];
    bool cornersMade = false;
    return AnyInWindow(grid, low[0], high[0], low[1], high[1], [&](int32_t x, int32_t y) {
        // Taking the larger distance on each axis separately gives the farthest corner, because
        // the corners pair either x with either y. If that corner surely conflicts, so do the
        // others; if it surely does not, this sample fails and the scan goes on to the next.
        const int32_t dx = std::max(std::abs(x - box.low[0]), std::abs(x - box.high[0]));
        const int32_t dy = std::max(std::abs(y - box.low[1]), std::abs(y - box.high[1]));
        const auto squared = static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy);
        if (squared < room.sureBelow) {
            return true;
        }
        if (squared >= room.possibleBelow) {
            return false;
        }
        // The corners are converted at most once per question, and only if some sample falls
        // between the two bounds.
        if (!cornersMade) {
            for (int corner = 0; corner < 4; ++corner) {
                // Bit 0 of `corner` picks the high x and bit 1 the high y, so corner 2 is (low x,
                // high y).
                corners[corner] = ToSample(LatticePoint<2>{{(corner & 1) != 0 ? box.high[0] : box.low[0],
                                                            (corner & 2) != 0 ? box.high[1] : box.low[1]}},
                                           room.coordinates);
            }
            cornersMade = true;
        }
        const Point2 sample = ToSample(LatticePoint<2>{{x, y}}, room.coordinates);
        for (const Point2& corner : corners) {
            if (!quorvell::Conflicts(corner, sample, room.minDistance)) {
                return false;
            }
        }
        return true;
    });
}

// Every sample that conflicts with some corner lies within `reach` of the
// box along each axis.
template <typename Cell>
bool CoversByPairInGrid(const PlaneRoomGrid& room, const SpatialGrid<2, Cell>& grid, const LatticeBox<2>& box)
{
    const int32_t reach = grid.geometry.reach;
    const LatticeConflictTest<2> test{room.sureBelow, room.possibleBelow, room.minDistance, room.coordinates};
    CornerSamples<2> near;
    AnyInWindow(grid, std::max(box.low[0] - reach, 0), std::min(box.high[0] + reach, LATTICE_MAX),
                std::max(box.low[1] - reach, 0), std::min(box.high[1] + reach, LATTICE_MAX),
                [&](int32_t x, int32_t y) {
                    test.AddTo(near, box, LatticePoint<2>{{x, y}});
                    // Returning false keeps the scan going through the whole window, as a pair can
                    // be sought only once its candidates are gathered.
                    return false;
                });
    return test.PairCovers(box, near);
}

template <typename Cell>
NearbyList<2, PlaneRoomGrid> NearInGrid(const PlaneRoomGrid& room, const SpatialGrid<2, Cell>& grid,
                                        const LatticeBox<2>& box)
{
    NearbyList<2, PlaneRoomGrid> near{&room, {}, 0, room.sureBelow, room.possibleBelow, room.minDistance,
                                      room.coordinates};
    constexpr int bits = FIELD_BITS<2, Cell>;
    constexpr uint32_t offsetMask = (uint32_t{1} << bits) - 1;
    const GridGeometry& geometry = grid.geometry;
    const int32_t reach = geometry.reach;
    const int32_t width = geometry.cellWidth;
    const int32_t cellXLow = CellOf(geometry, std::max(box.low[0] - reach, 0));
    const int32_t cellXHigh = CellOf(geometry, std::min(box.high[0] + reach, LATTICE_MAX));
    const int32_t cellYLow = CellOf(geometry, std::max(box.low[1] - reach, 0));
    const int32_t cellYHigh = CellOf(geometry, std::min(box.high[1] + reach, LATTICE_MAX));
    // Every cell of the window is written to the list and counted only when
    // it holds a sample within reach of the box, without a branch on it: a
    // coin toss for every cell. The list must have room for a whole row.
    if (static_cast<int64_t>(cellXHigh - cellXLow + 1) * (cellYHigh - cellYLow + 1) > NEARBY_CAPACITY) {
        // Each cell writes one entry before `count` moves, so a window of exactly NEARBY_CAPACITY
        // cells still fits. A larger one leaves here with no axes set and a count of 0.
        return near;
    }
    int32_t* xs = room.nearby.get();
    // Both axes share the one buffer, x in its first half and y in its second. Near is const yet
    // overwrites it, so a list must not be used after the next call.
    int32_t* ys = xs + NEARBY_CAPACITY;
    const auto stride = static_cast<std::size_t>(geometry.cellsPerAxis);
    const int32_t low[2] = {box.low[0], box.low[1]};
    const int32_t high[2] = {box.high[0], box.high[1]};
    int32_t count = 0;
    for (int32_t cellY = cellYLow; cellY <= cellYHigh; ++cellY) {
        const Cell* row = grid.cells.get() + static_cast<std::size_t>(cellY) * stride;
        for (int32_t cellX = cellXLow; cellX <= cellXHigh; ++cellX) {
            const Cell cell = row[cellX];
            const int32_t x = cellX * width + static_cast<int32_t>(cell & offsetMask);
            const int32_t y = cellY * width + static_cast<int32_t>((cell >> bits) & offsetMask);
            // The squared lattice distance to the nearest point of the box.
            // An empty cell's offsets may put (x, y) past the lattice, up to
            // 2^16: its square is formed modulo 2^32, and never counted.
            const auto dx = static_cast<uint32_t>(std::max({low[0] - x, x - high[0], 0}));
            // For y from 200 to 220, a sample at 190 gives 10, one at 210 gives 0 and one at 225
            // gives 5.
            const auto dy = static_cast<uint32_t>(std::max({low[1] - y, y - high[1], 0}));
            const uint32_t squared = dx * dx + dy * dy;
            xs[count] = x;
            ys[count] = y;
            // When the sum adds 0, the next cell overwrites the entry just written.
            count += static_cast<int32_t>(cell != SpatialGrid<2, Cell>::EMPTY && squared < room.possibleBelow);
        }
    }
    near.axes[0] = xs;
    near.axes[1] = ys;
    near.count = count;
    return near;
}

// A bound on whole squared lattice distances as NearbyList compares: below
// bound + 1, clamped to 32 bits.
uint32_t BoundBelow(int64_t bound)
{
    // A bound of 2500 becomes 2501, so 2500 itself still passes the strict comparison. A bound of
    // -1 becomes 0, which no unsigned distance is below.
    return static_cast<uint32_t>(std::clamp<int64_t>(bound + 1, 0, 4294967295));
}

}  // namespace

bool PlaneRoomGrid::Reserve(std::size_t count)
{
    samples = AllocateArray<uint32_t>(count);
    nearby = AllocateArray<int32_t>(2 * std::size_t{NEARBY_CAPACITY});
    capacity = count;
    // Earlier samples are forgotten here, but the grids are left alone until Begin resets one.
    size = 0;
    return samples && nearby;
}

bool PlaneRoomGrid::Begin(float distance)
{
    minDistance = distance;
    const GridGeometry geometry = ComputeGridGeometry(2, distance);
    sureBelow = BoundBelow(geometry.surelyConflicting);
    possibleBelow = BoundBelow(geometry.possiblyConflicting);
    narrowCells = CellFits<2, uint16_t>(geometry);
    // Only one grid is kept: the other's memory goes.
    if (narrowCells) {
        // The unused grid is released before the other is reset, so the two are not held together
        // when the cell type changes.
        wide.cells.reset();
        if (!ResetSpatialGrid(narrow, geometry)) {
            return false;
        }
    } else {
        narrow.cells.reset();
        if (!ResetSpatialGrid(wide, geometry)) {
            return false;
        }
    }
    // Replays the samples in order of acceptance, with offsets worked out for the new cell width.
    for (int32_t i = 0; i < size; ++i) {
        const uint32_t packed = samples[static_cast<std::size_t>(i)];
        const LatticePoint<2> point{{static_cast<int32_t>(packed & 0xFFFFu), static_cast<int32_t>(packed >> 16)}};
        if (narrowCells) {
            InsertIntoSpatialGrid(narrow, point);
        } else {
            InsertIntoSpatialGrid(wide, point);
        }
    }
    return true;
}

bool PlaneRoomGrid::Conflicts(const LatticePoint<2>& point) const
{
    return narrowCells ? ConflictsInSpatialGrid(narrow, point) : ConflictsInSpatialGrid(wide, point);
}

bool PlaneRoomGrid::Covers(const LatticeBox<2>& box) const
{
    return narrowCells ? CoversInGrid(*this, narrow, box) : CoversInGrid(*this, wide, box);
}

bool PlaneRoomGrid::CoversByPair(const LatticeBox<2>& box) const
{
    return narrowCells ? CoversByPairInGrid(*this, narrow, box) : CoversByPairInGrid(*this, wide, box);
}

// The caller must already know that the point conflicts with no accepted sample: a cell has room
// for one, and nothing here checks. A full array returns false and changes nothing.
bool PlaneRoomGrid::Insert(const LatticePoint<2>& point)
{
    if (static_cast<std::size_t>(size) >= capacity) {
        return false;
    }
    // The point (5, 2) is stored as 5 + 2 * 65536 = 131077, which Begin splits again with the mask
    // and the shift. Without this record the sample would vanish at the next level.
    samples[static_cast<std::size_t>(size)] =
        static_cast<uint32_t>(point.index[0]) | static_cast<uint32_t>(point.index[1]) << 16;
    ++size;
    if (narrowCells) {
        InsertIntoSpatialGrid(narrow, point);
    } else {
        InsertIntoSpatialGrid(wide, point);
    }
    return true;
}

NearbyList<2, PlaneRoomGrid> PlaneRoomGrid::Near(const LatticeBox<2>& box) const
{
    return narrowCells ? NearInGrid(*this, narrow, box) : NearInGrid(*this, wide, box);
}

}  // namespace quorvell
