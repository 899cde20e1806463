#pragma once

#include "kit/point_list.h"
#include "kit/prefix_quality.h"
#include "kit/text_output.h"

namespace quorvell::kit {

// Layout of the picture, in pixels (the SVG's user units).
inline constexpr int SVG_MARGIN = 20;
inline constexpr int SVG_PANEL = 200;  // side of a panel (1-D: its width)
inline constexpr int SVG_STRIP = 48;   // height of a 1-D panel

// One self-contained SVG (no scripts, no external files) of a point list and
// its prefix quality:
//   - panels of the first 16, 64 and 256 points (those shorter than the list)
//     and of all points, each framed by a <rect class="panel">; points coloured
//     by their order; in the small panels each point carries a disc of half
//     the smallest distance among that prefix. 1-D lists are strips, 3-D ones
//     x-y projections shaded by z. Beyond 16384 points the panel of all points
//     shows their density per cell instead of each point.
//   - a plot of rho against n (log n axis), framed by <rect class="plot">,
//     with its lowest value over n >= 16 marked.
void WriteReportSvg(LineWriter& writer, const PointList& list, const PrefixQuality& quality);

}  // namespace quorvell::kit
