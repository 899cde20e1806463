#include "sampling/index/shape_grid.h"

#include <cstring>

#include "sampling/shape.h"

namespace quorvell {
namespace {

// A grid whose buckets take more memory than this is prefetched.
constexpr std::size_t PREFETCH_ABOVE_BYTES = std::size_t{1} << 20;

// The most buckets a grid keeps for each sample of the run (beyond a few
// thousand in all): as the minimum distance nears the lattice's spacing, at
// counts near the shape's limit, buckets twice its width would outnumber the
// samples by far. Wider buckets only hold more samples each.
constexpr double BUCKETS_PER_SAMPLE = 4.0;
constexpr double FEWEST_BUCKETS = 4096.0;

// Float unit vectors have squared lengths within a few parts in 10^7 of 1: a
// surface grid keeps the buckets that positions of squared length 1 +- this
// can fall in. (A position's bucket along x and y is found by the same
// product that bounds the column here, within 10^-6 of a bucket's width, the
// slack given to the column's square; along z the bucket grows with z.)
constexpr double SURFACE_MARGIN = 1e-5;

// A surface grid's buckets are this many minimum distances wide, wider than
// the two that a flat grid's need: the sphere passes through a bucket on a
// slant, and buckets two distances wide held 1.2 samples each late in a run
// of 10^6 points (53 MB of buckets, most of a line each left empty). At 2.5
// the sphere's and the hemisphere's runs of 10^6 points took 0.92 and 0.95
// of the time (medians of 8 runs taken in turn; 2.25: 0.95 and 0.94, 2.75:
// 0.94 and 0.96).
constexpr double SURFACE_BUCKET_DISTANCES = 2.5;

// The bucket of a position along an axis, clamped to the grid.
template <typename Rules>
int32_t BucketOf(const ShapeGrid<Rules>& grid, int axis, double position)
{
    const double at = std::floor((position - grid.low[axis]) * grid.scale[axis]);
    return static_cast<int32_t>(std::clamp(at, 0.0, static_cast<double>(grid.buckets[axis] - 1)));
}

// Lays out the runs of the surface grid's columns; returns the buckets they
// hold in all.
template <typename Rules>
std::size_t LayOutColumns(ShapeGrid<Rules>& grid)
{
    const int32_t n = grid.buckets[0];
    const double width = 1.0 / grid.scale[0];
    const double slack = width * 1e-6;
    // The squares of a column's edges along one axis: the least and the most.
    const auto squares = [&](int32_t bucket, double& least, double& most) {
        const double from = grid.low[0] + bucket * width - slack;
        const double to = grid.low[0] + (bucket + 1) * width + slack;
        least = from <= 0.0 && to >= 0.0 ? 0.0 : std::min(from * from, to * to);
        most = std::max(from * from, to * to);
    };
    std::size_t total = 0;
    for (int32_t y = 0; y < n; ++y) {
        double yLeast = 0.0;
        double yMost = 0.0;
        squares(y, yLeast, yMost);
        for (int32_t x = 0; x < n; ++x) {
            double xLeast = 0.0;
            double xMost = 0.0;
            squares(x, xLeast, xMost);
            auto& column = grid.columns[static_cast<std::size_t>(y) * static_cast<std::size_t>(n) +
                                        static_cast<std::size_t>(x)];
            column = {{0, 0}, {0, 0}, {0, 0}};
            const double highest = 1.0 + SURFACE_MARGIN - (xLeast + yLeast);  // z^2 at most
            if (highest < 0.0) {
                continue;
            }
            const double lowest = std::max(0.0, 1.0 - SURFACE_MARGIN - (xMost + yMost));  // z^2 at least
            const double zLow = std::sqrt(lowest);
            const double zHigh = std::sqrt(highest);
            const int32_t upperLow = BucketOf(grid, 2, zLow);
            const int32_t upperHigh = BucketOf(grid, 2, zHigh);
            int32_t runs[2][2] = {{upperLow, upperHigh}, {0, -1}};
            if (!Rules::UPPER) {
                const int32_t lowerLow = BucketOf(grid, 2, -zHigh);
                const int32_t lowerHigh = BucketOf(grid, 2, -zLow);
                if (lowerHigh + 1 >= upperLow) {
                    runs[0][0] = lowerLow;
                } else {
                    runs[1][0] = lowerLow;
                    runs[1][1] = lowerHigh;
                }
            }
            for (int run = 0; run < 2; ++run) {
                column.low[run] = runs[run][0];
                column.size[run] = runs[run][1] - runs[run][0] + 1;
                column.first[run] = static_cast<int32_t>(total);
                total += static_cast<std::size_t>(column.size[run]);
            }
        }
    }
    return total;
}

// The end of the buckets of group `group` (of 2^GROUP_BITS memory orders) in
// `cells`: those of every group before it lie below it too.
template <int GROUP_BITS, typename Rules>
std::size_t CellsEndOfGroup(const ShapeGrid<Rules>& grid, std::size_t group)
{
    const std::size_t next = (group + 1) << GROUP_BITS;
    if constexpr (ShapeGrid<Rules>::SURFACE) {
        // Columns lie in memory in order, each its runs one after the
        // other; a column without buckets has them empty at 0.
        std::size_t end = 0;
        for (std::size_t column = group << GROUP_BITS; column < std::min(next, grid.MemoryOrders()); ++column) {
            const auto& runs = grid.columns[column];
            end = std::max(end, static_cast<std::size_t>(runs.first[1]) + static_cast<std::size_t>(runs.size[1]));
            end = std::max(end, static_cast<std::size_t>(runs.first[0]) + static_cast<std::size_t>(runs.size[0]));
        }
        return end;
    } else {
        return std::min(next, grid.cellCount);
    }
}

// Fills the grid with the samples (false when memory runs out). With
// `clear`, its buckets are not yet cleared, and are cleared as the filling
// reaches them.
template <typename Rules>
bool Fill(ShapeGrid<Rules>& grid, const typename Rules::Sample* samples, int32_t count, bool clear)
{
    using Bucket = typename ShapeGrid<Rules>::Bucket;
    const auto clearCells = [&](std::size_t from, std::size_t to) {
        if (to > from) {
            std::memset(static_cast<void*>(&grid.cells[from]), 0, (to - from) * sizeof(Bucket));
        }
    };
    if (!grid.prefetch) {
        if (clear) {
            clearCells(0, grid.cellCount);
        }
        for (int32_t i = 0; i < count; ++i) {
            if (!grid.Insert(samples[i])) {
                return false;
            }
        }
        return true;
    }
    // Groups of 16 buckets of a flat grid, of 4 columns of a surface grid
    // (of a few buckets each, those near the sphere's equator more).
    constexpr int GROUP_BITS = ShapeGrid<Rules>::SURFACE ? 2 : 4;
    const std::size_t groups = (grid.MemoryOrders() >> GROUP_BITS) + 1;
    MemoryArray<uint32_t> ends = AllocateArray<uint32_t>(groups + 1);
    // (Index memory: large ones on huge pages, a fault each rather than one
    // every 4 KB.)
    MemoryArray<uint32_t> groupOf = AllocateIndexArray<uint32_t>(static_cast<std::size_t>(count));
    // The samples themselves in that order: reading them from the list in
    // the order of their buckets would miss the caches once each.
    MemoryArray<typename Rules::Sample> sorted =
        AllocateIndexArray<typename Rules::Sample>(static_cast<std::size_t>(count));
    if (ends == nullptr || groupOf == nullptr || sorted == nullptr) {
        return false;
    }
    std::fill_n(ends.get(), groups + 1, uint32_t{0});
    for (int32_t i = 0; i < count; ++i) {
        typename ShapeGrid<Rules>::Place place{};
        grid.LocateBuckets(samples[i], place);
        const auto group = static_cast<uint32_t>(grid.MemoryOrder(place) >> GROUP_BITS);
        groupOf[static_cast<std::size_t>(i)] = group;
        ++ends[group + 1];
    }
    for (std::size_t group = 1; group <= groups; ++group) {
        ends[group] += ends[group - 1];
    }
    // ends[group] is now where the group starts; filing moves it to its end.
    for (int32_t i = 0; i < count; ++i) {
        sorted[ends[groupOf[static_cast<std::size_t>(i)]]++] = samples[i];
    }
    // ends[group] is now where the group ends. Clearing the buckets group
    // by group, just before they are filled, brings each line of them into
    // the caches once (a clearing of them all at once ends in memory, and
    // the filling would fetch every line back).
    std::size_t cleared = 0;
    std::size_t from = 0;
    for (std::size_t group = 0; group < groups; ++group) {
        if (clear) {
            const std::size_t end = CellsEndOfGroup<GROUP_BITS>(grid, group);
            clearCells(cleared, end);
            cleared = std::max(cleared, end);
        }
        for (; from < ends[group]; ++from) {
            if (!grid.Insert(sorted[from])) {
                return false;
            }
        }
    }
    if (clear) {
        clearCells(cleared, grid.cellCount);
    }
    return true;
}

// ResetShapeGrid, all but the clearing of the buckets.
template <typename Rules>
bool LayOutShapeGrid(ShapeGrid<Rules>& grid, const Rules& rules, float minDistance, int64_t count)
{
    using Grid = ShapeGrid<Rules>;
    grid.cellCount = 0;
    grid.pool.reset();
    grid.poolSize = 0;
    grid.poolCapacity = 0;
    grid.rules = rules;
    grid.bound = rules.Bound(minDistance);

    // A conflicting sample lies within the minimum distance (and its
    // roundings, a few parts in 10^7) along each axis: buckets twice as wide
    // (a surface's wider still), with room to spare, or wider to keep their
    // number in bounds.
    const double reach = static_cast<double>(minDistance) * (1.0 + 1e-5);
    const double budget = std::max(FEWEST_BUCKETS, BUCKETS_PER_SAMPLE * static_cast<double>(count));
    double narrowest = 0.0;
    if constexpr (Grid::SURFACE) {
        // The runs keep the sphere's area (4 pi) about twice over.
        narrowest = std::sqrt(8.0 * 3.14159265358979 / budget);
    } else {
        double extent = 1.0;  // the volume (area, length) that the buckets cover
        for (int axis = 0; axis < Grid::AXES; ++axis) {
            extent *= static_cast<double>(rules.Span(axis));
        }
        narrowest = std::pow(extent / budget, 1.0 / Grid::AXES);
    }
    const double width = std::max((Grid::SURFACE ? SURFACE_BUCKET_DISTANCES : 2.0) * reach, narrowest);
    std::size_t total = 1;
    for (int axis = 0; axis < Grid::AXES; ++axis) {
        const double span = static_cast<double>(rules.Span(axis));
        grid.buckets[axis] = static_cast<int32_t>(std::clamp(std::floor(span / width), 1.0, 1048576.0));
        grid.low[axis] = static_cast<double>(Rules::LOW);
        grid.scale[axis] = grid.buckets[axis] / span;
        total *= static_cast<std::size_t>(grid.buckets[axis]);
    }
    if constexpr (Grid::SURFACE) {
        const auto n = static_cast<std::size_t>(grid.buckets[0]);
        if (!KeepIndexArray(grid.columns, grid.columnCapacity, n * n, n * n)) {
            return false;
        }
        total = LayOutColumns(grid);
        if (!ResetFaceMask(grid.faceMask, minDistance, count)) {
            return false;
        }
    }
    // A grid made again for the next phase keeps its buckets' memory where
    // it is large enough.
    const std::size_t cells = std::max<std::size_t>(total, 1);
    if (!KeepIndexArray(grid.cells, grid.cellCapacity, cells, cells)) {
        return false;
    }
    grid.cellCount = cells;
    std::size_t bytes = total * sizeof(typename Grid::Bucket);
    if constexpr (Grid::SURFACE) {
        bytes += grid.faceMask.wordCount * sizeof(uint64_t);
    }
    if constexpr (Grid::COVERED) {
        // Boxes of about a third of the distance: the sure circle then holds
        // whole boxes most of its area.
        grid.sureRadius = static_cast<double>(minDistance) * (1.0 - 1e-5);
        const double widest = std::max(static_cast<double>(minDistance) / 3.0, width / 6.0);
        for (int axis = 0; axis < 2; ++axis) {
            grid.boxes[axis] = 0;
        }
        const double span = std::max(static_cast<double>(rules.Span(0)), static_cast<double>(rules.Span(1)));
        // One width for both axes: boxes are square.
        const double boxes = std::clamp(std::ceil(span / widest), 1.0, 1048576.0);
        grid.boxWidth = span / boxes;
        grid.boxScale = boxes / span;
        for (int axis = 0; axis < 2; ++axis) {
            grid.boxes[axis] = static_cast<int32_t>(
                std::clamp(std::ceil(static_cast<double>(rules.Span(axis)) * grid.boxScale), 1.0, 1048576.0));
        }
        grid.wordsPerRow = (grid.boxes[0] + 63) / 64;
        const std::size_t words = static_cast<std::size_t>(grid.wordsPerRow) * static_cast<std::size_t>(grid.boxes[1]);
        grid.mask = AllocateIndexArray<uint64_t>(words);
        if (grid.mask == nullptr) {
            return false;
        }
        std::memset(grid.mask.get(), 0, words * sizeof(uint64_t));
        bytes += words * sizeof(uint64_t);
    }
    if constexpr (Grid::AXIS_TABLES) {
        grid.axisPlaces = AllocateArray<typename Grid::AxisPlace>(static_cast<std::size_t>(Grid::AXES) * LATTICE_SIZE);
        if (grid.axisPlaces == nullptr) {
            return false;
        }
        for (int axis = 0; axis < Grid::AXES; ++axis) {
            for (int32_t draw = 0; draw < LATTICE_SIZE; ++draw) {
                int32_t bucket = 0;
                int32_t neighbour = 0;
                int32_t box = 0;
                grid.LocateAlong(axis, rules.Scaled(draw, axis), bucket, neighbour, box);
                grid.axisPlaces[static_cast<std::size_t>(axis) * LATTICE_SIZE + static_cast<std::size_t>(draw)] =
                    Grid::PackAxisPlace(bucket, neighbour, box);
            }
        }
    }
    grid.prefetch = bytes > PREFETCH_ABOVE_BYTES;
    return true;
}

}  // namespace

template <typename Rules>
bool InsertAll(ShapeGrid<Rules>& grid, const typename Rules::Sample* samples, int32_t count)
{
    return Fill(grid, samples, count, false);
}

template <typename Rules>
bool ResetShapeGrid(ShapeGrid<Rules>& grid, const Rules& rules, float minDistance, int64_t count)
{
    if (!LayOutShapeGrid(grid, rules, minDistance, count)) {
        return false;
    }
    std::memset(static_cast<void*>(grid.cells.get()), 0, grid.cellCount * sizeof(typename ShapeGrid<Rules>::Bucket));
    return true;
}

template <typename Rules>
bool RefillShapeGrid(ShapeGrid<Rules>& grid, const Rules& rules, float minDistance, int64_t count,
                     const typename Rules::Sample* samples, int32_t size)
{
    return LayOutShapeGrid(grid, rules, minDistance, count) && Fill(grid, samples, size, true);
}

template bool InsertAll(ShapeGrid<BoxRules<2>>&, const Point2*, int32_t);
template bool InsertAll(ShapeGrid<SphereRules<false>>&, const Point3*, int32_t);
template bool InsertAll(ShapeGrid<SphereRules<true>>&, const Point3*, int32_t);
template bool ResetShapeGrid(ShapeGrid<BoxRules<2>>&, const BoxRules<2>&, float, int64_t);
template bool ResetShapeGrid(ShapeGrid<SphereRules<false>>&, const SphereRules<false>&, float, int64_t);
template bool ResetShapeGrid(ShapeGrid<SphereRules<true>>&, const SphereRules<true>&, float, int64_t);
template bool RefillShapeGrid(ShapeGrid<BoxRules<2>>&, const BoxRules<2>&, float, int64_t, const Point2*, int32_t);
template bool RefillShapeGrid(ShapeGrid<SphereRules<false>>&, const SphereRules<false>&, float, int64_t, const Point3*,
                              int32_t);
template bool RefillShapeGrid(ShapeGrid<SphereRules<true>>&, const SphereRules<true>&, float, int64_t, const Point3*,
                              int32_t);

}  // namespace quorvell
