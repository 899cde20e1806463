#include "kit/report_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "kit/report_svg_shapes.h"

namespace quorvell::kit {
namespace {

constexpr std::size_t SMALL_PANELS[] = {16, 64, 256};
constexpr std::size_t MOST_POINTS_DRAWN = 16384;
constexpr int DENSITY_CELLS = 100;  // per axis, in the panel of all points beyond MOST_POINTS_DRAWN
constexpr int PADDING = 6;          // inside a panel's frame
constexpr int CAPTION = 18;         // space above a panel for its caption
constexpr int PLOT_HEIGHT = 220;
constexpr int PLOT_NOTE = 46;        // below a plot's frame: the baseline of the note on its dashed line
constexpr int LEGEND = 40;           // the legend's height, between the panels and the plot
constexpr std::size_t MOST_NUMBERED = 64;  // panels of at most this many points number them
constexpr int MOST_TICKS = 8;  // lines across a plot's value axis, at most

std::string Number(double value)
{
    // Pixels stay within the picture; the clamp only keeps the text short
    // whatever the values.
    value = std::isfinite(value) ? std::clamp(value, -1e6, 1e6) : 0.0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string text = buffer;
    // "12.50" -> "12.5", "3.00" -> "3"
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

}  // namespace

std::string SvgNumber(double value)
{
    return Number(value);
}

// A colour for a place t in [0, 1] along the list: dark blue through teal and
// green to yellow (the viridis map, sampled at five stops).
std::string OrderColour(double t)
{
    static constexpr unsigned char STOPS[5][3] = {
        {0x44, 0x01, 0x54}, {0x3b, 0x52, 0x8b}, {0x21, 0x91, 0x8c}, {0x5e, 0xc9, 0x62}, {0xfd, 0xe7, 0x25}};
    t = std::clamp(t, 0.0, 1.0) * 4.0;
    const int stop = std::min(3, static_cast<int>(t));
    const double f = t - stop;
    char buffer[8];
    int rgb[3];
    for (int c = 0; c < 3; ++c) {
        rgb[c] = static_cast<int>(std::lround(STOPS[stop][c] + f * (STOPS[stop + 1][c] - STOPS[stop][c])));
    }
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return buffer;
}

namespace {

std::string Escape(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string Text(double x, double y, const std::string& text, const char* anchor = "start", int size = 12)
{
    return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" font-size=\"" + std::to_string(size) +
           "\" text-anchor=\"" + anchor + "\">" + Escape(text) + "</text>";
}

// The square (or strip) of data space that the panels show: [0, 1] widened to
// hold every point.
struct View {
    double low = 0.0;
    double high = 1.0;
};

View ViewOf(const PointList& list)
{
    View view;
    if (list.range == TableRange::Signed) {
        view.low = -1.0;
    }
    for (const double value : list.coordinates) {
        view.low = std::min(view.low, value);
        view.high = std::max(view.high, value);
    }
    return view;
}

struct Panel {
    double x = 0.0;  // frame, in pixels
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    double scale = 0.0;  // pixels per data unit
    View view;
};

double PixelX(const Panel& panel, double value)
{
    return panel.x + PADDING + (value - panel.view.low) * panel.scale;
}

double PixelY(const Panel& panel, double value)
{
    // Data y grows upwards.
    return panel.y + panel.height - PADDING - (value - panel.view.low) * panel.scale;
}

double SmallestAmong(const PrefixQuality& quality, std::size_t n)
{
    double smallest = 0.0;
    for (const DistanceStep& step : quality.steps) {
        if (step.n > n) {
            break;
        }
        smallest = step.distance;
    }
    return smallest;
}

// The first n points, each as a dot (1-D: a tick), with discs of `radius`
// (data units) when it is positive, and numbered (0 = first) when there are at
// most MOST_NUMBERED. 3-D points are drawn far (low z) first, the nearer ones
// larger and stronger, without discs: a disc of the spacing in 3-D looks, in
// an x-y view, like points too close together.
void WritePoints(LineWriter& writer, const PointList& list, const Panel& panel, std::size_t n, double radius)
{
    const std::size_t d = static_cast<std::size_t>(list.dimension);
    const double dot = std::clamp(panel.width / std::sqrt(static_cast<double>(n)) / 5.0, 0.7, 3.0);
    // A strip has no room for more numbers.
    const bool numbered = n <= (d == 1 ? MOST_NUMBERED / 4 : MOST_NUMBERED);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (d == 3) {
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return list.coordinates[a * 3 + 2] < list.coordinates[b * 3 + 2];
        });
    }
    const double middle = panel.y + panel.height / 2.0;
    const double span = panel.view.high - panel.view.low;
    for (const std::size_t i : order) {
        const double* p = list.coordinates.data() + i * d;
        const std::string colour = OrderColour(n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0);
        if (d == 1) {
            const double x = PixelX(panel, p[0]);
            if (radius > 0.0) {
                AddLine(writer, "<rect x=\"" + Number(x - radius * panel.scale) + "\" y=\"" + Number(middle - 12) +
                                    "\" width=\"" + Number(2 * radius * panel.scale) +
                                    "\" height=\"24\" fill=\"" + colour + "\" fill-opacity=\"0.25\"/>");
            }
            AddLine(writer, "<line x1=\"" + Number(x) + "\" y1=\"" + Number(middle - 14) + "\" x2=\"" + Number(x) +
                                "\" y2=\"" + Number(middle + 14) + "\" stroke=\"" + colour + "\" stroke-width=\"" +
                                Number(std::min(dot, 1.5)) + "\"/>");
            if (numbered) {
                AddLine(writer, Text(x, middle - 16 - static_cast<double>(i % 2) * 8, std::to_string(i), "middle", 7));
            }
            continue;
        }
        const double x = PixelX(panel, p[0]);
        const double y = PixelY(panel, p[1]);
        double size = dot;
        std::string opacity;
        if (d == 3) {
            const double depth = span > 0.0 ? std::clamp((p[2] - panel.view.low) / span, 0.0, 1.0) : 1.0;
            size = dot * (0.6 + 0.7 * depth);
            opacity = " fill-opacity=\"" + Number(0.2 + 0.8 * depth) + "\"";
        } else if (radius > 0.0) {
            AddLine(writer, "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) + "\" r=\"" +
                                Number(radius * panel.scale) + "\" fill=\"" + colour +
                                "\" fill-opacity=\"0.22\" stroke=\"" + colour + "\" stroke-opacity=\"0.5\"/>");
        }
        AddLine(writer, "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) + "\" r=\"" + Number(size) + "\" fill=\"" +
                            colour + "\"" + opacity + "/>");
        if (numbered) {
            // Above right of the dot, or on the side away from a near edge of
            // the panel, which would cut the number off.
            const bool nearRight = x + size + 12.0 > panel.x + panel.width;
            const bool nearTop = y - size - 8.0 < panel.y;
            const double textX = nearRight ? x - size - 0.5 : x + size + 0.5;
            const double textY = nearTop ? y + size + 7.0 : y - size - 0.5;
            AddLine(writer, "<text x=\"" + Number(textX) + "\" y=\"" + Number(textY) + "\" font-size=\"7\"" +
                                (nearRight ? " text-anchor=\"end\"" : "") + " fill=\"#333\">" + std::to_string(i) +
                                "</text>");
        }
    }
}

// The unit disc of a signed 2-D or 3-D set (the ball's outline in an x-y
// view): the region that kernels over [-1, 1] usually keep.
void WriteUnitDisc(LineWriter& writer, const PointList& list, const Panel& panel)
{
    if (list.range != TableRange::Signed || list.dimension < 2) {
        return;
    }
    AddLine(writer, "<circle cx=\"" + Number(PixelX(panel, 0.0)) + "\" cy=\"" + Number(PixelY(panel, 0.0)) + "\" r=\"" +
                        Number(panel.scale) +
                        "\" fill=\"none\" stroke=\"#c0392b\" stroke-opacity=\"0.6\" stroke-dasharray=\"4 3\"/>");
}

// All points as density: each cell shaded by how many points it holds and
// coloured by their mean place in the list. Returns the most points in a cell.
std::size_t WriteDensity(LineWriter& writer, const PointList& list, const Panel& panel)
{
    const std::size_t count = PointCount(list);
    const std::size_t d = static_cast<std::size_t>(list.dimension);
    const int rows = d == 1 ? 1 : DENSITY_CELLS;
    std::vector<double> placeSum(static_cast<std::size_t>(DENSITY_CELLS * rows), 0.0);
    std::vector<std::size_t> hits(placeSum.size(), 0);
    const double span = panel.view.high - panel.view.low;
    auto cellOf = [&](double value) {
        return std::clamp(static_cast<int>((value - panel.view.low) / span * DENSITY_CELLS), 0, DENSITY_CELLS - 1);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const double* p = list.coordinates.data() + i * d;
        const int column = cellOf(p[0]);
        const int row = d == 1 ? 0 : cellOf(p[1]);
        const std::size_t cell = static_cast<std::size_t>(row * DENSITY_CELLS + column);
        placeSum[cell] += static_cast<double>(i) / static_cast<double>(count - 1);
        ++hits[cell];
    }
    const std::size_t most = *std::max_element(hits.begin(), hits.end());
    const double side = (panel.width - 2 * PADDING) / DENSITY_CELLS;
    const double height = d == 1 ? 24.0 : side;
    // Cells edge to edge, without seams of smoothing between them.
    AddLine(writer, "<g shape-rendering=\"crispEdges\">");
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < DENSITY_CELLS; ++column) {
            const std::size_t cell = static_cast<std::size_t>(row * DENSITY_CELLS + column);
            if (hits[cell] == 0) {
                continue;
            }
            const double x = panel.x + PADDING + column * side;
            const double y = d == 1 ? panel.y + panel.height / 2.0 - 12.0
                                    : panel.y + panel.height - PADDING - (row + 1) * side;
            const double opacity = 0.25 + 0.75 * static_cast<double>(hits[cell]) / static_cast<double>(most);
            AddLine(writer, "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(side) +
                                "\" height=\"" + Number(height) + "\" fill=\"" +
                                OrderColour(placeSum[cell] / static_cast<double>(hits[cell])) +
                                "\" fill-opacity=\"" + Number(opacity) + "\"/>");
        }
    }
    AddLine(writer, "</g>");
    return most;
}

// A plot's value axis from 0: a step of 0.25, 0.5, 1, 2.5, 5, 10, 25, ...
// that gives at most MOST_TICKS ticks up to `highest`, whatever the values (a
// huge or infinite value gets no more lines than a small one).
struct ValueAxis {
    double step = 0.25;
    int ticks = 1;
    double top = 0.25;  // the value at the top of the plot
};

ValueAxis AxisUpTo(double highest)
{
    if (!std::isfinite(highest) || highest > 1e12) {
        highest = 1e12;
    }
    ValueAxis axis;
    for (int k = 0; k < 64 && highest / axis.step > MOST_TICKS; ++k) {
        axis.step *= k % 3 == 1 ? 2.5 : 2.0;
    }
    axis.ticks = std::min(MOST_TICKS + 1, static_cast<int>(std::floor(highest / axis.step)) + 1);
    axis.top = axis.ticks * axis.step;
    return axis;
}

// The grid lines and labels of a value axis.
void WriteValueAxis(LineWriter& writer, const ValueAxis& axis, double left, double plotWidth,
                    const std::function<double(double)>& yOf)
{
    for (int tick = 0; tick <= axis.ticks; ++tick) {
        const double value = tick * axis.step;
        AddLine(writer, "<line x1=\"" + Number(left) + "\" y1=\"" + Number(yOf(value)) + "\" x2=\"" +
                            Number(left + plotWidth) + "\" y2=\"" + Number(yOf(value)) + "\" stroke=\"#ddd\"/>");
        char label[32];
        std::snprintf(label, sizeof label, axis.step < 1.0 ? "%.2f" : "%.0f", value);
        AddLine(writer, Text(left - 4, yOf(value) + 4, label, "end", 11));
    }
}

// A plot's frame, PLOT_HEIGHT high, and its title above it.
void WritePlotFrame(LineWriter& writer, double left, double top, double plotWidth, const std::string& title)
{
    AddLine(writer, "<rect class=\"plot\" x=\"" + Number(left) + "\" y=\"" + Number(top) + "\" width=\"" +
                        Number(plotWidth) + "\" height=\"" + Number(PLOT_HEIGHT) +
                        "\" fill=\"#fafafa\" stroke=\"#888\"/>");
    AddLine(writer, Text(SVG_MARGIN, top - 8, title));
}

// What a plot's dashed line means, on a line of its own under the plot, where
// no curve can cross it.
void WriteDashedNote(LineWriter& writer, double left, double plotWidth, double top, const std::string& note)
{
    AddLine(writer, Text(left + plotWidth, top + PLOT_HEIGHT + PLOT_NOTE, note, "end", 10));
}

// The decades of n along a plot's log axis from 2 to `count`; a label near
// the right end ends there, so that it is not cut at the edge of the picture.
void WriteDecades(LineWriter& writer, std::size_t count, double left, double plotWidth, double top, double height,
                  const std::function<double(double)>& xOfN)
{
    AddLine(writer, Text(left, top + height + 14, "2", "middle", 11));
    double decade = 10.0;
    for (int k = 1; k <= 18 && decade <= static_cast<double>(count); ++k, decade *= 10.0) {
        const double x = xOfN(decade);
        AddLine(writer, "<line x1=\"" + Number(x) + "\" y1=\"" + Number(top) + "\" x2=\"" + Number(x) +
                            "\" y2=\"" + Number(top + height) + "\" stroke=\"#ddd\"/>");
        char label[32];
        std::snprintf(label, sizeof label, "%.0f", decade);
        const bool last = x > left + plotWidth - 30;
        AddLine(writer, Text(last ? left + plotWidth : x, top + height + 14, label, last ? "end" : "middle", 11));
    }
    AddLine(writer, Text(left + plotWidth / 2, top + height + 30, "n (first n points)", "middle", 11));
}

void WriteRhoPlot(LineWriter& writer, const PointList& list, const PrefixQuality& quality, double top, double width)
{
    const std::size_t count = PointCount(list);
    const double left = SVG_MARGIN + 44.0;  // room for the rho labels
    const double plotWidth = width - (left - SVG_MARGIN);
    const double height = PLOT_HEIGHT;
    WritePlotFrame(writer, left, top, plotWidth,
                   "rho = smallest distance among the first n / d_max(n), against n (log scale)");
    if (count < 2) {
        AddLine(writer, Text(left + plotWidth / 2, top + height / 2, "fewer than 2 points", "middle"));
        return;
    }

    // rho over each pixel column: its lowest value there, which is at the
    // column's first n or at a step inside it.
    const double logLow = std::log(2.0);
    const double logHigh = std::log(static_cast<double>(std::max<std::size_t>(count, 3)));
    const int columns = static_cast<int>(plotWidth);
    std::vector<double> lowest(static_cast<std::size_t>(columns), -1.0);
    double highestRho = 1.0;
    std::size_t step = 0;
    for (int column = 0; column < columns; ++column) {
        const auto nAt = [&](int c) {
            return static_cast<std::size_t>(std::ceil(std::exp(logLow + (logHigh - logLow) * c / columns) - 1e-9));
        };
        const std::size_t from = std::max<std::size_t>(2, nAt(column));
        const std::size_t to = column + 1 == columns ? count + 1 : nAt(column + 1);
        if (from >= to || from > count) {
            continue;
        }
        double value = RhoAt(quality, from);
        while (step < quality.steps.size() && quality.steps[step].n < to) {
            if (quality.steps[step].n >= from) {
                value = std::min(value, RhoAt(quality, quality.steps[step].n));
            }
            ++step;
        }
        lowest[static_cast<std::size_t>(column)] = value;
        highestRho = std::max(highestRho, value);
    }
    const ValueAxis axis = AxisUpTo(highestRho);
    const auto yOf = [&](double rho) { return top + height - rho / axis.top * height; };
    const auto xOfN = [&](double n) { return left + (std::log(n) - logLow) / (logHigh - logLow) * plotWidth; };
    WriteValueAxis(writer, axis, left, plotWidth, yOf);
    // rho = 1: as far apart as n points can be (the densest packing).
    AddLine(writer, "<line x1=\"" + Number(left) + "\" y1=\"" + Number(yOf(1.0)) + "\" x2=\"" +
                        Number(left + plotWidth) + "\" y2=\"" + Number(yOf(1.0)) +
                        "\" stroke=\"#666\" stroke-dasharray=\"6 4\"/>");
    WriteDashedNote(writer, left, plotWidth, top,
                    "dashed: rho = 1, d_max(n), the spacing of n points packed as densely as can be");
    WriteDecades(writer, count, left, plotWidth, top, height, xOfN);

    std::string points;
    for (int column = 0; column < columns; ++column) {
        const double value = lowest[static_cast<std::size_t>(column)];
        if (value >= 0.0) {
            points += Number(left + column + 0.5) + "," + Number(yOf(value)) + " ";
        }
    }
    AddLine(writer, "<polyline fill=\"none\" stroke=\"#21918c\" stroke-width=\"1.5\" points=\"" + points + "\"/>");
    if (quality.hasLowestRho) {
        const double x = xOfN(static_cast<double>(quality.lowestRhoAt));
        const double y = yOf(quality.lowestRho);
        char label[96];
        std::snprintf(label, sizeof label, "lowest over n >= 16: %.3f at n = %zu", quality.lowestRho,
                      quality.lowestRhoAt);
        AddLine(writer, "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) +
                            "\" r=\"4\" fill=\"none\" stroke=\"#c0392b\" stroke-width=\"1.5\"/>");
        AddLine(writer, Text(left + plotWidth - 6, top + 16, label, "end", 12));
    }
}

// What the colours, discs, numbers and outlines of the panels mean: the
// colour scale of the order (and of the density panel's strength), then a
// line naming what the panels draw.
void WriteLegend(LineWriter& writer, const PointList& list, const Shape& shape, const std::vector<std::size_t>& sizes,
                 std::size_t mostInACell, double top)
{
    const double x = SVG_MARGIN;
    AddLine(writer, "<defs><linearGradient id=\"order\">");
    for (int stop = 0; stop <= 4; ++stop) {
        AddLine(writer, "<stop offset=\"" + Number(stop / 4.0) + "\" stop-color=\"" + OrderColour(stop / 4.0) + "\"/>");
    }
    AddLine(writer, "</linearGradient></defs>");
    AddLine(writer, Text(x, top + 10, "colour = place in the list: first", "start", 11));
    AddLine(writer, "<rect x=\"" + Number(x + 172) + "\" y=\"" + Number(top + 1) +
                        "\" width=\"100\" height=\"11\" fill=\"url(#order)\"/>");
    AddLine(writer, Text(x + 277, top + 10, "last", "start", 11));
    if (mostInACell > 0) {
        const double at = x + 320;
        AddLine(writer, Text(at, top + 10, "density cells: colour = mean place, strength = points in it:", "start", 11));
        for (int box = 0; box < 5; ++box) {
            AddLine(writer, "<rect x=\"" + Number(at + 360 + box * 12) + "\" y=\"" + Number(top + 1) +
                                "\" width=\"12\" height=\"11\" fill=\"#21918c\" fill-opacity=\"" +
                                Number(0.25 + 0.75 * box / 4.0) + "\"/>");
        }
        AddLine(writer, Text(at + 356, top + 10, "1", "end", 11));
        AddLine(writer, Text(at + 424, top + 10, std::to_string(mostInACell), "start", 11));
    }
    std::vector<std::string> notes;
    const bool smallPanels = sizes.size() > 1;
    if (shape.kind != ShapeKind::Cube) {
        // The shapes' panels: discs in every dimension, unnumbered.
        if (smallPanels) {
            notes.emplace_back("discs: half the smallest distance (in the shape's own) among the panel's points");
        }
    } else if (list.dimension == 3) {
        notes.emplace_back("x-y view: larger, stronger dots lie higher in z");
    } else if (smallPanels) {
        notes.emplace_back("discs: half the smallest distance among the panel's points");
    }
    if (shape.kind == ShapeKind::Cube && sizes.front() <= (list.dimension == 1 ? MOST_NUMBERED / 4 : MOST_NUMBERED)) {
        notes.emplace_back("numbers: place in the list (0 = first)");
    }
    if (list.range == TableRange::Signed && list.dimension >= 2) {
        notes.emplace_back("dashed circle: the unit disc");
    }
    std::string line;
    for (const std::string& note : notes) {
        line += line.empty() ? "" : "; ";
        line += note;
    }
    if (!line.empty()) {
        AddLine(writer, Text(x, top + 28, line, "start", 11));
    }
}

// Coverage (the largest empty circle over the ideal covering radius) of each
// prefix measured, against n on the rho plot's axis; 1 is the best covering.
// Fewer rows measured than `rows`: the plot says up to which n.
void WriteCoveragePlot(LineWriter& writer, std::size_t count, std::span<const CoverageRow> coverage, std::size_t rows,
                       double top, double width)
{
    const double left = SVG_MARGIN + 44.0;
    const double plotWidth = width - (left - SVG_MARGIN);
    const double height = PLOT_HEIGHT;
    WritePlotFrame(writer, left, top, plotWidth,
                   "coverage = largest empty circle among the first n / ideal covering radius, against n (log scale)");
    if (count < 2) {
        AddLine(writer, Text(left + plotWidth / 2, top + height / 2, "fewer than 2 points", "middle"));
        return;
    }
    const double logLow = std::log(2.0);
    const double logHigh = std::log(static_cast<double>(std::max<std::size_t>(count, 3)));
    double highest = 2.0;
    for (const CoverageRow& row : coverage) {
        if (row.n >= 2) {
            highest = std::max(highest, row.coverage);
        }
    }
    const ValueAxis axis = AxisUpTo(highest);
    // A value beyond the axis's top (at most 1e12) is drawn at the top.
    const auto yOf = [&](double value) { return top + height - std::min(value, axis.top) / axis.top * height; };
    const auto xOfN = [&](double n) { return left + (std::log(n) - logLow) / (logHigh - logLow) * plotWidth; };
    WriteValueAxis(writer, axis, left, plotWidth, yOf);
    // coverage = 1: the covering of n points as thin as can be.
    AddLine(writer, "<line x1=\"" + Number(left) + "\" y1=\"" + Number(yOf(1.0)) + "\" x2=\"" +
                        Number(left + plotWidth) + "\" y2=\"" + Number(yOf(1.0)) +
                        "\" stroke=\"#666\" stroke-dasharray=\"6 4\"/>");
    WriteDashedNote(writer, left, plotWidth, top,
                    "dashed: coverage = 1, n points in the ideal covering (hexagonal in 2-D, body-centred cubic in 3-D)");
    WriteDecades(writer, count, left, plotWidth, top, height, xOfN);
    std::string points;
    const CoverageRow* worst = nullptr;
    for (const CoverageRow& row : coverage) {
        if (row.n < 2) {
            continue;
        }
        const std::string x = Number(xOfN(static_cast<double>(row.n)));
        const std::string y = Number(yOf(row.coverage));
        points += x + "," + y + " ";
        AddLine(writer, "<circle cx=\"" + x + "\" cy=\"" + y + "\" r=\"2\" fill=\"#3b528b\"/>");
        if (row.n >= 16 && (worst == nullptr || row.coverage > worst->coverage)) {
            worst = &row;
        }
    }
    AddLine(writer, "<polyline fill=\"none\" stroke=\"#3b528b\" stroke-width=\"1.5\" points=\"" + points + "\"/>");
    if (coverage.size() < rows) {
        // The rows not measured shaded, and a note under the plot at the
        // left, where the dashed line's note leaves room.
        const double from = coverage.empty() ? left : xOfN(static_cast<double>(coverage.back().n));
        AddLine(writer, "<rect x=\"" + Number(from) + "\" y=\"" + Number(top) + "\" width=\"" +
                            Number(left + plotWidth - from) + "\" height=\"" + Number(height) +
                            "\" fill=\"#888\" fill-opacity=\"0.12\"/>");
        AddLine(writer, Text(left, top + PLOT_HEIGHT + PLOT_NOTE,
                             coverage.empty() ? std::string("coverage not measured")
                                              : "coverage measured up to n = " + std::to_string(coverage.back().n),
                             "start", 10));
    }
    if (worst != nullptr) {
        AddLine(writer, "<circle cx=\"" + Number(xOfN(static_cast<double>(worst->n))) + "\" cy=\"" +
                            Number(yOf(worst->coverage)) +
                            "\" r=\"4\" fill=\"none\" stroke=\"#c0392b\" stroke-width=\"1.5\"/>");
        char label[96];
        std::snprintf(label, sizeof label, "worst over n >= 16: %.3f at n = %zu", worst->coverage, worst->n);
        AddLine(writer, Text(left + plotWidth - 6, top + 16, label, "end", 12));
    }
}

}  // namespace

void WriteReportSvg(LineWriter& writer, const PointList& list, const Shape& shape, const PrefixQuality& quality,
                    std::span<const CoverageRow> coverage)
{
    const std::size_t count = PointCount(list);
    const int d = list.dimension;

    std::vector<std::size_t> sizes;
    for (const std::size_t size : SMALL_PANELS) {
        if (size < count) {
            sizes.push_back(size);
        }
    }
    sizes.push_back(count);

    const bool cube = shape.kind == ShapeKind::Cube;
    const double panelHeight = !cube ? ShapePanelHeight(shape, d, SVG_PANEL, SVG_STRIP) : d == 1 ? SVG_STRIP : SVG_PANEL;
    const double width = SVG_MARGIN * 2 + 4 * SVG_PANEL + 3 * SVG_MARGIN;
    const double panelsTop = SVG_MARGIN + 24 + CAPTION;
    const double legendTop = panelsTop + panelHeight + 10;
    const double plotTop = legendTop + LEGEND + 30;
    // The coverage plot below the rho plot, for lists of a cube or a box.
    const bool covered = CoverageMeasured(shape);
    const double coverageTop = plotTop + PLOT_HEIGHT + PLOT_NOTE + 34;
    const double height = (covered ? coverageTop : plotTop) + PLOT_HEIGHT + PLOT_NOTE + 10 + SVG_MARGIN;
    const View view = ViewOf(list);

    AddLine(writer, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    AddLine(writer, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) + "\" height=\"" +
                        Number(height) + "\" viewBox=\"0 0 " + Number(width) + " " + Number(height) +
                        "\" font-family=\"sans-serif\">");
    AddLine(writer, "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>");
    AddLine(writer, Text(SVG_MARGIN, SVG_MARGIN + 10,
                         "Prefix quality of " + std::to_string(count) + (count == 1 ? " point" : " points") + ", " +
                             std::to_string(d) + "-D" + (!cube ? ShapeViewNote(shape, d) : d == 3 ? " (x-y view)" : "") +
                             (!cube ? "" : list.range == TableRange::Signed ? ", over [-1, 1]" : ", over [0, 1]"),
                         "start", 14));
    std::size_t mostInACell = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Panel panel;
        panel.x = SVG_MARGIN + static_cast<double>(i) * (SVG_PANEL + SVG_MARGIN);
        panel.y = panelsTop;
        panel.width = SVG_PANEL;
        panel.height = panelHeight;
        panel.view = view;
        panel.scale = (SVG_PANEL - 2.0 * PADDING) / (view.high - view.low);
        const std::size_t n = sizes[i];
        const bool all = n == count;
        const bool dense = all && count > MOST_POINTS_DRAWN;
        std::string caption = all ? "all " + std::to_string(count) : "first " + std::to_string(n);
        if (dense) {
            caption += " (density)";
        }
        AddLine(writer, Text(panel.x, panel.y - 6, caption));
        AddLine(writer, "<rect class=\"panel\" x=\"" + Number(panel.x) + "\" y=\"" + Number(panel.y) +
                            "\" width=\"" + Number(panel.width) + "\" height=\"" + Number(panel.height) +
                            "\" fill=\"#fafafa\" stroke=\"#888\"/>");
        // Discs of points near an edge stop at the frame.
        const std::string clip = "panel-" + std::to_string(i);
        AddLine(writer, "<clipPath id=\"" + clip + "\"><rect x=\"" + Number(panel.x) + "\" y=\"" + Number(panel.y) +
                            "\" width=\"" + Number(panel.width) + "\" height=\"" + Number(panel.height) +
                            "\"/></clipPath>");
        AddLine(writer, "<g clip-path=\"url(#" + clip + ")\">");
        if (!cube) {
            const double radius = all ? 0.0 : SmallestAmong(quality, n) / 2.0;
            mostInACell = std::max(mostInACell, WriteShapePanel(writer, list, shape,
                                                                PanelFrame{panel.x, panel.y, panel.width, panel.height},
                                                                n, radius, dense));
        } else if (dense) {
            mostInACell = WriteDensity(writer, list, panel);
        } else {
            const double radius = all || d == 3 ? 0.0 : SmallestAmong(quality, n) / 2.0;
            WritePoints(writer, list, panel, n, radius);
        }
        if (cube) {
            WriteUnitDisc(writer, list, panel);
        }
        AddLine(writer, "</g>");
    }
    WriteLegend(writer, list, shape, sizes, mostInACell, legendTop);
    WriteRhoPlot(writer, list, quality, plotTop, width - 2 * SVG_MARGIN);
    if (covered) {
        WriteCoveragePlot(writer, count, coverage, quality.rows.size(), coverageTop, width - 2 * SVG_MARGIN);
    }
    AddLine(writer, "</svg>");
}

}  // namespace quorvell::kit
