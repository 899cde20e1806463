#pragma once

#include <cstddef>
#include <vector>

namespace quorvell::kit {

// Where the coordinates of a set lie: [0, 1] as generated, or [-1, 1] by
// 2u - 1 (in float), for kernels centred on the origin.
enum class TableRange { Unit, Signed };

// Points of one dimension (1, 2 or 3) in their order, coordinates of each
// point together: x0 y0 x1 y1 ... in 2-D; all of them within `range`.
struct PointList {
    int dimension = 0;
    std::vector<double> coordinates;
    TableRange range = TableRange::Unit;
};

inline std::size_t PointCount(const PointList& list)
{
    return list.dimension > 0 ? list.coordinates.size() / static_cast<std::size_t>(list.dimension) : 0;
}

}  // namespace quorvell::kit
