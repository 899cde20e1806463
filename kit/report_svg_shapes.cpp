#include "kit/report_svg_shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace quorvell::kit {
namespace {

constexpr int PADDING = 6;           // inside a panel's frame
constexpr int DENSITY_CELLS = 100;   // per axis of a view, when drawing density
constexpr double TILE_MARGIN = 0.25; // of the neighbouring tiles shown around a periodic one
constexpr double IMAGE_OPACITY = 0.4;
constexpr double SQRT2 = std::numbers::sqrt2;

enum class Outline { None, Rectangle, Circle };

// One view of a panel: a rectangle of the plane (u, v) drawn to scale in a
// part of the panel. The sphere has two views, every other shape one.
struct View {
    double low[2] = {0.0, 0.0};
    double high[2] = {1.0, 1.0};
    Outline outline = Outline::None;
    double outlineHigh[2] = {1.0, 1.0};  // the rectangle [0, high] or the circle of radius high[0]
    bool dashed = false;
    const char* label = nullptr;
    // Where it is drawn, in pixels: the data rectangle's lower left corner and
    // the scale.
    double left = 0.0;
    double bottom = 0.0;
    double scale = 1.0;
};

// Where a point lands: its view and place there; for an equal-area view, how
// the projection stretches a small circle around it.
struct Placed {
    int view = 0;
    double u = 0.0;
    double v = 0.0;
    double depth = -1.0;   // 0 (far) to 1 (near) for x-y views of 3-D shapes; -1 without
    double squeeze = 1.0;  // a Lambert view shrinks a small circle radially by this, widens it by 1 / this
};

std::vector<View> ViewsOf(const Shape& shape, int dimension)
{
    View view;
    switch (shape.kind) {
    case ShapeKind::Box:
        view.high[0] = shape.extent[0];
        view.high[1] = dimension > 1 ? shape.extent[1] : 1.0;
        view.outline = Outline::Rectangle;
        view.outlineHigh[0] = view.high[0];
        view.outlineHigh[1] = view.high[1];
        return {view};
    case ShapeKind::Disc:
    case ShapeKind::Ball:
    case ShapeKind::CosineHemisphere:
        view.low[0] = view.low[1] = -1.0;
        view.outline = Outline::Circle;
        return {view};
    case ShapeKind::Hemisphere:
    case ShapeKind::Sphere: {
        view.low[0] = view.low[1] = -SQRT2;
        view.high[0] = view.high[1] = SQRT2;
        view.outline = Outline::Circle;
        view.outlineHigh[0] = SQRT2;
        if (shape.kind == ShapeKind::Hemisphere) {
            return {view};
        }
        View upper = view;
        View lower = view;
        upper.label = "z &gt;= 0, from +z";  // XML text
        lower.label = "z &lt; 0, from -z";
        return {upper, lower};
    }
    case ShapeKind::Periodic:
        view.low[0] = view.low[1] = -TILE_MARGIN;
        view.high[0] = view.high[1] = 1.0 + TILE_MARGIN;
        view.outline = Outline::Rectangle;
        view.dashed = true;
        return {view};
    case ShapeKind::Cube:
        break;
    }
    return {view};
}

// Places the views in the frame: stacked, each as large as its part allows,
// centred (a 1-D view is a strip across the middle).
void Arrange(std::vector<View>& views, const PanelFrame& frame, int dimension)
{
    const double partHeight = frame.height / static_cast<double>(views.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
        View& view = views[i];
        const double width = view.high[0] - view.low[0];
        const double height = dimension == 1 ? 0.0 : view.high[1] - view.low[1];
        const double roomX = frame.width - 2.0 * PADDING;
        const double roomY = partHeight - 2.0 * PADDING;
        view.scale = dimension == 1 ? roomX / width : std::min(roomX / width, roomY / height);
        view.left = frame.x + (frame.width - width * view.scale) / 2.0 - view.low[0] * view.scale;
        const double top = frame.y + static_cast<double>(i) * partHeight;
        view.bottom = dimension == 1 ? top + partHeight / 2.0
                                     : top + (partHeight + height * view.scale) / 2.0 + view.low[1] * view.scale;
    }
}

double PixelX(const View& view, double u)
{
    return view.left + u * view.scale;
}

double PixelY(const View& view, double v)
{
    return view.bottom - v * view.scale;  // v grows upwards
}

Placed Place(const Shape& shape, const double* p, int dimension)
{
    Placed placed;
    placed.u = p[0];
    placed.v = dimension > 1 ? p[1] : 0.0;
    switch (shape.kind) {
    case ShapeKind::Box:
        if (dimension == 3) {
            placed.depth = p[2] / shape.extent[2];
        }
        break;
    case ShapeKind::Ball:
        placed.depth = (p[2] + 1.0) / 2.0;
        break;
    case ShapeKind::Periodic:
        if (dimension == 3) {
            placed.depth = p[2];
        }
        break;
    case ShapeKind::Sphere:
    case ShapeKind::Hemisphere: {
        // Lambert's azimuthal equal-area projection from the nearer pole:
        // (x, y) * sqrt(2 / (1 + |z|)); a small circle at polar angle t is
        // squeezed radially by cos(t / 2) = sqrt((1 + |z|) / 2) and widened
        // by its inverse across.
        const bool lower = shape.kind == ShapeKind::Sphere && p[2] < 0.0;
        const double height = std::clamp(lower ? -p[2] : p[2], 0.0, 1.0);
        const double k = std::sqrt(2.0 / (1.0 + height));
        placed.view = lower ? 1 : 0;
        placed.u = p[0] * k;
        placed.v = p[1] * k;
        placed.squeeze = std::sqrt((1.0 + height) / 2.0);
        break;
    }
    case ShapeKind::Disc:
    case ShapeKind::CosineHemisphere:
    case ShapeKind::Cube:
        break;
    }
    placed.depth = placed.depth < 0.0 ? -1.0 : std::clamp(placed.depth, 0.0, 1.0);
    return placed;
}

// The shifts of a periodic point's copies that show in the view (0 first);
// only (0, 0) for other shapes.
std::vector<std::pair<double, double>> Copies(const Shape& shape, const View& view, const Placed& placed,
                                              int dimension, double reach)
{
    if (shape.kind != ShapeKind::Periodic) {
        return {{0.0, 0.0}};
    }
    std::vector<std::pair<double, double>> shifts = {{0.0, 0.0}};
    const int ySteps = dimension == 1 ? 0 : 1;
    for (int dy = -ySteps; dy <= ySteps; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) {
                continue;
            }
            const double u = placed.u + dx;
            const double v = placed.v + dy;
            const bool shows = u + reach >= view.low[0] && u - reach <= view.high[0] &&
                               (dimension == 1 || (v + reach >= view.low[1] && v - reach <= view.high[1]));
            if (shows) {
                shifts.emplace_back(dx, dy);
            }
        }
    }
    return shifts;
}

void WriteOutline(LineWriter& writer, const View& view, int dimension)
{
    const std::string dash = view.dashed ? " stroke-dasharray=\"4 3\"" : "";
    if (view.outline == Outline::Circle) {
        AddLine(writer, "<circle class=\"outline\" cx=\"" + SvgNumber(PixelX(view, 0.0)) + "\" cy=\"" +
                            SvgNumber(PixelY(view, 0.0)) + "\" r=\"" + SvgNumber(view.outlineHigh[0] * view.scale) +
                            "\" fill=\"none\" stroke=\"#555\" stroke-width=\"1\"" + dash + "/>");
    } else if (view.outline == Outline::Rectangle) {
        const double height = dimension == 1 ? 28.0 : view.outlineHigh[1] * view.scale;
        const double top = dimension == 1 ? view.bottom - 14.0 : PixelY(view, view.outlineHigh[1]);
        AddLine(writer, "<rect class=\"outline\" x=\"" + SvgNumber(PixelX(view, 0.0)) + "\" y=\"" + SvgNumber(top) +
                            "\" width=\"" + SvgNumber(view.outlineHigh[0] * view.scale) + "\" height=\"" +
                            SvgNumber(height) + "\" fill=\"none\" stroke=\"#555\" stroke-width=\"1\"" + dash + "/>");
    }
    if (view.label != nullptr) {
        AddLine(writer, "<text x=\"" + SvgNumber(PixelX(view, view.low[0]) + 2.0) + "\" y=\"" +
                            SvgNumber(PixelY(view, view.high[1]) + 10.0) + "\" font-size=\"10\" fill=\"#555\">" +
                            view.label + "</text>");
    }
}

// One copy of a point: its spacing disc (a strip in 1-D) when `radius` is
// positive, then its dot.
void WriteCopy(LineWriter& writer, const View& view, const Placed& placed, double u, double v, int dimension,
               double radius, double dot, const std::string& colour, double opacity)
{
    const double x = PixelX(view, u);
    const std::string fade = opacity < 1.0 ? " opacity=\"" + SvgNumber(opacity) + "\"" : "";
    if (dimension == 1) {
        const double middle = view.bottom;
        if (radius > 0.0) {
            AddLine(writer, "<rect x=\"" + SvgNumber(x - radius * view.scale) + "\" y=\"" + SvgNumber(middle - 12) +
                                "\" width=\"" + SvgNumber(2 * radius * view.scale) + "\" height=\"24\" fill=\"" +
                                colour + "\" fill-opacity=\"0.25\"" + fade + "/>");
        }
        AddLine(writer, "<line x1=\"" + SvgNumber(x) + "\" y1=\"" + SvgNumber(middle - 14) + "\" x2=\"" +
                            SvgNumber(x) + "\" y2=\"" + SvgNumber(middle + 14) + "\" stroke=\"" + colour +
                            "\" stroke-width=\"" + SvgNumber(std::min(dot, 1.5)) + "\"" + fade + "/>");
        return;
    }
    const double y = PixelY(view, v);
    if (radius > 0.0) {
        const std::string paint = "\" fill=\"" + colour + "\" fill-opacity=\"0.22\" stroke=\"" + colour +
                                  "\" stroke-opacity=\"0.5\"" + fade + "/>";
        if (placed.squeeze < 1.0 && std::hypot(u, v) > 1e-9) {
            // The ellipse that the equal-area view makes of the disc: its
            // radial axis (rx) along the direction from the pole.
            const double angle = std::atan2(-v, u) * 180.0 / std::numbers::pi;
            AddLine(writer, "<ellipse cx=\"" + SvgNumber(x) + "\" cy=\"" + SvgNumber(y) + "\" rx=\"" +
                                SvgNumber(radius * placed.squeeze * view.scale) + "\" ry=\"" +
                                SvgNumber(radius / placed.squeeze * view.scale) + "\" transform=\"rotate(" +
                                SvgNumber(angle) + " " + SvgNumber(x) + " " + SvgNumber(y) + ")" + paint);
        } else {
            AddLine(writer, "<circle cx=\"" + SvgNumber(x) + "\" cy=\"" + SvgNumber(y) + "\" r=\"" +
                                SvgNumber(radius * view.scale) + paint);
        }
    }
    const std::string depth =
        placed.depth >= 0.0 ? " fill-opacity=\"" + SvgNumber(0.25 + 0.75 * placed.depth) + "\"" : "";
    AddLine(writer, "<circle cx=\"" + SvgNumber(x) + "\" cy=\"" + SvgNumber(y) + "\" r=\"" + SvgNumber(dot) +
                        "\" fill=\"" + colour + "\"" + depth + fade + "/>");
}

void WritePoints(LineWriter& writer, const PointList& list, const Shape& shape, const std::vector<View>& views,
                 std::size_t n, double radius)
{
    const int d = list.dimension;
    const std::size_t stride = static_cast<std::size_t>(d);
    std::vector<Placed> placed(n);
    for (std::size_t i = 0; i < n; ++i) {
        placed[i] = Place(shape, list.coordinates.data() + i * stride, d);
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Far (low) points first, so that near ones lie on top.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return placed[a].depth < placed[b].depth; });
    const double side = (views[0].high[0] - views[0].low[0]) * views[0].scale;
    const double dot = std::clamp(side / std::sqrt(static_cast<double>(n)) / 5.0, 0.7, 3.0);
    // Copies of a periodic tile first, so that the tile's own points lie on top.
    for (const bool own : {false, true}) {
        for (const std::size_t i : order) {
            const View& view = views[static_cast<std::size_t>(placed[i].view)];
            const std::string colour =
                OrderColour(n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0);
            for (const auto& [dx, dy] : Copies(shape, view, placed[i], d, radius)) {
                const bool isOwn = dx == 0.0 && dy == 0.0;
                if (isOwn == own) {
                    WriteCopy(writer, view, placed[i], placed[i].u + dx, placed[i].v + dy, d, radius, dot, colour,
                              isOwn ? 1.0 : IMAGE_OPACITY);
                }
            }
        }
    }
}

// Every point as density: the cells of each view shaded by how many points
// they hold and coloured by their mean place in the list.
std::size_t WriteDensity(LineWriter& writer, const PointList& list, const Shape& shape, const std::vector<View>& views)
{
    const std::size_t count = PointCount(list);
    const int d = list.dimension;
    const int rows = d == 1 ? 1 : DENSITY_CELLS;
    const std::size_t cellsPerView = static_cast<std::size_t>(DENSITY_CELLS * rows);
    std::vector<double> placeSum(cellsPerView * views.size(), 0.0);
    std::vector<std::size_t> hits(placeSum.size(), 0);
    // A periodic view counts its tile only; the others their whole rectangle.
    auto bounds = [&](const View& view, int axis, double& low, double& high) {
        low = shape.kind == ShapeKind::Periodic ? 0.0 : view.low[axis];
        high = shape.kind == ShapeKind::Periodic ? 1.0 : view.high[axis];
    };
    for (std::size_t i = 0; i < count; ++i) {
        const Placed placed = Place(shape, list.coordinates.data() + i * static_cast<std::size_t>(d), d);
        const View& view = views[static_cast<std::size_t>(placed.view)];
        int cell[2] = {0, 0};
        for (int axis = 0; axis < (d == 1 ? 1 : 2); ++axis) {
            double low = 0.0;
            double high = 1.0;
            bounds(view, axis, low, high);
            const double t = ((axis == 0 ? placed.u : placed.v) - low) / (high - low);
            cell[axis] = std::clamp(static_cast<int>(t * DENSITY_CELLS), 0, DENSITY_CELLS - 1);
        }
        const std::size_t index = static_cast<std::size_t>(placed.view) * cellsPerView +
                                  static_cast<std::size_t>(cell[1] * DENSITY_CELLS + cell[0]);
        placeSum[index] += static_cast<double>(i) / static_cast<double>(count - 1);
        ++hits[index];
    }
    const std::size_t most = std::max<std::size_t>(1, *std::max_element(hits.begin(), hits.end()));
    AddLine(writer, "<g shape-rendering=\"crispEdges\">");
    for (std::size_t v = 0; v < views.size(); ++v) {
        const View& view = views[v];
        double low[2];
        double high[2];
        bounds(view, 0, low[0], high[0]);
        bounds(view, 1, low[1], high[1]);
        const double width = (high[0] - low[0]) / DENSITY_CELLS * view.scale;
        const double height = d == 1 ? 24.0 : (high[1] - low[1]) / DENSITY_CELLS * view.scale;
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < DENSITY_CELLS; ++column) {
                const std::size_t index = v * cellsPerView + static_cast<std::size_t>(row * DENSITY_CELLS + column);
                if (hits[index] == 0) {
                    continue;
                }
                const double x = PixelX(view, low[0]) + column * width;
                const double y = d == 1 ? view.bottom - 12.0 : PixelY(view, low[1]) - (row + 1) * height;
                const double opacity = 0.25 + 0.75 * static_cast<double>(hits[index]) / static_cast<double>(most);
                AddLine(writer, "<rect x=\"" + SvgNumber(x) + "\" y=\"" + SvgNumber(y) + "\" width=\"" +
                                    SvgNumber(width) + "\" height=\"" + SvgNumber(height) + "\" fill=\"" +
                                    OrderColour(placeSum[index] / static_cast<double>(hits[index])) +
                                    "\" fill-opacity=\"" + SvgNumber(opacity) + "\"/>");
            }
        }
    }
    AddLine(writer, "</g>");
    return most;
}

}  // namespace

double ShapePanelHeight(const Shape& shape, int dimension, double width, double strip)
{
    if (dimension == 1) {
        return strip;
    }
    if (shape.kind == ShapeKind::Sphere) {
        return 2.0 * width - 2.0 * PADDING;  // two discs, one above the other
    }
    if (shape.kind == ShapeKind::Box) {
        // The box to scale across the panel's width, never taller than two widths.
        const double ratio = shape.extent[1] / shape.extent[0];
        return std::clamp((width - 2.0 * PADDING) * ratio + 2.0 * PADDING, 3.0 * PADDING, 2.0 * width);
    }
    return width;
}

std::string ShapeViewNote(const Shape& shape, int dimension)
{
    switch (shape.kind) {
    case ShapeKind::Box:
        return std::string(" box") + (dimension == 3 ? " (x-y projection, stronger = higher z)" : "");
    case ShapeKind::Disc:
        return " disc";
    case ShapeKind::Ball:
        return " ball (x-y projection, stronger = higher z)";
    case ShapeKind::Sphere:
        return " sphere (equal-area views of each half)";
    case ShapeKind::Hemisphere:
        return " hemisphere (equal-area view from above)";
    case ShapeKind::CosineHemisphere:
        return " cosine-weighted hemisphere ((x, y): the disc below it)";
    case ShapeKind::Periodic:
        return std::string(" periodic (dashed: the tile)") +
               (dimension == 3 ? " x-y projection" : "");
    case ShapeKind::Cube:
        break;
    }
    return {};
}

std::size_t WriteShapePanel(LineWriter& writer, const PointList& list, const Shape& shape, const PanelFrame& frame,
                            std::size_t n, double radius, bool density)
{
    const int d = list.dimension;
    std::vector<View> views = ViewsOf(shape, d);
    Arrange(views, frame, d);
    std::size_t most = 0;
    if (density) {
        most = WriteDensity(writer, list, shape, views);
    } else {
        WritePoints(writer, list, shape, views, std::min(n, PointCount(list)), radius);
    }
    for (const View& view : views) {
        WriteOutline(writer, view, d);
    }
    return most;
}

}  // namespace quorvell::kit
