/*
 * Judges points against a shape: whether they lie on or in it, and in which space their distances
 * and measure are taken. FindPointOutside walks the flat coordinate array and asks OutsideReason
 * about each point until one fails. ShapeMeasureSpace and MeasuredPoints belong together, since
 * the measure of the cosine-weighted hemisphere fits only its projected points. Lists centred at 0
 * must go through UncentreList before the outside test, which expects boxes and cubes to start at
 * 0.
 */
#include "kit/shape_measure.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/float_text.h"

namespace quorvell::kit {
namespace {

// Six significant digits move a value of at most 1 by at most 5e-7; twenty
// times that still tells a point of the shape from one beside it.
constexpr double TOLERANCE = 1e-5;

std::string PointText(const double* point, int dimension)
{
    std::string text = "(";
    for (int axis = 0; axis < dimension; ++axis) {
        text += (axis > 0 ? ", " : "") + ReportNumberText(point[axis]);
    }
    return text + ")";
}

double NormSquared(const double* point, int dimension)
{
    double sum = 0.0;
    for (int axis = 0; axis < dimension; ++axis) {
        sum += point[axis] * point[axis];
    }
    return sum;
}

// Why the point lies outside the shape, or empty.
std::string OutsideReason(const Shape& shape, const double* point, int dimension)
{
    switch (shape.kind) {
    case ShapeKind::Cube:
    case ShapeKind::Periodic:
    case ShapeKind::Box:
        for (int axis = 0; axis < dimension; ++axis) {
            const double edge = shape.kind == ShapeKind::Box ? shape.extent[axis] : 1.0;
            // The slack grows with edges longer than 1 but never shrinks below the tolerance: an
            // edge of 4 allows 4e-5, an edge of 0.5 still 1e-5.
            const double slack = TOLERANCE * std::max(1.0, edge);
            // Written as a negated "inside" test, as are those below, so that a NaN coordinate
            // counts as outside.
            if (!(point[axis] >= -slack && point[axis] <= edge + slack)) {
                if (shape.kind == ShapeKind::Box) {
                    return "lies outside the box [0, " + ReportNumberText(edge) + "] on axis " +
                           std::string(1, static_cast<char>('x' + axis));
                }
                return std::string("lies outside the unit ") + (dimension == 1 ? "interval" : dimension == 2 ? "square" : "cube") +
                       (shape.kind == ShapeKind::Periodic ? " of the periodic shape" : "");
            }
        }
        return {};
    case ShapeKind::Disc:
    case ShapeKind::Ball:
        // Both sides are squared, which spares the root; the limit is still a length of 1 + 1e-5.
        if (!(NormSquared(point, dimension) <= (1.0 + TOLERANCE) * (1.0 + TOLERANCE))) {
            return std::string("lies outside the unit ") + (shape.kind == ShapeKind::Disc ? "disc" : "ball");
        }
        return {};
    case ShapeKind::Sphere:
    case ShapeKind::Hemisphere:
    case ShapeKind::CosineHemisphere: {
        const double norm = std::sqrt(NormSquared(point, dimension));
        if (!(std::fabs(norm - 1.0) <= TOLERANCE)) {
            return "is not a unit vector (its length is " + ReportNumberText(norm) + ")";
        }
        // Points on the rim may have a z rounded to just below 0, so the tolerance applies here
        // too. Reading point[2] needs a list of three coordinates per point.
        if (shape.kind != ShapeKind::Sphere && !(point[2] >= -TOLERANCE)) {
            return "lies below the hemisphere (z < 0)";
        }
        return {};
    }
    }
    // Reached only by a kind not listed above, whose points then count as inside.
    return {};
}

}  // namespace

MeasureSpace ShapeMeasureSpace(const Shape& shape, int dimension)
{
    constexpr double PI = std::numbers::pi;
    switch (shape.kind) {
    case ShapeKind::Cube:
        return UnitCubeSpace(dimension);
    case ShapeKind::Box: {
        // The product of the edges: 2x1 gives an area of 2, 4x1x1.5 a volume of 6.
        double measure = 1.0;
        for (int axis = 0; axis < dimension; ++axis) {
            measure *= shape.extent[axis];
        }
        return MeasureSpace{dimension, measure, false};
    }
    case ShapeKind::Disc:
        return MeasureSpace{2, PI, false};
    case ShapeKind::Ball:
        return MeasureSpace{3, 4.0 * PI / 3.0, false};
    case ShapeKind::Sphere:
        // The dimension is that of the surface, 2, although each point has three coordinates; the
        // same holds for the hemisphere.
        return MeasureSpace{2, 4.0 * PI, false};
    case ShapeKind::Hemisphere:
        return MeasureSpace{2, 2.0 * PI, false};
    case ShapeKind::CosineHemisphere:
        return MeasureSpace{2, PI, false};
    case ShapeKind::Periodic:
        return MeasureSpace{dimension, 1.0, true};
    }
    return UnitCubeSpace(dimension);
}

PointList MeasuredPoints(const Shape& shape, const PointList& list)
{
    // Any other list comes back as a copy. The projection below keeps the order, so index i means
    // the same point in both lists.
    if (shape.kind != ShapeKind::CosineHemisphere || list.dimension != 3) {
        return list;
    }
    PointList projected;
    projected.dimension = 2;
    const std::size_t count = PointCount(list);
    projected.coordinates.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        projected.coordinates.push_back(list.coordinates[3 * i]);
        projected.coordinates.push_back(list.coordinates[3 * i + 1]);
    }
    return projected;
}

std::optional<PointOutside> FindPointOutside(const Shape& shape, const PointList& list)
{
    const std::size_t count = PointCount(list);
    const std::size_t d = static_cast<std::size_t>(list.dimension);
    for (std::size_t i = 0; i < count; ++i) {
        const double* point = list.coordinates.data() + i * d;
        std::string reason = OutsideReason(shape, point, list.dimension);
        if (!reason.empty()) {
            return PointOutside{i, PointText(point, list.dimension) + " " + reason};
        }
    }
    return std::nullopt;
}

void UncentreList(const Shape& shape, PointList& list)
{
    const std::size_t d = static_cast<std::size_t>(list.dimension);
    for (std::size_t i = 0; i < list.coordinates.size(); ++i) {
        // Coordinates lie point after point, so i % d is the axis. With an edge of 2, the values
        // -2, 0 and 2 become 0, 1 and 2. The list's `range` is left for the caller to update; a
        // second call would shift the values again.
        const double edge = shape.kind == ShapeKind::Box ? shape.extent[i % d] : 1.0;
        list.coordinates[i] = (list.coordinates[i] + edge) / 2.0;
    }
}

}  // namespace quorvell::kit
