// The README's table of prefix quality per shape, measured as `quorvell-kit
// report --shape` measures it (each shape's own distance and measure):
//
//   shape_rho_table [--count N] [--seeds S] [--progression NAME] [--dimension D] [--shape SHAPE]...
//
// NAME is a progression's name (classic by default); D keeps the rows of one
// dimension, each --shape the rows of that shape (all by default), so that
// runs can share the work.
//
// 1. For every shape and dimension (the cube's sets beside them), the lowest
//    rho over every prefix n >= 16 of sets of N points (default 10^5), for
//    seeds 1 to S (default 10): the lowest, median and highest over the seeds.
// 2. For the disc and the hemispheres at n <= 256: the lowest rho over
//    16 <= n <= 256 of the shape's own sets, of the square's sets mapped onto
//    the shape (the concentric map, lifted to the hemisphere by the map that
//    keeps its measure), and of a golden-angle spiral of 256 points; and the
//    radius of the largest empty circle (in the shape's distance, centred in
//    the shape) among the first 16, 64 and 256 points. A spiral's first points
//    lie near its centre and leave the rim empty: its rho over prefixes is low
//    and its largest empty circle at 16 points is large.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "kit/generated_set.h"
#include "kit/prefix_quality.h"
#include "kit/shape_measure.h"

namespace {

using quorvell::GenerateOptions;
using quorvell::Shape;
using quorvell::ShapeKind;
using quorvell::kit::PointList;

struct ShapeRow {
    const char* label;
    Shape shape;
    int dimension;
};

quorvell::Progression progression = quorvell::Progression::Classic;

PointList Generated(const Shape& shape, int dimension, uint32_t seed, std::size_t count)
{
    GenerateOptions options;
    options.shape = shape;
    options.progression = progression;
    const quorvell::kit::GeneratedSet set = quorvell::kit::GenerateSet(seed, dimension, count, options);
    if (set.status != quorvell::Status::Ok) {
        std::fprintf(stderr, "generation failed: %s\n", quorvell::StatusText(set.status));
        std::exit(1);
    }
    const auto coordinates = quorvell::kit::Coordinates(set);
    return PointList{dimension, std::vector<double>(coordinates.begin(), coordinates.end())};
}

// The lowest rho over prefixes from..to of a list of a shape.
double LowestRho(const Shape& shape, const PointList& list, std::size_t from, std::size_t to)
{
    PointList measured = quorvell::kit::MeasuredPoints(shape, list);
    const quorvell::kit::PrefixQuality quality =
        quorvell::kit::MeasurePrefixQuality(measured, quorvell::kit::ShapeMeasureSpace(shape, list.dimension));
    double lowest = INFINITY;
    auto consider = [&](std::size_t n) {
        if (n >= from && n <= to) {
            lowest = std::min(lowest, quorvell::kit::RhoAt(quality, n));
        }
    };
    consider(from);
    for (const quorvell::kit::DistanceStep& step : quality.steps) {
        consider(step.n);
    }
    return lowest;
}

PointList Prefix(const PointList& list, std::size_t n)
{
    return PointList{list.dimension, std::vector<double>(list.coordinates.begin(),
                                                         list.coordinates.begin() + static_cast<std::ptrdiff_t>(
                                                                                        n * static_cast<std::size_t>(list.dimension)))};
}

// Shirley and Chiu's concentric map of [0, 1]^2 onto the unit disc.
void ConcentricDisc(double u, double v, double& x, double& y)
{
    const double a = 2.0 * u - 1.0;
    const double b = 2.0 * v - 1.0;
    if (a == 0.0 && b == 0.0) {
        x = y = 0.0;
        return;
    }
    double r = 0.0;
    double phi = 0.0;
    if (std::fabs(a) > std::fabs(b)) {
        r = a;
        phi = std::numbers::pi / 4.0 * (b / a);
    } else {
        r = b;
        phi = std::numbers::pi / 2.0 - std::numbers::pi / 4.0 * (a / b);
    }
    x = r * std::cos(phi);
    y = r * std::sin(phi);
}

// A point (x, y) of the disc on the shape: the disc itself; the hemisphere by
// the lift that keeps area (z = 1 - r^2, (x, y) scaled by sqrt(2 - r^2)); the
// cosine-weighted hemisphere by z = sqrt(1 - r^2).
void OntoShape(ShapeKind kind, double x, double y, std::vector<double>& out)
{
    const double r2 = std::min(1.0, x * x + y * y);
    if (kind == ShapeKind::Disc) {
        out.insert(out.end(), {x, y});
    } else if (kind == ShapeKind::Hemisphere) {
        const double scale = std::sqrt(2.0 - r2);
        out.insert(out.end(), {x * scale, y * scale, 1.0 - r2});
    } else {
        out.insert(out.end(), {x, y, std::sqrt(1.0 - r2)});
    }
}

PointList MappedSquareSet(ShapeKind kind, uint32_t seed, std::size_t count)
{
    const PointList square = Generated(Shape{}, 2, seed, count);
    PointList list{kind == ShapeKind::Disc ? 2 : 3, {}};
    for (std::size_t i = 0; i < count; ++i) {
        double x = 0.0;
        double y = 0.0;
        ConcentricDisc(square.coordinates[2 * i], square.coordinates[2 * i + 1], x, y);
        OntoShape(kind, x, y, list.coordinates);
    }
    return list;
}

// Vogel's golden-angle spiral of `count` points over the disc (radius
// sqrt((i + 1/2) / count)), lifted onto the shape as above.
PointList GoldenSpiral(ShapeKind kind, std::size_t count)
{
    const double golden = std::numbers::pi * (3.0 - std::sqrt(5.0));
    PointList list{kind == ShapeKind::Disc ? 2 : 3, {}};
    for (std::size_t i = 0; i < count; ++i) {
        const double r = std::sqrt((static_cast<double>(i) + 0.5) / static_cast<double>(count));
        const double angle = golden * static_cast<double>(i);
        OntoShape(kind, r * std::cos(angle), r * std::sin(angle), list.coordinates);
    }
    return list;
}

// The radius of the largest empty circle among the first n points, its
// centre anywhere in the shape (searched on a fine grid of the disc below it,
// lifted as the points were), in the shape's own distance.
double LargestEmptyCircle(ShapeKind kind, const PointList& list, std::size_t n)
{
    const Shape shape{kind, {1, 1, 1}};
    const PointList measured = quorvell::kit::MeasuredPoints(shape, Prefix(list, n));
    const std::size_t d = static_cast<std::size_t>(measured.dimension);
    constexpr int STEPS = 300;
    double largest = 0.0;
    std::vector<double> centre;
    for (int i = 0; i <= STEPS; ++i) {
        for (int j = 0; j <= STEPS; ++j) {
            const double x = -1.0 + 2.0 * i / STEPS;
            const double y = -1.0 + 2.0 * j / STEPS;
            if (x * x + y * y > 1.0) {
                continue;
            }
            centre.clear();
            OntoShape(kind, x, y, centre);
            if (kind == ShapeKind::CosineHemisphere) {
                centre.resize(2);  // measured in (x, y)
            }
            double nearest = INFINITY;
            for (std::size_t p = 0; p < n; ++p) {
                double sum = 0.0;
                for (std::size_t axis = 0; axis < d; ++axis) {
                    const double difference = centre[axis] - measured.coordinates[p * d + axis];
                    sum += difference * difference;
                }
                nearest = std::min(nearest, sum);
            }
            largest = std::max(largest, std::sqrt(nearest));
        }
    }
    return largest;
}

struct Spread {
    double low = 0.0;
    double median = 0.0;
    double high = 0.0;
};

Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t m = values.size();
    return Spread{values.front(), m % 2 == 1 ? values[m / 2] : (values[m / 2 - 1] + values[m / 2]) / 2.0,
                  values.back()};
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t count = 100000;
    uint32_t seeds = 10;
    int onlyDimension = 0;
    std::vector<std::string> onlyShapes;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--count") == 0) {
            count = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--seeds") == 0) {
            seeds = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        } else if (std::strcmp(argv[i], "--shape") == 0) {
            onlyShapes.emplace_back(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--dimension") == 0) {
            onlyDimension = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--progression") == 0) {
            const auto parsed = quorvell::ParseProgressionName(argv[i + 1]);
            if (!parsed) {
                std::fprintf(stderr, "unknown progression %s\n", argv[i + 1]);
                return 2;
            }
            progression = *parsed;
        }
    }
    const std::vector<ShapeRow> rows = {
        {"cube", Shape{}, 1},
        {"periodic", Shape{ShapeKind::Periodic, {1, 1, 1}}, 1},
        {"cube", Shape{}, 2},
        {"box 2x1", Shape{ShapeKind::Box, {2, 1, 1}}, 2},
        {"disc", Shape{ShapeKind::Disc, {1, 1, 1}}, 2},
        {"periodic", Shape{ShapeKind::Periodic, {1, 1, 1}}, 2},
        {"cube", Shape{}, 3},
        {"box 4x1x1", Shape{ShapeKind::Box, {4, 1, 1}}, 3},
        {"ball", Shape{ShapeKind::Ball, {1, 1, 1}}, 3},
        {"sphere", Shape{ShapeKind::Sphere, {1, 1, 1}}, 3},
        {"hemisphere", Shape{ShapeKind::Hemisphere, {1, 1, 1}}, 3},
        {"cosine-hemisphere", Shape{ShapeKind::CosineHemisphere, {1, 1, 1}}, 3},
        {"periodic", Shape{ShapeKind::Periodic, {1, 1, 1}}, 3},
    };
    std::printf("Lowest rho over every prefix n >= 16 of %zu points, seeds 1 to %u, the %s progression\n\n", count,
                seeds, quorvell::ProgressionName(progression));
    std::printf("| shape | dimension | lowest | median | highest |\n|---|---|---|---|---|\n");
    for (const ShapeRow& row : rows) {
        if ((onlyDimension != 0 && row.dimension != onlyDimension) ||
            (!onlyShapes.empty() &&
             std::find(onlyShapes.begin(), onlyShapes.end(), quorvell::ShapeName(row.shape.kind)) == onlyShapes.end())) {
            continue;
        }
        const std::size_t limit = std::min<std::size_t>(
            count, static_cast<std::size_t>(quorvell::MaxCount(row.dimension, GenerateOptions{.shape = row.shape})));
        std::vector<double> lowest;
        for (uint32_t seed = 1; seed <= seeds; ++seed) {
            lowest.push_back(LowestRho(row.shape, Generated(row.shape, row.dimension, seed, limit), 16, limit));
        }
        const Spread spread = SpreadOf(lowest);
        std::printf("| %s | %d | %.3f | %.3f | %.3f |\n", row.label, row.dimension, spread.low, spread.median,
                    spread.high);
        std::fflush(stdout);
    }

    if (onlyDimension != 0 || !onlyShapes.empty()) {
        return 0;
    }
    constexpr std::size_t SMALL = 256;
    std::printf("\nAt n <= %zu: lowest rho over 16 <= n <= %zu (lowest / median / highest over the seeds) and the "
                "largest empty circle among the first 16, 64 and 256 points (median)\n\n",
                SMALL, SMALL);
    std::printf("| shape | set | lowest rho | empty circle at 16 | at 64 | at 256 |\n|---|---|---|---|---|---|\n");
    for (const ShapeKind kind : {ShapeKind::Disc, ShapeKind::Hemisphere, ShapeKind::CosineHemisphere}) {
        const Shape shape{kind, {1, 1, 1}};
        const int dimension = kind == ShapeKind::Disc ? 2 : 3;
        for (int set = 0; set < 3; ++set) {
            std::vector<double> lowest;
            std::vector<double> empty[3];
            for (uint32_t seed = 1; seed <= (set == 2 ? 1u : seeds); ++seed) {
                const PointList list = set == 0   ? Generated(shape, dimension, seed, SMALL)
                                       : set == 1 ? MappedSquareSet(kind, seed, SMALL)
                                                  : GoldenSpiral(kind, SMALL);
                lowest.push_back(LowestRho(shape, list, 16, SMALL));
                const std::size_t sizes[3] = {16, 64, 256};
                for (int s = 0; s < 3; ++s) {
                    empty[s].push_back(LargestEmptyCircle(kind, list, sizes[s]));
                }
            }
            const Spread rho = SpreadOf(lowest);
            const char* names[3] = {"quorvell", "square set, concentric map", "golden-angle spiral of 256"};
            std::printf("| %s | %s | %.3f / %.3f / %.3f | %.3f | %.3f | %.3f |\n", quorvell::ShapeName(kind),
                        names[set], rho.low, rho.median, rho.high, SpreadOf(empty[0]).median,
                        SpreadOf(empty[1]).median, SpreadOf(empty[2]).median);
            std::fflush(stdout);
        }
    }
    return 0;
}
