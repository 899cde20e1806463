#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kit/point_list.h"
#include "quorvell/quorvell.h"

namespace quorvell::kit {

// The seeds whose Maximal runs of a shape other than the cube begin with the
// list.
//
// A Maximal run throws its first candidates into the boxes of the first grid
// of its lattice, all of them free: a throw picks a box (PickIndex) and a
// lattice point in it (DrawInBox), and the first throw that lands inside the
// shape gives the first point. The first point gives its lattice point back,
// and with it the box and the offset along the box's first axis longer than
// one point, which fixes 15 of the 31 bits of the state that matter; the other
// 16 are tried, and the state before the throw is kept when the throw from it
// makes that point. A run may have thrown outside the shape first (the disc,
// the ball, the hemisphere): each earlier state from which such throws lead to
// a kept state is a seed too, of another run, since the throws of the first
// round are counted. Each candidate seed is then checked by generating, first
// a short prefix, then the whole list, with values allowed the error of six
// significant digits.
struct MaximalShapeSeedSearch {
    std::vector<uint32_t> seeds;  // below 2^31, in order
    bool outOfMemory = false;     // a check could not be generated: the answer is incomplete
};

MaximalShapeSeedSearch FindMaximalShapeSeeds(const PointList& list, const Shape& shape,
                                             const std::function<void(double)>& progress = {});

}  // namespace quorvell::kit
