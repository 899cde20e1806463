#pragma once

#include <cstddef>
#include <vector>

namespace quorvell::kit {

// Points of one dimension (1, 2 or 3) in their order, coordinates of each
// point together: x0 y0 x1 y1 ... in 2-D.
struct PointList {
    int dimension = 0;
    std::vector<double> coordinates;
};

inline std::size_t PointCount(const PointList& list)
{
    return list.dimension > 0 ? list.coordinates.size() / static_cast<std::size_t>(list.dimension) : 0;
}

}  // namespace quorvell::kit
