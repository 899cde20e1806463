#pragma once

#include <span>

#include "kit/point_list.h"
#include "kit/prefix_coverage.h"
#include "kit/prefix_quality.h"
#include "kit/text_output.h"
#include "quorvell/quorvell.h"

namespace quorvell::kit {

// Layout of the picture, in pixels (the SVG's user units).
inline constexpr int SVG_MARGIN = 20;
inline constexpr int SVG_PANEL = 200;  // side of a panel (1-D: its width)
inline constexpr int SVG_STRIP = 48;   // height of a 1-D panel

// One self-contained SVG (no scripts, no external files) of a point list and
// its prefix quality, whose size depends on the count only, never on the
// values:
//   - panels of the first 16, 64 and 256 points (those shorter than the list)
//     and of all points, each framed by a <rect class="panel">; points coloured
//     by their order, numbered when a panel holds at most 64 (1-D: 16); in the
//     small 1-D and 2-D panels each point carries a disc of half the smallest
//     distance among that prefix. 3-D lists are x-y views shaded by depth,
//     without discs; signed 2-D and 3-D sets show the unit disc. Beyond 16384
//     points the panel of all points shows their density per cell instead.
//   - a legend: the colour scale of the order (and of the density), and what
//     the panels draw.
//   - a plot of rho against n (log n axis), framed by <rect class="plot">,
//     with the line rho = 1 explained and its lowest value over n >= 16 marked;
//   - a plot of the coverage of the prefixes measured (`coverage`, the first
//     rows, up to n = its last one's) against n, framed by <rect class="plot">,
//     with its worst value over n >= 16 marked;
//     none for a shape other than the cube or the box (CoverageMeasured).
// A shape other than the cube is drawn as it is (report_svg_shapes.h).
void WriteReportSvg(LineWriter& writer, const PointList& list, const Shape& shape, const PrefixQuality& quality,
                    std::span<const CoverageRow> coverage);

}  // namespace quorvell::kit
