#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorvell::kit {

// Room for the grid of up to `largest` points, allocated once for every
// prefix: a copy of the points in the order of their cells, and where each
// cell begins (about n / 2 cells are used: 2 bytes a point touched).
struct NearestGridMemory {
    double* sorted = nullptr;    // largest * dimension coordinates
    uint32_t* starts = nullptr;  // largest + 1 entries
};

// The sum of the distances from each of the first n points (`points`, D
// coordinates each) to its nearest other one among them, through a uniform
// grid of about n / 2 cells over their bounding box: the points are copied
// into `memory.sorted` in the order of their cells (a counting sort, which
// reads the list in order and writes each point once: the list itself is
// left as it is), and each point's nearest one is looked for in rings of
// cells around its own until the next ring lies farther than the nearest so
// far. Time is linear in n for points spread about evenly, the common case;
// for points that crowd a few cells (the sum over the cells of their count
// squared above 8 n) or whose search runs long, there is no answer, and the
// caller measures with the k-d tree instead.
//
// The nearest distance of each point is the same double as the k-d tree and
// a test of every pair give (the plain sum of squared differences over the
// axes in order): a ring is left unread only when its nearest possible point
// lies farther than the nearest so far by a margin far above the rounding of
// the cell bounds (a millionth of a cell). The distances are summed with the
// error of each addition carried, in the order of the cells.
std::optional<double> GridNearestDistanceSum(const double* points, std::size_t n, int dimension,
                                             const NearestGridMemory& memory);

}  // namespace quorvell::kit
