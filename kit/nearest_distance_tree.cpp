#include "kit/nearest_distance_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/array_memory.h"
#include "kit/huge_pages.h"
#include "kit/nearest_distance_grid.h"
#include "kit/point_distance.h"

namespace quorvell::kit {
namespace {

constexpr std::size_t LEAF = 8;
constexpr double INFINITE = std::numeric_limits<double>::infinity();

// The points in tree order (a copy of the prefix). A node covering
// [lo, hi) with more than LEAF points is split at mid = lo + (hi - lo) / 2:
// the points before mid lie at or below the node's split value along its
// axis, the points from mid on at or above it. Nodes are numbered as in a
// heap (the root 1, the children of k are 2k and 2k + 1). The split is kept
// apart: building the children moves other points to mid.
template <int D>
struct Tree {
    double* points = nullptr;
    uint8_t* axes = nullptr;
    double* splits = nullptr;
};

template <int D>
double Key(const Tree<D>& tree, std::size_t i, int axis)
{
    return tree.points[i * D + static_cast<std::size_t>(axis)];
}

template <int D>
void Swap(Tree<D>& tree, std::size_t a, std::size_t b)
{
    for (int axis = 0; axis < D; ++axis) {
        std::swap(tree.points[a * D + static_cast<std::size_t>(axis)], tree.points[b * D + static_cast<std::size_t>(axis)]);
    }
}

// Puts the k-th smallest along `axis` of [lo, hi) at k, smaller or equal ones
// before it, greater or equal ones after (Hoare's partition, which splits
// runs of equal keys evenly, around the median of three).
template <int D>
void Select(Tree<D>& tree, std::size_t lo, std::size_t hi, std::size_t k, int axis)
{
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo - 1) / 2;
        // The median of the first, middle and last keys, moved to mid.
        if (Key(tree, mid, axis) < Key(tree, lo, axis)) {
            Swap(tree, mid, lo);
        }
        if (Key(tree, hi - 1, axis) < Key(tree, lo, axis)) {
            Swap(tree, hi - 1, lo);
        }
        if (Key(tree, hi - 1, axis) < Key(tree, mid, axis)) {
            Swap(tree, hi - 1, mid);
        }
        const double pivot = Key(tree, mid, axis);
        // With the pivot at the lower middle, the split j lies in [lo, hi - 2].
        std::size_t i = lo;
        std::size_t j = hi - 1;
        while (true) {
            while (Key(tree, i, axis) < pivot) {
                ++i;
            }
            while (Key(tree, j, axis) > pivot) {
                --j;
            }
            if (i >= j) {
                break;
            }
            Swap(tree, i, j);
            ++i;
            --j;
        }
        // [lo, j] <= pivot <= [j + 1, hi)
        if (k <= j) {
            hi = j + 1;
        } else {
            lo = j + 1;
        }
    }
}

struct Box {
    double low[3];
    double high[3];
};

template <int D>
void Build(Tree<D>& tree, std::size_t node, std::size_t lo, std::size_t hi, Box box)
{
    if (hi - lo <= LEAF) {
        return;
    }
    int axis = 0;
    for (int a = 1; a < D; ++a) {
        if (box.high[a] - box.low[a] > box.high[axis] - box.low[axis]) {
            axis = a;
        }
    }
    tree.axes[node] = static_cast<uint8_t>(axis);
    const std::size_t mid = lo + (hi - lo) / 2;
    Select(tree, lo, hi, mid, axis);
    const double split = Key(tree, mid, axis);
    tree.splits[node] = split;
    Box below = box;
    below.high[axis] = split;
    Box above = box;
    above.low[axis] = split;
    Build(tree, 2 * node, lo, mid, below);
    Build(tree, 2 * node + 1, mid, hi, above);
}

// The nearest squared distance from `query` (the point at `self`) to another
// point of [lo, hi), below `best`. `offsets` hold, per axis, how far the
// query lies outside the node's box (0 inside); `boxDistance` is the sum of
// their squares, a lower bound of the squared distance to any point in the
// box (Arya and Mount's incremental distance). A box whose bound is `best`
// or more is skipped: each rounded difference along an axis never exceeds
// that of a point beyond it (rounding is monotonic), nor does their rounded
// sum, so no skipped point is nearer.
template <int D>
void Search(const Tree<D>& tree, std::size_t node, std::size_t lo, std::size_t hi, const double* query,
            std::size_t self, double boxDistance, double* offsets, double& best)
{
    if (hi - lo <= LEAF) {
        for (std::size_t j = lo; j < hi; ++j) {
            if (j != self) {
                best = std::min(best, DistanceSquared<D>(query, tree.points + j * D));
            }
        }
        return;
    }
    const int axis = tree.axes[node];
    const std::size_t mid = lo + (hi - lo) / 2;
    const double difference = query[axis] - tree.splits[node];
    const bool below = difference < 0.0;
    Search(tree, below ? 2 * node : 2 * node + 1, below ? lo : mid, below ? mid : hi, query, self, boxDistance,
           offsets, best);
    const double old = offsets[axis];
    double farDistance = 0.0;
    for (int a = 0; a < D; ++a) {
        const double offset = a == axis ? difference : offsets[a];
        farDistance += offset * offset;
    }
    if (farDistance < best) {
        offsets[axis] = difference;
        Search(tree, below ? 2 * node + 1 : 2 * node, below ? mid : lo, below ? hi : mid, query, self, farDistance,
               offsets, best);
        offsets[axis] = old;
    }
    static_cast<void>(boxDistance);
}

// The number of node slots for a tree of `count` points.
std::size_t NodeSlots(std::size_t count)
{
    std::size_t slots = 2;
    for (std::size_t size = count; size > LEAF; size = size - size / 2) {
        slots *= 2;
    }
    return slots;
}

template <int D>
bool MeanNearestDistancesIn(const PointList& list, std::span<const std::size_t> counts, std::vector<double>& means,
                            const std::function<void(double)>& progress)
{
    const std::size_t total = PointCount(list);
    const std::size_t largest = counts.back();
    if (largest > total || largest >= UINT32_MAX) {
        return false;
    }
    // The prefix is measured in a copy: the grid's in the order of its
    // cells, the tree's in tree order. Pages are taken as they are written:
    // the tree's arrays only when a row needs it.
    const MemoryArray<double> copy = AllocateLargeArray<double>(largest * D);
    const MemoryArray<uint8_t> axes = AllocateArray<uint8_t>(NodeSlots(largest));
    const MemoryArray<double> splits = AllocateArray<double>(NodeSlots(largest));
    const MemoryArray<uint32_t> starts = AllocateLargeArray<uint32_t>(largest + 1);
    if (!copy || !axes || !splits || !starts) {
        return false;
    }
    const NearestGridMemory gridMemory{copy.get(), starts.get()};
    Tree<D> tree{copy.get(), axes.get(), splits.get()};
    // The rows' sizes double: all of them take about twice the last one.
    double done = 0.0;
    double all = 0.0;
    for (const std::size_t n : counts) {
        all += static_cast<double>(n);
    }
    for (const std::size_t n : counts) {
        // Points spread about evenly are measured through a grid, in linear
        // time; any others through the tree, which takes n log n on any
        // input.
        if (const std::optional<double> grid = GridNearestDistanceSum(list.coordinates.data(), n, D, gridMemory)) {
            means.push_back(*grid / static_cast<double>(n));
            done += static_cast<double>(n);
            if (progress) {
                progress(done / all);
            }
            continue;
        }
        std::copy_n(list.coordinates.data(), n * D, tree.points);
        Box box;
        for (int axis = 0; axis < 3; ++axis) {
            box.low[axis] = INFINITE;
            box.high[axis] = -INFINITE;
        }
        for (std::size_t i = 0; i < n; ++i) {
            for (int axis = 0; axis < D; ++axis) {
                box.low[axis] = std::min(box.low[axis], Key(tree, i, axis));
                box.high[axis] = std::max(box.high[axis], Key(tree, i, axis));
            }
        }
        Build(tree, 1, 0, n, box);
        // Summed in the tree's order, with the rounding error of each
        // addition carried (Neumaier): the sum is as near exact as the
        // distances allow, whatever their order.
        double sum = 0.0;
        double carried = 0.0;
        for (std::size_t q = 0; q < n; ++q) {
            double best = INFINITE;
            double offsets[D] = {};
            Search(tree, 1, 0, n, tree.points + q * D, q, 0.0, offsets, best);
            const double distance = std::sqrt(best);
            const double total = sum + distance;
            carried += std::fabs(sum) >= distance ? (sum - total) + distance : (distance - total) + sum;
            sum = total;
        }
        means.push_back((sum + carried) / static_cast<double>(n));
        done += static_cast<double>(n);
        if (progress) {
            progress(done / all);
        }
    }
    return true;
}

}  // namespace

bool MeanNearestDistances(const PointList& list, std::span<const std::size_t> counts, std::vector<double>& means,
                          const std::function<void(double)>& progress)
{
    means.clear();
    if (counts.empty()) {
        return true;
    }
    switch (list.dimension) {
    case 1:
        return MeanNearestDistancesIn<1>(list, counts, means, progress);
    case 2:
        return MeanNearestDistancesIn<2>(list, counts, means, progress);
    case 3:
        return MeanNearestDistancesIn<3>(list, counts, means, progress);
    default:
        return false;
    }
}

}  // namespace quorvell::kit
