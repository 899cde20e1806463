#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "kit/point_list.h"

namespace quorvell::kit {

// The smallest seed below 2^31 whose run begins with the list (every point,
// in order), or none.
//
// The coordinates are mapped to their lattice values k / 32767 (text of six
// significant digits does not read back to the float, but it lies within a
// small fraction of a lattice step of it). The first draw of a run is bits 16
// to 30 of the state after one step from the seed, so the first coordinate
// fixes 15 of the 31 bits that matter: the other 16 are tried in turn, each
// state stepped back to its seed, filtered by the rest of the first point (in
// 1-D by the draws that lead to the second), then by a short prefix, and then
// checked against the whole list.
//
// `progress`, when set, is called with the fraction of the final check done.
std::optional<uint32_t> FindSeed(const PointList& list, const std::function<void(double)>& progress = {});

// The seed whose first step gives `state`: the step state * 214013 + 2531011
// undone with the inverse of 214013 modulo 2^32.
uint32_t SeedBeforeState(uint32_t state);

}  // namespace quorvell::kit
