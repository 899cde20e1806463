// quorvell-kit and the shapes: tables that name their shape, the shape's own
// distance and measure in `report` (worked examples, and the periodic grid
// against every pair across the joins), points outside a shape named by their
// line, the seed of a list of every shape, and each shape's picture.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kit/generated_set.h"
#include "kit/kit_test_support.h"
#include "kit/point_reader.h"
#include "kit/prefix_quality.h"
#include "kit/shape_measure.h"
#include "output/point_list_writer.h"

namespace quorvell::testing {
namespace {

struct ShapeCase {
    std::string name;
    int dimension = 0;
    std::vector<std::string> extra;  // --extent of the box
};

// Every shape other than the cube in each of its dimensions.
const std::vector<ShapeCase> SHAPES = {
    {"box", 2, {"--extent", "2x1"}},
    {"box", 3, {"--extent", "4x1x0.5"}},
    {"disc", 2, {}},
    {"ball", 3, {}},
    {"sphere", 3, {}},
    {"hemisphere", 3, {}},
    {"cosine-hemisphere", 3, {}},
    {"periodic", 1, {}},
    {"periodic", 2, {}},
    {"periodic", 3, {}},
};

GenerateOptions OptionsOf(const ShapeCase& shape)
{
    GenerateOptions options;
    options.shape.kind = *ParseShapeName(shape.name);
    if (shape.name == "box") {
        const float extents[2][3] = {{2.0f, 1.0f, 1.0f}, {4.0f, 1.0f, 0.5f}};
        for (int axis = 0; axis < 3; ++axis) {
            options.shape.extent[axis] = extents[shape.dimension - 2][axis];
        }
    }
    return options;
}

std::vector<std::string> TableArguments(const ShapeCase& shape, int count, uint32_t seed, const std::string& language)
{
    std::vector<std::string> arguments = {"table",  std::to_string(shape.dimension), std::to_string(count),
                                          "--seed", std::to_string(seed),             "--lang",
                                          language, "--shape",                        shape.name};
    arguments.insert(arguments.end(), shape.extra.begin(), shape.extra.end());
    return arguments;
}

// The six-digit lines that `quorvell` would print for these points (each
// PointLineText without its newline).
std::string PlainLines(const std::vector<float>& values, int dimension)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); i += static_cast<std::size_t>(dimension)) {
        if (dimension == 1) {
            text += PointLineText(OutputFormat::SpaceSeparated, values[i]);
        } else if (dimension == 2) {
            text += PointLineText(OutputFormat::SpaceSeparated, Point2{values[i], values[i + 1]});
        } else {
            text += PointLineText(OutputFormat::SpaceSeparated, Point3{values[i], values[i + 1], values[i + 2]});
        }
        text += '\n';
    }
    return text;
}

// Each shape's table holds the library's set for that shape, and its comment
// (JSON: its keys) names the shape, so that the table can be made again.
TEST(KitShapes, TablesHoldTheShapesSetAndNameIt)
{
    for (const ShapeCase& shape : SHAPES) {
        const kit::GeneratedSet set = kit::GenerateSet(7, shape.dimension, 40, OptionsOf(shape));
        ASSERT_EQ(set.status, Status::Ok) << shape.name;
        const std::vector<float> values(kit::Coordinates(set).begin(), kit::Coordinates(set).end());
        const ProcessResult text = RunKit(TableArguments(shape, 40, 7, "text"));
        EXPECT_EQ(text.exitCode, 0) << text.err;
        EXPECT_EQ(text.out, PlainLines(values, shape.dimension)) << shape.name;

        std::string words = " --shape " + shape.name;
        for (const std::string& word : shape.extra) {
            words += " " + word;
        }
        const ProcessResult glsl = RunKit(TableArguments(shape, 40, 7, "glsl"));
        EXPECT_EQ(glsl.out.substr(0, glsl.out.find('\n')),
                  "// quorvell-kit table " + std::to_string(shape.dimension) + " 40" + words + " --seed 7 --lang glsl");
        const ProcessResult json = RunKit(TableArguments(shape, 40, 7, "json"));
        EXPECT_NE(json.out.find("\"shape\": \"" + shape.name + "\""), std::string::npos) << json.out;
    }
    const ProcessResult box = RunKit({"table", "2", "1", "--seed", "7", "--lang", "json", "--shape", "box",
                                      "--extent", "2x1.5"});
    EXPECT_EQ(box.out.substr(0, box.out.find('\n')),
              "{\"dimension\": 2, \"seed\": 7, \"count\": 1, \"shape\": \"box\", \"extent\": [2, 1.5], \"points\": [");
}

// --range signed centres the cube, box and periodic shapes: 2u - e.
TEST(KitShapes, SignedRangeCentresTheBox)
{
    const ShapeCase box = {"box", 3, {"--extent", "4x1x0.5"}};
    const kit::GeneratedSet set = kit::GenerateSet(11, 3, 30, OptionsOf(box));
    std::vector<float> values(kit::Coordinates(set).begin(), kit::Coordinates(set).end());
    const float edges[3] = {4.0f, 1.0f, 0.5f};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = 2.0f * values[i] - edges[i % 3];
    }
    std::vector<std::string> arguments = TableArguments(box, 30, 11, "text");
    arguments.insert(arguments.end(), {"--range", "signed"});
    const ProcessResult run = RunKit(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, PlainLines(values, 3));
}

// Bad usage of shapes: status 2 and one line that says what is wrong.
TEST(KitShapes, TableRefusesShapesOutsideTheirDimensions)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"3", "8", "--shape", "disc"}, "--shape disc: the disc shape is 2-D, not 3-D"},
        {{"2", "8", "--shape", "sphere"}, "--shape sphere: the sphere shape is 3-D, not 2-D"},
        {{"1", "8", "--shape", "box", "--extent", "2"}, "--shape box: the box shape is 2-D or 3-D, not 1-D"},
        {{"2", "8", "--shape", "disc", "--range", "signed"},
         "--range signed: the disc shape is centred at 0 already; signed applies to the cube, box and periodic shapes"},
        {{"3", "8", "--shape", "cosine-hemisphere", "--range", "signed"},
         "--range signed: the cosine-hemisphere shape is centred at 0 already; signed applies to the cube, box and "
         "periodic shapes"},
        {{"2", "8", "--shape", "box"}, "--shape box needs its edge lengths: --extent 2x1"},
        {{"2", "8", "--extent", "2x1"}, "--extent: only the box shape has extents (--shape box --extent 2x1)"},
        {{"3", "8", "--shape", "box", "--extent", "2x1"},
         "--extent 2x1: the box is 3-D and needs three edge lengths, e.g. 4x1x1"},
        {{"2", "8", "--shape", "box", "--extent", "0x1"},
         "--extent 0x1: not edge lengths such as 2x1 (positive numbers joined by x)"},
        {{"2", "8", "--shape", "box", "--extent", "2x"},
         "--extent 2x: not edge lengths such as 2x1 (positive numbers joined by x)"},
        {{"2", "8", "--shape", "box", "--extent", "-2x1"},
         "--extent -2x1: not edge lengths such as 2x1 (positive numbers joined by x)"},
        {{"2", "8", "--shape", "box", "--extent", "infx1"},
         "--extent infx1: not edge lengths such as 2x1 (positive numbers joined by x)"},
    };
    for (const auto& [words, message] : cases) {
        std::vector<std::string> arguments = {"table"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        const ProcessResult run = RunKit(arguments);
        EXPECT_EQ(run.exitCode, 2) << message;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "quorvell-kit: " + message + "\n");
    }
    const ProcessResult unknown = RunKit({"table", "2", "8", "--shape", "torus"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("torus"), std::string::npos) << unknown.err;
}

// Two points each, rho from the shape's own distance and measure, by hand:
// d_max(2) = sqrt(2 A / (2 sqrt 3)) for an area A, (sqrt(2) V / 2)^(1/3) for a
// volume V, L / 2 on a circle of length L. Coverage is measured in the box
// (flat sides) and left out, with the reason, for the other shapes.
TEST(KitShapes, ReportMeasuresInTheShapesDistanceAndMeasure)
{
    struct Case {
        std::vector<std::string> shape;
        std::string list;
        std::string row;  // n = 2
        std::string measured;
        std::string coverage = {};  // the box's largest empty radius and coverage
    };
    const std::vector<Case> cases = {
        // 2 apart; A = pi: d_max = 1.34677.
        {{"--shape", "disc"}, "-1 0\n1 0\n", "2\t2\t1.48503\t2",
         "measured in the disc shape: Euclidean distance, d_max from the area 3.14159"},
        // 0.1 apart across the join, 0.9 inside; A = 1.
        {{"--shape", "periodic"}, "0.05 0.5\n0.95 0.5\n", "2\t0.1\t0.131607\t0.1",
         "measured in the periodic shape: the shortest distance across the joins, d_max from the area 1"},
        // 0.2 apart across the join on a circle of length 1: d_max = 1 / 2.
        {{"--shape", "periodic"}, "0.1\n0.9\n", "2\t0.2\t0.4\t0.2",
         "measured in the periodic shape: the shortest distance across the joins, d_max from the length 1"},
        // Chord 2 on the sphere, A = 4 pi.
        {{"--shape", "sphere"}, "1 0 0\n-1 0 0\n", "2\t2\t0.742515\t2",
         "measured in the sphere shape: the chord, d_max from the area 12.5664"},
        // Chord sqrt(2) on the hemisphere, A = 2 pi.
        {{"--shape", "hemisphere"}, "1 0 0\n0 0 1\n", "2\t1.41421\t0.742515\t1.41421",
         "measured in the hemisphere shape: the chord, d_max from the area 6.28319"},
        // (x, y) 0.6 apart (0.632456 in space), A = pi.
        {{"--shape", "cosine-hemisphere"}, "0.6 0 0.8\n0 0 1\n", "2\t0.6\t0.445509\t0.6",
         "measured in the cosine-hemisphere shape: Euclidean distance between the (x, y), d_max from the area "
         "3.14159"},
        // 2 apart in a box of area 2.
        // The largest empty circle is centred at (1, 1), sqrt(2) from both;
        // the ideal covering radius of 2 points in the unit square,
        // sqrt(2 / (3 sqrt(3) 2)) = 0.438691, times sqrt(2) for the area.
        {{"--shape", "box", "--extent", "2x1"}, "0 0\n2 0\n", "2\t2\t1.86121\t2",
         "measured in the box 2x1 shape: Euclidean distance, d_max from the area 2", "\t1.41421\t2.27951"},
        // 2 apart in the ball, V = 4 pi / 3.
        {{"--shape", "ball"}, "-1 0 0\n1 0 0\n", "2\t2\t1.39264\t2",
         "measured in the ball shape: Euclidean distance, d_max from the volume 4.18879"},
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"report", WriteTextFile(folder, "list", c.list)};
        arguments.insert(arguments.end(), c.shape.begin(), c.shape.end());
        const ProcessResult run = RunKit(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const bool covered = !c.coverage.empty();
        EXPECT_EQ(run.out, std::string("n\tsmallest_distance\trho\tmean_nearest_distance") +
                               (covered ? "\tlargest_empty_radius\tcoverage" : "") + "\n" + c.row + c.coverage +
                               "\n# " + c.measured +
                               "\n# smallest distance drops at n = (never after n = 2)\n"
                               "# lowest rho over n >= 16: none (fewer than 16 points)\n" +
                               (covered ? "" : "# coverage: not measured in the " + c.shape[1] +
                                                   " shape: the largest empty circle is measured only in a cube "
                                                   "or box, whose sides are flat\n"))
            << c.shape[1];
    }
}

// The simple measurement across the joins: every pair, every shift.
std::vector<kit::DistanceStep> SimplePeriodicSteps(const kit::PointList& list)
{
    const std::size_t count = kit::PointCount(list);
    const std::size_t d = static_cast<std::size_t>(list.dimension);
    std::vector<kit::DistanceStep> steps;
    double smallest = INFINITY;
    for (std::size_t i = 1; i < count; ++i) {
        double nearest = INFINITY;
        for (std::size_t j = 0; j < i; ++j) {
            double sum = 0.0;
            for (std::size_t axis = 0; axis < d; ++axis) {
                double difference = std::fabs(list.coordinates[i * d + axis] - list.coordinates[j * d + axis]);
                difference = std::min(difference, 1.0 - difference);
                sum += difference * difference;
            }
            nearest = std::min(nearest, sum);
        }
        if (nearest < smallest || i == 1) {
            smallest = nearest;
            steps.push_back({i + 1, std::sqrt(nearest)});
        }
    }
    return steps;
}

// The wrapped grid equals every pair across the joins: on periodic sets, on
// uniform lists, on lists crowded at the edges (where every near pair is
// across a join) and holding 0 and 1 (the same place).
TEST(KitShapes, PeriodicGridEqualsEveryPairAcrossTheJoins)
{
    std::mt19937 random(5);
    for (int dimension = 1; dimension <= 3; ++dimension) {
        std::vector<kit::PointList> lists;
        GenerateOptions periodic;
        periodic.shape.kind = ShapeKind::Periodic;
        for (const uint32_t seed : {1u, 2u, 3u}) {
            const kit::GeneratedSet set = kit::GenerateSet(seed, dimension, 600, periodic);
            lists.push_back({dimension, std::vector<double>(kit::Coordinates(set).begin(), kit::Coordinates(set).end())});
        }
        for (int kind = 0; kind < 3; ++kind) {
            kit::PointList list{dimension, {}};
            std::uniform_real_distribution<double> uniform(0.0, 1.0);
            std::uniform_real_distribution<double> edge(0.0, 0.02);
            for (int i = 0; i < 500 * dimension; ++i) {
                double value = uniform(random);
                if (kind == 1) {
                    value = i % 2 == 0 ? edge(random) : 1.0 - edge(random);
                } else if (kind == 2 && i % 7 == 0) {
                    value = (i / 7) % 2 == 0 ? 0.0 : 1.0;
                }
                list.coordinates.push_back(value);
            }
            lists.push_back(list);
        }
        for (std::size_t l = 0; l < lists.size(); ++l) {
            const kit::MeasureSpace space{dimension, 1.0, true};
            const kit::PrefixQuality fast = kit::MeasurePrefixQuality(lists[l], space);
            const std::vector<kit::DistanceStep> simple = SimplePeriodicSteps(lists[l]);
            ASSERT_EQ(fast.steps.size(), simple.size()) << dimension << " list " << l;
            for (std::size_t i = 0; i < simple.size(); ++i) {
                EXPECT_EQ(fast.steps[i].n, simple[i].n) << dimension << " list " << l;
                EXPECT_EQ(fast.steps[i].distance, simple[i].distance) << dimension << " list " << l;
            }
            // The mean nearest distance of all points, by every pair.
            const kit::PrefixRow& all = fast.rows.back();
            const std::size_t count = kit::PointCount(lists[l]);
            const std::size_t d = static_cast<std::size_t>(dimension);
            double sum = 0.0;
            for (std::size_t i = 0; i < count; ++i) {
                double nearest = INFINITY;
                for (std::size_t j = 0; j < count; ++j) {
                    double squared = 0.0;
                    for (std::size_t axis = 0; axis < d && j != i; ++axis) {
                        double difference = std::fabs(lists[l].coordinates[i * d + axis] - lists[l].coordinates[j * d + axis]);
                        difference = std::min(difference, 1.0 - difference);
                        squared += difference * difference;
                    }
                    if (j != i) {
                        nearest = std::min(nearest, squared);
                    }
                }
                sum += std::sqrt(nearest);
            }
            EXPECT_DOUBLE_EQ(all.meanNearestDistance, sum / static_cast<double>(count)) << dimension << " list " << l;
        }
    }
}

// A point outside the shape is an error naming its line (comments and blank
// lines counted), status 1.
TEST(KitShapes, ReportNamesTheLineOfAPointOutsideTheShape)
{
    const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> cases = {
        {{"--shape", "disc"}, "# a comment\n0 0\n\n0.5 0.5\n0.9 0.9\n", "line 5: (0.9, 0.9) lies outside the unit disc"},
        {{"--shape", "ball"}, "0 0 0\n0 0 1.01\n", "line 2: (0, 0, 1.01) lies outside the unit ball"},
        {{"--shape", "sphere"}, "1 0 0\n0.5 0.5 0.5\n", "line 2: (0.5, 0.5, 0.5) is not a unit vector (its length is 0.866025)"},
        {{"--shape", "hemisphere"}, "0 0 1\n0 0.6 -0.8\n", "line 2: (0, 0.6, -0.8) lies below the hemisphere (z < 0)"},
        {{"--shape", "cosine-hemisphere"}, "0 0 1\n1 0 0\n0 0 -1\n", "line 3: (0, 0, -1) lies below the hemisphere (z < 0)"},
        {{"--shape", "periodic"}, "0.5 0.5\n1.5 0.5\n", "line 2: (1.5, 0.5) lies outside the unit square of the periodic shape"},
        {{"--shape", "box", "--extent", "2x1"}, "1.5 0.5\n1.5 1.5\n", "line 2: (1.5, 1.5) lies outside the box [0, 1] on axis y"},
        {{"--shape", "cube"}, "0.5 0.5\n-0.5 0.5\n", "line 2: (-0.5, 0.5) lies outside the unit square"},
        {{"--shape", "disc"}, "[[0, 0],\n [0, 1],\n [1, 1]]\n", "line 3: (1, 1) lies outside the unit disc"},
    };
    TemporaryFolder folder;
    for (const auto& [shape, list, message] : cases) {
        const std::string path = WriteTextFile(folder, "list", list);
        std::vector<std::string> arguments = {"report", path};
        arguments.insert(arguments.end(), shape.begin(), shape.end());
        const ProcessResult run = RunKit(arguments);
        EXPECT_EQ(run.exitCode, 1) << message;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "quorvell-kit: " + path + ": " + message + "\n");
    }
    // The six digits of a table's text stay inside their shape.
    for (const ShapeCase& shape : SHAPES) {
        const ProcessResult table = RunKit(TableArguments(shape, 2000, 3, "text"));
        std::vector<std::string> arguments = {"report", WriteTextFile(folder, "table", table.out), "--shape", shape.name};
        arguments.insert(arguments.end(), shape.extra.begin(), shape.extra.end());
        const ProcessResult run = RunKit(arguments);
        EXPECT_EQ(run.exitCode, 0) << shape.name << " " << run.err;
    }
}

// A table that names its shape is measured as that shape without --shape,
// in every language; the disc set is judged as a disc set.
TEST(KitShapes, ReportReadsTheShapeATableNames)
{
    TemporaryFolder folder;
    for (const ShapeCase& shape : SHAPES) {
        for (const std::string language : {"glsl", "json", "cpp"}) {
            const ProcessResult table = RunKit(TableArguments(shape, 300, 5, language));
            ProcessOptions input;
            input.stdinPath = WriteTextFile(folder, "table", table.out);
            const ProcessResult named = RunKit({"report"}, input);
            std::vector<std::string> arguments = {"report", input.stdinPath, "--shape", shape.name};
            arguments.insert(arguments.end(), shape.extra.begin(), shape.extra.end());
            const ProcessResult given = RunKit(arguments);
            EXPECT_EQ(named.exitCode, 0) << named.err;
            EXPECT_EQ(named.out, given.out) << shape.name << " " << language;
            EXPECT_NE(named.out.find("# measured in the " + shape.name), std::string::npos) << named.out;
        }
    }
}

}  // namespace
}  // namespace quorvell::testing

namespace quorvell::testing {
namespace {

// `seed` finds the run of a table of every shape, the shape given or read
// from the table's comment, or, for a plain list, found among the shapes that
// hold its points; that seed makes the same table again. (Where a shape draws
// again outside itself, the seeds a redrawn group apart make the same run,
// and the smallest is given.)
TEST(KitShapes, SeedFindsTheRunOfEveryShape)
{
    TemporaryFolder folder;
    for (const ShapeCase& shape : SHAPES) {
        for (const uint32_t seed : {7u, 2000000011u}) {
            for (const std::string language : {"text", "glsl"}) {
                const ProcessResult table = RunKit(TableArguments(shape, 60, seed, language));
                ProcessOptions input;
                input.stdinPath = WriteTextFile(folder, "table", table.out);
                std::vector<std::string> given = {"seed", "--shape", shape.name};
                given.insert(given.end(), shape.extra.begin(), shape.extra.end());
                const ProcessResult found = RunKit(given, input);
                ASSERT_EQ(found.exitCode, 0) << shape.name << " " << seed << " " << language << found.err;
                const std::string again = found.out.substr(0, found.out.size() - 1);
                EXPECT_EQ(RunKit(TableArguments(shape, 60, static_cast<uint32_t>(std::stoul(again)), "text")).out,
                          RunKit(TableArguments(shape, 60, seed, "text")).out)
                    << shape.name << " " << seed << " found " << again;
                if (shape.name != "box") {
                    // Without --shape: the comment names it, or (text) the
                    // values tell it.
                    const ProcessResult detected = RunKit({"seed"}, input);
                    EXPECT_EQ(detected.out, found.out) << shape.name << " " << seed << " " << language << detected.err;
                }
            }
        }
    }
}

// Every run of the disc begins with one point, so one point is too short to
// tell them apart; a point off every run, or outside the shape, has none.
TEST(KitShapes, SeedOfListsTooShortOrOffTheShape)
{
    TemporaryFolder folder;
    const ProcessResult one = RunKit({"seed", WriteTextFile(folder, "one", "-0.996277 0.0633869\n"), "--shape", "disc"});
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_TRUE(one.err.starts_with("quorvell-kit: ")) << one.err;
    EXPECT_NE(one.err.find(" seeds produce this list; it is too short to tell them apart: "), std::string::npos)
        << one.err;
    const ProcessResult off = RunKit({"seed", WriteTextFile(folder, "off", "0.3 0.3\n0.8 -0.1\n"), "--shape", "disc"});
    EXPECT_EQ(off.exitCode, 1);
    EXPECT_EQ(off.err, "quorvell-kit: no seed produces this list\n");
    const std::string outsidePath = WriteTextFile(folder, "outside", "0.3 0.3\n0.9 0.9\n");
    const ProcessResult outside = RunKit({"seed", outsidePath, "--shape", "disc"});
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_EQ(outside.err, "quorvell-kit: " + outsidePath + ": line 2: (0.9, 0.9) lies outside the unit disc\n");
}

// `seed` finds the Maximal run of a table of every shape, and the option
// that goes with its seed; a list of a ball that two runs begin with (one
// throws outside the ball first) names both.
TEST(KitShapes, SeedFindsTheMaximalRunOfEveryShape)
{
    TemporaryFolder folder;
    for (const ShapeCase& shape : SHAPES) {
        for (const uint32_t seed : {5u, 2000000011u}) {
            for (const std::string language : {"text", "glsl"}) {
                // A 1-D list is first searched among the classic runs, which
                // takes seconds; the library's tests try more of its seeds.
                if (shape.dimension == 1 && (seed != 5u || language != "glsl")) {
                    continue;
                }
                std::vector<std::string> arguments = TableArguments(shape, 300, seed, language);
                arguments.insert(arguments.end(), {"--progression", "maximal"});
                ProcessOptions input;
                input.stdinPath = WriteTextFile(folder, "table", RunKit(arguments).out);
                std::vector<std::string> given = {"seed", "--shape", shape.name};
                given.insert(given.end(), shape.extra.begin(), shape.extra.end());
                const std::string expected = std::to_string(seed) + " --progression maximal\n";
                const ProcessResult found = RunKit(given, input);
                EXPECT_EQ(found.out, expected) << shape.name << " " << seed << " " << language << found.err;
                if (shape.name != "box") {
                    const ProcessResult detected = RunKit({"seed"}, input);
                    EXPECT_EQ(detected.out, expected) << shape.name << " " << seed << " " << language << detected.err;
                }
            }
        }
    }
    const ProcessResult table =
        RunKit({"table", "3", "40", "--shape", "ball", "--progression", "maximal", "--seed", "5", "--lang", "text"});
    const ProcessResult shortList = RunKit({"seed", WriteTextFile(folder, "short", table.out), "--shape", "ball"});
    EXPECT_EQ(shortList.exitCode, 1);
    EXPECT_EQ(shortList.err, "quorvell-kit: 2 seeds produce this list; it is too short to tell them apart: 5 "
                             "(--progression maximal), 1752627741 (--progression maximal)\n");
}

}  // namespace
}  // namespace quorvell::testing

namespace quorvell::testing {
namespace {

// The picture of every shape is well-formed XML holding the shape's outline
// (the periodic tile's dashed; the sphere's two equal-area discs), from few
// points and from more than are drawn one by one.
TEST(KitShapes, PictureOfEveryShapeDrawsItsOutline)
{
    TemporaryFolder folder;
    const std::string xmllint = FindTool("xmllint");
    for (const ShapeCase& shape : SHAPES) {
        const std::string table = RunKit(TableArguments(shape, 40, 3, "text")).out;
        for (const int count : {40, 16800}) {
            // 16800 points (40 repeated) are drawn as density.
            std::string list;
            for (int copy = 0; copy < count / 40; ++copy) {
                list += table;
            }
            const std::string svg = folder.path + "/" + shape.name + std::to_string(count) + ".svg";
            std::vector<std::string> arguments = {"report", WriteTextFile(folder, "list", list), "--svg", svg,
                                                  "--shape", shape.name};
            arguments.insert(arguments.end(), shape.extra.begin(), shape.extra.end());
            const ProcessResult run = RunKit(arguments);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const std::string text = ReadTextFile(svg);
            std::size_t outlines = 0;
            for (std::size_t at = text.find("class=\"outline\""); at != std::string::npos;
                 at = text.find("class=\"outline\"", at + 1)) {
                ++outlines;
            }
            // Panels of the first 16 and all, or of the first 16, 64, 256 and all.
            const std::size_t panels = count == 40 ? 2 : 4;
            EXPECT_EQ(outlines, (shape.name == "sphere" ? 2 : 1) * panels) << shape.name << count;
            // The periodic tile's outline is dashed, no other shape's.
            bool dashedOutline = false;
            for (std::size_t at = text.find("class=\"outline\""); at != std::string::npos;
                 at = text.find("class=\"outline\"", at + 1)) {
                const std::string element = text.substr(at, text.find('>', at) - at);
                dashedOutline = dashedOutline || element.find("stroke-dasharray") != std::string::npos;
            }
            EXPECT_EQ(dashedOutline, shape.name == "periodic") << shape.name;
            if (!xmllint.empty()) {
                const ProcessResult lint = RunProcess({xmllint, "--noout", svg});
                EXPECT_EQ(lint.exitCode, 0) << shape.name << count << lint.err;
            }
        }
    }
}

}  // namespace
}  // namespace quorvell::testing
