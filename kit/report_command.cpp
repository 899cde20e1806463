#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "kit/beside_work.h"
#include "kit/float_text.h"
#include "kit/kit_commands.h"
#include "kit/point_reader.h"
#include "kit/prefix_coverage.h"
#include "kit/prefix_quality.h"
#include "kit/progress_bar.h"
#include "kit/quoted_text.h"
#include "kit/report_svg.h"
#include "kit/shape_choice.h"
#include "kit/shape_measure.h"
#include "kit/shaped_list.h"
#include "kit/text_output.h"

namespace quorvell::kit {
namespace {

// What the rows measure, for a shape other than the cube: "measured in the
// disc: Euclidean distance, d_max from the area 3.14159".
std::string MeasureDescription(const Shape& shape, int dimension, const MeasureSpace& space)
{
    const char* distance = shape.kind == ShapeKind::Periodic           ? "the shortest distance across the joins"
                            : shape.kind == ShapeKind::Sphere ||
                                      shape.kind == ShapeKind::Hemisphere ? "the chord"
                            : shape.kind == ShapeKind::CosineHemisphere ? "Euclidean distance between the (x, y)"
                                                                        : "Euclidean distance";
    const char* measure = space.measureDimension == 1 ? "length" : space.measureDimension == 2 ? "area" : "volume";
    std::string name = ShapeName(shape.kind);
    if (shape.kind == ShapeKind::Box) {
        name += ' ';
        name += ExtentText(shape, dimension);
    }
    return "measured in the " + name + " shape: " + distance + ", d_max from the " + measure + " " +
           ReportNumberText(space.measure);
}

// What a coverage cell holds in a row whose coverage was not measured: the
// text that scripts read as a missing number (Python's float, NumPy, pandas,
// R, gnuplot).
constexpr const char* UNMEASURED = "NaN";

// n  smallest_distance  rho  mean_nearest_distance  largest_empty_radius
// coverage, one row per prefix, then the summary as comment lines (# ...),
// which TSV readers can skip. A list of a shape whose domain is not a box
// has no coverage columns: the summary says why. `coverage` holds the rows
// measured, the first ones; the rows after them hold NaN in both coverage
// columns, and the summary says up to which n they were measured.
void WriteReportTable(LineWriter& writer, const PointList& list, const Shape& shape, const PrefixQuality& quality,
                      const std::vector<CoverageRow>& coverage, std::size_t coverageUpTo)
{
    const bool covered = CoverageMeasured(shape);
    AddLine(writer, std::string("n\tsmallest_distance\trho\tmean_nearest_distance") +
                        (covered ? "\tlargest_empty_radius\tcoverage" : ""));
    for (std::size_t i = 0; i < quality.rows.size(); ++i) {
        const PrefixRow& row = quality.rows[i];
        std::string line = std::to_string(row.n) + "\t" + ReportNumberText(row.smallestDistance) + "\t" +
                           ReportNumberText(row.rho) + "\t" + ReportNumberText(row.meanNearestDistance);
        if (covered && i < coverage.size()) {
            line += '\t';
            line += ReportNumberText(coverage[i].largestEmptyRadius);
            line += '\t';
            line += ReportNumberText(coverage[i].coverage);
        } else if (covered) {
            line += '\t';
            line += UNMEASURED;
            line += '\t';
            line += UNMEASURED;
        }
        AddLine(writer, line);
    }
    const std::size_t count = PointCount(list);
    if (count < 2) {
        AddLine(writer, "# fewer than 2 points: no distances");
        return;
    }
    if (shape.kind != ShapeKind::Cube) {
        AddLine(writer, "# " + MeasureDescription(shape, list.dimension, quality.space));
    }
    std::string drops = "# smallest distance drops at n =";
    bool any = false;
    for (const DistanceStep& step : quality.steps) {
        if (step.n > 2) {
            drops += ' ';
            drops += std::to_string(step.n);
            any = true;
        }
    }
    AddLine(writer, any ? drops : "# smallest distance drops at n = (never after n = 2)");
    if (quality.hasLowestRho) {
        AddLine(writer, "# lowest rho over n >= 16: " + ReportNumberText(quality.lowestRho) + " at n = " +
                            std::to_string(quality.lowestRhoAt));
    } else {
        AddLine(writer, "# lowest rho over n >= 16: none (fewer than 16 points)");
    }
    if (covered && coverage.size() < quality.rows.size()) {
        AddLine(writer, (coverage.empty() ? std::string("# coverage: not measured (NaN)")
                                          : "# coverage: measured up to n = " + std::to_string(coverageUpTo) +
                                                " (NaN beyond)") +
                            "; --coverage all measures every row");
    }
    const CoverageRow* worst = nullptr;
    for (const CoverageRow& row : coverage) {
        if (row.n >= 16 && (worst == nullptr || row.coverage > worst->coverage)) {
            worst = &row;
        }
    }
    if (worst != nullptr) {
        AddLine(writer, "# worst coverage over the rows with n >= 16: " + ReportNumberText(worst->coverage) +
                            " at n = " + std::to_string(worst->n));
    } else if (!covered) {
        AddLine(writer, std::string("# coverage: not measured in the ") + ShapeName(shape.kind) +
                            " shape: the largest empty circle is measured only in a cube or box, whose sides are flat");
    }
}

int WriteSvgFile(const std::string& path, const PointList& list, const Shape& shape, const PrefixQuality& quality,
                 const std::vector<CoverageRow>& coverage)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        ReportError("--svg: cannot open " + EscapedText(path) + ": " + std::strerror(errno));
        return STATUS_BAD_INPUT;
    }
    LineWriter writer{OutputChannel{fd, ChannelState::Open, 0}, {}};
    WriteReportSvg(writer, list, shape, quality, coverage);
    int status = FinishLines(writer, EscapedText(path));
    if (::close(fd) != 0 && status == STATUS_OK) {
        ReportError("cannot write to " + EscapedText(path) + ": " + std::strerror(errno));
        status = STATUS_BAD_INPUT;
    }
    return status;
}

}  // namespace

int RunReport(const ReportOptions& options)
{
    ShapedList shaped = ReadShapedList(options.list.input, options.list.read, options.shape);
    if (shaped.status != STATUS_OK) {
        return shaped.status;
    }
    PointList& list = shaped.read.list;
    // A list of no shape is the cube's, in its range.
    const Shape shape = shaped.shape.value_or(Shape{});
    const MeasureSpace space = shaped.shape ? ShapeMeasureSpace(shape, list.dimension) : RangeSpace(list);
    // The cosine-weighted hemisphere is measured by its (x, y): a copy; any
    // other list in place.
    const bool projected = shape.kind == ShapeKind::CosineHemisphere;
    PointList measured = projected ? MeasuredPoints(shape, list) : PointList{};
    // The coverage's triangulation and the distances only read the list: the
    // coverage of the rows up to the default is measured beside the
    // distances, on a thread of its own (its few megabytes besides theirs);
    // the coverage of longer prefixes, whose triangulation takes far more
    // memory than the distances, after them.
    const std::size_t coverageUpTo = options.coverageUpTo.value_or(DefaultCoverageUpTo(list.dimension));
    std::vector<CoverageRow> coverage;
    const std::optional<CoverageDomain> domain = ShapeDomain(list, shape);
    std::vector<std::size_t> prefixes;
    for (const std::size_t n : PrefixCounts(PointCount(list))) {
        if (n <= coverageUpTo) {
            prefixes.push_back(n);
        }
    }
    BesideWork coverageWork;
    const bool coverageBeside = domain && (prefixes.empty() || prefixes.back() <= DefaultCoverageUpTo(list.dimension));
    if (domain) {
        coverageWork.work = [&] { coverage = MeasureCoverage(list, *domain, prefixes); };
    }
    if (coverageBeside) {
        StartBeside(coverageWork);
    }
    ProgressBar bar = StartProgress("measuring");
    const PrefixQuality quality = MeasurePrefixQuality(projected ? measured : list, space,
                                                       [&](double done) { ShowProgress(bar, done); });
    EndProgress(bar);
    FinishBeside(coverageWork);
    if (quality.outOfMemory) {
        ReportError("not enough memory to measure " + std::to_string(PointCount(list)) + " points");
        return STATUS_BAD_INPUT;
    }
    if (domain && !coverageBeside) {
        coverageWork.work();
    }
    LineWriter writer = StandardOutputWriter();
    WriteReportTable(writer, list, shape, quality, coverage, coverageUpTo);
    const int status = FinishLines(writer, "standard output");
    if (status != STATUS_OK || !options.svgPath) {
        return status;
    }
    return WriteSvgFile(*options.svgPath, list, shape, quality, coverage);
}

}  // namespace quorvell::kit
