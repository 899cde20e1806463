#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kit/point_list.h"
#include "quorvell/quorvell.h"

namespace quorvell::kit {

// The seeds whose runs of a shape other than the cube begin with the list.
//
// The first point of a run is its first candidate inside the shape (nothing
// is there to conflict with it), made of the draws of one group: a coordinate
// each for the box and the periodic shapes, x and y for the disc and the
// cosine-weighted hemisphere, x, y and z for the ball, the sphere and the
// hemisphere. The first point gives those draws back: each coordinate is a
// draw scaled, or, on the sphere, the draws lie on the ray through the point
// (the odd lattice points along it are tried, the hemisphere's z with either
// sign). The first draw fixes 15 of the 31 bits of the state that matter, the
// group's other draws settle the rest of them; the seed is that state stepped
// back over the group and over each group before it that the shape drew again
// (outside the disc, the ball, the sphere's shell). Each candidate seed is
// then checked by generating, first a short prefix, then the whole list, with
// values allowed the error of six significant digits.
//
// Seeds that differ only by such redrawn groups make the very same run: they
// count as one run, given by its smallest seed.
struct ShapeSeedSearch {
    std::vector<uint32_t> runs;  // the smallest seed of each run that begins with the list, in order
    bool outOfMemory = false;    // a check could not be generated: the answer is incomplete
};

ShapeSeedSearch FindShapeSeeds(const PointList& list, const Shape& shape,
                               const std::function<void(double)>& progress = {});

}  // namespace quorvell::kit
