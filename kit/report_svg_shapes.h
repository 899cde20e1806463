#pragma once

#include <cstddef>
#include <string>

#include "kit/point_list.h"
#include "kit/text_output.h"
#include "quorvell/quorvell.h"

namespace quorvell::kit {

// The panels of `report --svg` for a shape other than the cube, each shape
// drawn as it is:
//   box              the box to scale, its outline drawn (3-D: x-y, shaded by z)
//   disc, ball       the unit disc's outline (the ball: x-y, shaded by z)
//   cosine-hemisphere  the disc below the points, (x, y): where its spacing is measured
//   hemisphere       a Lambert equal-area view from above (the rim is the circle
//                    of radius sqrt 2), so that an even spread looks even; each
//                    spacing disc becomes the ellipse that the projection makes of it
//   sphere           two such views stacked: z >= 0 from the north pole, z < 0
//                    from the south pole (same azimuths, so that the rims meet)
//   periodic         the unit tile (dashed) with a quarter of each neighbouring
//                    tile around it, every point repeated there fainter: a pair too
//                    close across a join shows as overlapping discs at the seam

// Where a panel lies in the picture, in pixels.
struct PanelFrame {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// The height of a panel for the shape (its width is the common one).
double ShapePanelHeight(const Shape& shape, int dimension, double width, double strip);

// A few words for the picture's title on how the panels show the shape.
std::string ShapeViewNote(const Shape& shape, int dimension);

// The first n points of the list in a panel; with discs of `radius` (in the
// shape's distance) when it is positive; as density per cell when `density`,
// returning the most points in a cell (else 0).
std::size_t WriteShapePanel(LineWriter& writer, const PointList& list, const Shape& shape, const PanelFrame& frame,
                     std::size_t n, double radius, bool density);

// Shared with the panels of the cube (report_svg.cpp): a pixel coordinate as
// short text ("12.5", "3"), and the colour of a place t in [0, 1] along the
// list.
std::string SvgNumber(double value);
std::string OrderColour(double t);

}  // namespace quorvell::kit
