#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorvell::kit {

// Room for the grid of up to `largest` points: an index per point and one
// per cell (at most 8 bytes a point), allocated once for every prefix.
struct NearestGridMemory {
    uint32_t* destinations = nullptr;  // `largest` entries
    uint32_t* starts = nullptr;        // largest + 1 entries
};

// The sum of the distances from each of the first n points (`points`, D
// coordinates each) to its nearest other one among them, through a uniform
// grid of about n / 2 cells over their bounding box: the points, and their
// places in the list beside them, are put in the order of their cells, and
// each point's nearest one is looked for in rings of cells around its own
// until the next ring lies farther than the nearest so far. Time is linear
// in n for points spread about evenly, the common case; for points that
// crowd a few cells (the sum over the cells of their count squared above 8
// n) or whose search runs long, there is no answer (the points stay in some
// order of the first n), and the caller measures with the k-d tree instead.
//
// The nearest distance of each point is the same double as the k-d tree and
// a test of every pair give (the plain sum of squared differences over the
// axes in order): a ring is left unread only when its nearest possible point
// lies farther than the nearest so far by a margin far above the rounding of
// the cell bounds (a millionth of a cell). The distances are summed with the
// error of each addition carried, in the order of the cells.
std::optional<double> GridNearestDistanceSum(double* points, uint32_t* places, std::size_t n, int dimension,
                                             const NearestGridMemory& memory);

}  // namespace quorvell::kit
