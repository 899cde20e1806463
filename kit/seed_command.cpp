#include <string>

#include "kit/kit_commands.h"
#include "kit/maximal_shape_seed.h"
#include "kit/point_reader.h"
#include "kit/progress_bar.h"
#include "kit/seed_search.h"
#include "kit/shape_choice.h"
#include "kit/shape_measure.h"
#include "kit/shape_seed.h"
#include "kit/shaped_list.h"
#include "kit/text_output.h"

namespace quorvell::kit {
namespace {

// The ranges a list may have been made in: the one given or declared; else
// [-1, 1] when a coordinate is negative, and both otherwise (a short list
// over [-1, 1] may hold no negative coordinate).
std::vector<TableRange> RangesToTry(const ReadResult& read)
{
    if (read.rangeDeclared) {
        return {read.list.range};
    }
    for (const double value : read.list.coordinates) {
        if (value < 0.0) {
            return {TableRange::Signed};
        }
    }
    return {TableRange::Unit, TableRange::Signed};
}

std::string MatchesShown(const SeedSearch& search, bool bothRanges)
{
    std::string shown;
    for (const SeedMatch& match : search.first) {
        shown += shown.empty() ? "" : ", ";
        shown += std::to_string(match.seed);
        // The options that make the list with that seed, e.g.
        // "5 (--range signed --progression maximal)".
        std::string options;
        if (bothRanges && match.range == TableRange::Signed) {
            options += " --range signed";
        }
        if (match.progression != Progression::Classic) {
            options += std::string(" --progression ") + ProgressionName(match.progression);
        }
        if (!options.empty()) {
            shown += " (" + options.substr(1) + ")";
        }
    }
    if (search.count > search.first.size()) {
        shown += ", ...";
    }
    return shown;
}

// A shape other than the cube whose points the list holds, as given or as
// declared; a periodic table centred at 0 moved back first.
struct ShapeRun {
    uint32_t seed;
    Progression progression;
};

struct ShapeRuns {
    Shape shape;
    std::vector<ShapeRun> runs;
};

// The count from which a list that a classic run begins with is not looked
// for among the maximal runs.
constexpr std::size_t MAXIMAL_DOUBT_BELOW = 16;

constexpr ShapeKind OTHER_SHAPES[] = {ShapeKind::Disc, ShapeKind::Ball, ShapeKind::Sphere, ShapeKind::Hemisphere,
                                      ShapeKind::CosineHemisphere, ShapeKind::Periodic};

std::string ShapeWords(const Shape& shape, int dimension)
{
    std::string words = ShapeName(shape.kind);
    if (shape.kind == ShapeKind::Box) {
        words += ' ';
        words += ExtentText(shape, dimension);
    }
    return words;
}

std::string RunsShown(const std::vector<ShapeRun>& runs)
{
    constexpr std::size_t SHOWN = 5;
    std::string shown;
    for (std::size_t i = 0; i < runs.size() && i < SHOWN; ++i) {
        shown += shown.empty() ? "" : ", ";
        shown += std::to_string(runs[i].seed);
        if (runs[i].progression != Progression::Classic) {
            shown += std::string(" (--progression ") + ProgressionName(runs[i].progression) + ")";
        }
    }
    return shown + (runs.size() > SHOWN ? ", ..." : "");
}

}  // namespace

int RunSeed(const SeedOptions& options)
{
    ReadOptions readOptions = options.list.read;
    readOptions.eitherRange = true;
    const ShapedList shaped = ReadShapedList(options.list.input, readOptions, options.shape);
    if (shaped.status != STATUS_OK) {
        return shaped.status;
    }
    const ReadResult& read = shaped.read;
    const int dimension = read.list.dimension;
    const bool cube = !shaped.shape || shaped.shape->kind == ShapeKind::Cube;
    // The shapes to look in besides the cube: the one given or declared, or,
    // for a list that names none and that no run of the cube makes, every
    // shape whose points it holds (the box needs its extents given). A list
    // of the cube stays the cube's: a short list over [-1, 1] would also be
    // the disc's, whose draws are the centred cube's.
    std::vector<Shape> others;
    if (shaped.shape && !cube) {
        others.push_back(*shaped.shape);
    } else if (!shaped.shape) {
        for (const ShapeKind kind : OTHER_SHAPES) {
            const Shape shape{kind, {1, 1, 1}};
            if ((ShapeDimensions(kind) & (1u << dimension)) != 0 && !FindPointOutside(shape, read.list)) {
                others.push_back(shape);
            }
        }
    }

    ProgressBar bar = StartProgress("checking");
    const auto progress = [&](double done) { ShowProgress(bar, done); };
    SeedSearch cubeSearch;
    const std::vector<TableRange> ranges = RangesToTry(read);
    if (cube) {
        cubeSearch = FindSeeds(read.list, ranges, progress);
    }
    std::vector<ShapeRuns> shapeRuns;
    bool outOfMemory = cubeSearch.outOfMemory;
    for (const Shape& shape : others) {
        if (outOfMemory || cubeSearch.count > 0) {
            break;
        }
        const ShapeSeedSearch search = FindShapeSeeds(read.list, shape, progress);
        outOfMemory = search.outOfMemory;
        ShapeRuns found{shape, {}};
        for (const uint32_t seed : search.runs) {
            found.runs.push_back(ShapeRun{seed, Progression::Classic});
        }
        // As for the cube: a list of 16 points or more that a classic run
        // begins with is no maximal run's beginning too.
        if (!outOfMemory && (found.runs.empty() || PointCount(read.list) < MAXIMAL_DOUBT_BELOW)) {
            const MaximalShapeSeedSearch maximal = FindMaximalShapeSeeds(read.list, shape, progress);
            outOfMemory = maximal.outOfMemory;
            for (const uint32_t seed : maximal.seeds) {
                found.runs.push_back(ShapeRun{seed, Progression::Maximal});
            }
        }
        if (!found.runs.empty()) {
            shapeRuns.push_back(std::move(found));
        }
    }
    EndProgress(bar);
    if (cubeSearch.outOfMemory) {
        ReportError("not enough memory to check the run of seed " + std::to_string(cubeSearch.uncheckedSeed) +
                    " against the list");
        return STATUS_BAD_INPUT;
    }
    if (outOfMemory) {
        ReportError("not enough memory to check the seeds of this list");
        return STATUS_BAD_INPUT;
    }
    const std::size_t shapesFound = (cubeSearch.count > 0 ? 1 : 0) + shapeRuns.size();
    if (shapesFound == 0) {
        ReportError("no seed produces this list");
        return STATUS_BAD_INPUT;
    }
    if (shapesFound > 1) {
        std::string names = cubeSearch.count > 0 ? "cube" : "";
        for (const ShapeRuns& found : shapeRuns) {
            names += names.empty() ? "" : ", ";
            names += ShapeWords(found.shape, dimension);
        }
        ReportError("the list begins sets of several shapes (" + names + "); give --shape");
        return STATUS_BAD_INPUT;
    }
    uint32_t seed = 0;
    Progression progression = Progression::Classic;
    if (cubeSearch.count > 0) {
        if (cubeSearch.count > 1) {
            ReportError(std::to_string(cubeSearch.count) +
                        " seeds produce this list; it is too short to tell them apart: " +
                        MatchesShown(cubeSearch, ranges.size() > 1));
            return STATUS_BAD_INPUT;
        }
        seed = cubeSearch.first.front().seed;
        progression = cubeSearch.first.front().progression;
    } else {
        const std::vector<ShapeRun>& runs = shapeRuns.front().runs;
        if (runs.size() > 1) {
            ReportError(std::to_string(runs.size()) + " seeds produce this list; it is too short to tell them apart: " +
                        RunsShown(runs));
            return STATUS_BAD_INPUT;
        }
        seed = runs.front().seed;
        progression = runs.front().progression;
    }
    LineWriter writer = StandardOutputWriter();
    // A list of another progression than the classic one: the seed and the
    // option that goes with it, as `table` takes them.
    std::string found = std::to_string(seed);
    if (progression != Progression::Classic) {
        found += std::string(" --progression ") + ProgressionName(progression);
    }
    AddLine(writer, found);
    return FinishLines(writer, "standard output");
}

}  // namespace quorvell::kit
