#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "kit/point_list.h"
#include "kit/prefix_quality.h"
#include "quorvell/quorvell.h"

namespace quorvell::kit {

// How a set of a shape is judged: in the shape's own distance and measure.
//   cube, box        Euclidean; the length, area or volume of the box (1 for the cube)
//   disc, ball       Euclidean; pi, 4 pi / 3
//   sphere           the chord (Euclidean in 3-D); the surface, 4 pi
//   hemisphere       the chord; its surface, 2 pi
//   cosine-hemisphere  Euclidean between the points' (x, y) in the disc below
//                    them; pi, the disc's area: cosine weighting is exactly an
//                    even spread over that disc
//   periodic         the shortest distance across the joins; 1
MeasureSpace ShapeMeasureSpace(const Shape& shape, int dimension);

// The list whose Euclidean (or periodic) distances are the shape's own: the
// cosine-weighted hemisphere's points by their (x, y), any other list as it is.
PointList MeasuredPoints(const Shape& shape, const PointList& list);

// A point that lies outside its shape, and why ("(1.2, 0) lies outside the
// unit disc").
struct PointOutside {
    std::size_t index = 0;
    std::string reason;
};

// The first point of the list outside the shape, or none. Values are allowed
// the error of six significant digits: the points of a table in the text of
// `quorvell` lie within 1e-5 of their shape (the box: relative to its edge).
std::optional<PointOutside> FindPointOutside(const Shape& shape, const PointList& list);

// The values of a table centred at 0 (`--range signed`, 2u - e) back in the
// shape's own coordinates, u = (v + e) / 2; only the cube, box and periodic
// shapes are ever centred.
void UncentreList(const Shape& shape, PointList& list);

}  // namespace quorvell::kit
