#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "kit/point_list.h"
#include "quorvell/quorvell.h"

namespace quorvell::kit {

// The covering radius of n points spread as well as they can be over the
// unit interval, square or cube (each point's cell as small as can be): 1 /
// (2n) in 1-D; sqrt(2 / (3 sqrt(3) n)) in 2-D, the hexagonal covering; in
// 3-D (5 sqrt(5) / (32 n))^(1/3), the body-centred cubic covering (its cell,
// a truncated octahedron, holds a cube of side a / 2 per point for a covering
// radius of a sqrt(5) / 4).
double IdealCoveringRadius(int dimension, std::size_t n);

struct CoverageRow {
    std::size_t n = 0;
    double largestEmptyRadius = 0.0;  // the largest empty circle (sphere) centred in the domain
    double coverage = 0.0;            // that radius over the ideal covering radius of n points
};

// The box that the largest empty circles are centred in: [low, high] along
// each axis of the list's dimension.
struct CoverageDomain {
    double low[3] = {0.0, 0.0, 0.0};
    double high[3] = {1.0, 1.0, 1.0};
};

// The cube of a list of no shape: [0, 1] or [-1, 1] along each axis, as its
// range says.
CoverageDomain RangeDomain(const PointList& list);

// Whether lists of a shape are measured for coverage: the cube and the box.
inline bool CoverageMeasured(const Shape& shape)
{
    return shape.kind == ShapeKind::Cube || shape.kind == ShapeKind::Box;
}

// The domain of a list of a shape: the cube's as its range says, a box's
// [0, extent] (lists centred at 0 are moved back before they are measured);
// none for the other shapes, whose regions are curved or periodic and are
// not measured.
std::optional<CoverageDomain> ShapeDomain(const PointList& list, const Shape& shape);

// The largest prefix whose coverage `report` measures unless told otherwise:
// 65536 points in 1-D and 2-D, 16384 in 3-D. The triangulation costs about
// 1 microsecond and 140 bytes a point in 2-D, several times that in 3-D, far
// more than the rest of the report (the distances: about a tenth of that
// memory): up to these sizes the coverage adds about a tenth of a second and
// 15 MB to a report of any length, where every row of 10^6 points would take
// several seconds and hundreds of MB. The rows measured do not depend on the
// list's length: a prefix's coverage reads the same in a long list as in a
// short one.
std::size_t DefaultCoverageUpTo(int dimension);

// For each n of `prefixes` (increasing, from 1 to the count), the largest
// circle (sphere in 3-D, interval in 1-D) centred inside `domain` that holds
// none of the first n points, and its radius over the ideal covering radius
// of n points in that domain: 1 for the best covering there is, larger where a prefix leaves
// a region empty. Exact but for rounding: the largest empty circle is centred
// at a vertex of the Voronoi diagram inside the domain, where a Voronoi edge
// (face in 3-D) crosses the domain's boundary, or at a corner; the Delaunay
// triangulation of CGAL gives them all. The points up to each prefix go
// into one triangulation in turn (in batches sorted along a space-filling
// curve), so the time is that of one triangulation of the list and one pass
// over each prefix measured.
std::vector<CoverageRow> MeasureCoverage(const PointList& list, const CoverageDomain& domain,
                                         std::span<const std::size_t> prefixes);
inline std::vector<CoverageRow> MeasureCoverage(const PointList& list, std::span<const std::size_t> prefixes)
{
    return MeasureCoverage(list, RangeDomain(list), prefixes);
}

}  // namespace quorvell::kit
