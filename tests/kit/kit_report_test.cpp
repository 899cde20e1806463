// `quorvell-kit report`: a worked example, the fast measurement against the
// simple one on many lists, every list form read alike, bad input, and the
// picture checked as XML and in pixels rendered by Chromium.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <regex>

#ifdef QUORVELL_HAVE_LIBPNG
#include <png.h>
#endif

#include "kit/generated_set.h"
#include "kit/kit_test_support.h"
#include "kit/point_reader.h"
#include "kit/prefix_quality.h"
#include "kit/report_svg.h"

#include <fcntl.h>
#include <unistd.h>

namespace quorvell::testing {
namespace {

// (0, 0), (1, 0), (0, 0.5), (0.5, 0.5). The first two lie 1 apart: rho(2) =
// 1 / sqrt(2 / (2 sqrt 3)) = 1.31607. The third comes 0.5 from the first, a
// drop at n = 3; the fourth 0.5 from the third, no drop. Among four, the
// nearest distances are 0.5, sqrt(0.5), 0.5 and 0.5: mean 0.551777, and rho(4)
// = 0.5 / sqrt(2 / (4 sqrt 3)) = 0.930605. The largest empty circle of the
// first two is centred at (0.5, 1), where their bisector meets the top side:
// sqrt(1.25) = 1.11803, over the hexagonal covering radius of two points,
// sqrt(2 / (3 sqrt(3) 2)) = 0.438691: coverage 2.54857; of all four at the
// corner (1, 1): sqrt(0.5) over 0.310202, 2.27951.
TEST(KitReport, WorkedExample)
{
    TemporaryFolder folder;
    const std::string list = WriteTextFile(folder, "list.txt", "0 0\n1 0\n0 0.5\n0.5 0.5\n");
    const ProcessResult run = RunKit({"report", list});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "n\tsmallest_distance\trho\tmean_nearest_distance\tlargest_empty_radius\tcoverage\n"
              "2\t1\t1.31607\t1\t1.11803\t2.54857\n"
              "4\t0.5\t0.930605\t0.551777\t0.707107\t2.27951\n"
              "# smallest distance drops at n = 3\n"
              "# lowest rho over n >= 16: none (fewer than 16 points)\n");
    EXPECT_EQ(run.err, "");
    // One point: no rows, but the columns of every list of the cube.
    const ProcessResult one = RunKit({"report", WriteTextFile(folder, "one.txt", "0.5 0.5\n")});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.out,
              "n\tsmallest_distance\trho\tmean_nearest_distance\tlargest_empty_radius\tcoverage\n"
              "# fewer than 2 points: no distances\n");
}

// The simple measurement: every pair, for every n.
kit::PrefixQuality SimpleQuality(const kit::PointList& list)
{
    kit::PrefixQuality quality;
    const std::size_t count = kit::PointCount(list);
    const std::size_t d = static_cast<std::size_t>(list.dimension);
    auto distanceSquared = [&](std::size_t a, std::size_t b) {
        double sum = 0.0;
        for (std::size_t axis = 0; axis < d; ++axis) {
            const double difference = list.coordinates[a * d + axis] - list.coordinates[b * d + axis];
            sum += difference * difference;
        }
        return sum;
    };
    double smallest = INFINITY;
    for (std::size_t i = 1; i < count; ++i) {
        double nearest = INFINITY;
        for (std::size_t j = 0; j < i; ++j) {
            nearest = std::min(nearest, distanceSquared(i, j));
        }
        if (nearest < smallest || i == 1) {
            smallest = nearest;
            quality.steps.push_back({i + 1, std::sqrt(nearest)});
        }
        const double side = list.range == kit::TableRange::Signed ? 2.0 : 1.0;
        const double rho = std::sqrt(smallest) / (side * kit::MaxSpreadDistance(list.dimension, i + 1));
        if (i + 1 >= 16 && (!quality.hasLowestRho || rho < quality.lowestRho)) {
            quality.hasLowestRho = true;
            quality.lowestRho = rho;
            quality.lowestRhoAt = i + 1;
        }
    }
    for (std::size_t n = 2; count >= 2; n = std::min(2 * n, count)) {
        kit::PrefixRow row;
        row.n = n;
        double sum = 0.0;
        double pairs = INFINITY;
        for (std::size_t i = 0; i < n; ++i) {
            double nearest = INFINITY;
            for (std::size_t j = 0; j < n; ++j) {
                if (j != i) {
                    nearest = std::min(nearest, distanceSquared(i, j));
                }
            }
            pairs = std::min(pairs, nearest);
            sum += std::sqrt(nearest);
        }
        row.smallestDistance = std::sqrt(pairs);
        row.rho = row.smallestDistance /
                  ((list.range == kit::TableRange::Signed ? 2.0 : 1.0) * kit::MaxSpreadDistance(list.dimension, n));
        row.meanNearestDistance = sum / static_cast<double>(n);
        quality.rows.push_back(row);
        if (n == count) {
            break;
        }
    }
    return quality;
}

void ExpectSameQuality(const kit::PrefixQuality& fast, const kit::PrefixQuality& simple, const std::string& what)
{
    ASSERT_EQ(fast.rows.size(), simple.rows.size()) << what;
    for (std::size_t i = 0; i < fast.rows.size(); ++i) {
        EXPECT_EQ(fast.rows[i].n, simple.rows[i].n) << what;
        EXPECT_EQ(fast.rows[i].smallestDistance, simple.rows[i].smallestDistance) << what << " n " << fast.rows[i].n;
        EXPECT_DOUBLE_EQ(fast.rows[i].rho, simple.rows[i].rho) << what;
        // The same distances, summed in another order.
        EXPECT_NEAR(fast.rows[i].meanNearestDistance, simple.rows[i].meanNearestDistance,
                    1e-13 * simple.rows[i].meanNearestDistance)
            << what;
    }
    ASSERT_EQ(fast.steps.size(), simple.steps.size()) << what;
    for (std::size_t i = 0; i < fast.steps.size(); ++i) {
        EXPECT_EQ(fast.steps[i].n, simple.steps[i].n) << what;
        EXPECT_EQ(fast.steps[i].distance, simple.steps[i].distance) << what;
    }
    EXPECT_EQ(fast.hasLowestRho, simple.hasLowestRho) << what;
    EXPECT_DOUBLE_EQ(fast.lowestRho, simple.lowestRho) << what;
    EXPECT_EQ(fast.lowestRhoAt, simple.lowestRhoAt) << what;
}

// The grid measurement equals the one over every pair: on generated sets, on
// uniform random lists, on lists with repeated points, on lists far outside
// the unit cube, and on lists in a line.
TEST(KitReport, GridEqualsEveryPair)
{
    std::mt19937 random(12345);
    for (int dimension = 1; dimension <= 3; ++dimension) {
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            const kit::GeneratedSet set = kit::GenerateSet(seed * 7919, dimension, 150 + seed * 40);
            kit::PointList list{dimension, std::vector<double>(kit::Coordinates(set).begin(), kit::Coordinates(set).end())};
            ExpectSameQuality(kit::MeasurePrefixQuality(list), SimpleQuality(list), "generated");
        }
        for (int trial = 0; trial < 12; ++trial) {
            const std::size_t count = 1 + random() % 400;
            kit::PointList list{dimension, {}};
            std::uniform_real_distribution<double> uniform(trial % 3 == 2 ? -50.0 : 0.0, trial % 3 == 2 ? 80.0 : 1.0);
            for (std::size_t i = 0; i < count * static_cast<std::size_t>(dimension); ++i) {
                list.coordinates.push_back(uniform(random));
            }
            if (trial % 3 == 1 && count > 4) {
                // Repeats: some points again, later in the list.
                for (std::size_t i = count / 2; i < count; i += 3) {
                    std::copy_n(list.coordinates.begin() + static_cast<std::ptrdiff_t>((i - count / 2) * dimension),
                                dimension, list.coordinates.begin() + static_cast<std::ptrdiff_t>(i * dimension));
                }
            }
            if (trial == 11) {
                // All on one line: x = y = z.
                for (std::size_t i = 0; i < count; ++i) {
                    for (int axis = 1; axis < dimension; ++axis) {
                        list.coordinates[i * dimension + axis] = list.coordinates[i * dimension];
                    }
                }
            }
            ExpectSameQuality(kit::MeasurePrefixQuality(list), SimpleQuality(list), "random " + std::to_string(trial));
        }
        // What once made the measurement quadratic or wrong, and what makes
        // the grid shrink to its finest cells: tight clusters far apart,
        // distances that halve at every point, points a few units in the last
        // place apart near 0 and near -1, and a repeat first.
        std::normal_distribution<double> tight(0.0, 1e-12);
        for (const std::string kind : {"clusters", "halving", "ulps", "repeat first"}) {
            kit::PointList list{dimension, {}};
            list.range = kit::TableRange::Signed;
            for (std::size_t i = 0; i < 300; ++i) {
                for (int axis = 0; axis < dimension; ++axis) {
                    double value = 0.0;
                    if (kind == "clusters") {
                        value = std::clamp((i % 3 == 0 ? -0.9 : 0.7) + tight(random), -1.0, 1.0);
                    } else if (kind == "halving") {
                        value = i < 200 ? std::ldexp(1.0, -static_cast<int>(i)) * (axis + 1) : -0.5 + 0.001 * i;
                    } else if (kind == "ulps") {
                        const double base = i % 2 == 0 ? 0.0 : -1.0;
                        value = base + static_cast<double>(random() % 64) * std::ldexp(1.0, i % 2 == 0 ? -1070 : -52);
                    } else {
                        value = i < 2 ? 0.25 : std::uniform_real_distribution<double>(-1.0, 1.0)(random);
                    }
                    list.coordinates.push_back(value);
                }
            }
            ExpectSameQuality(kit::MeasurePrefixQuality(list), SimpleQuality(list), kind);
        }
    }
}

// The same on lists of a few thousand points, long enough that the rows past
// the first few go through the grids at their full size (the nearest
// distances' copy in the order of its cells, the smallest distances' probes
// made ahead): generated sets, uniform points, repeats spread through the
// list, points on the box's sides and on the cells' bounds (coordinates
// that are multiples of 1/64, ties everywhere), and clusters in the
// corners, over [0, 1] and over [-1, 1].
TEST(KitReport, GridEqualsEveryPairOnThousands)
{
    std::mt19937_64 random(2718);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const std::string kind : {"generated", "uniform", "repeats", "edges", "corners"}) {
        for (int dimension = 1; dimension <= 3; ++dimension) {
            for (const kit::TableRange range : {kit::TableRange::Unit, kit::TableRange::Signed}) {
                const std::size_t count = 1500 + random() % 1500;
                const auto d = static_cast<std::size_t>(dimension);
                std::vector<double> unitCoordinates;
                if (kind == "generated") {
                    const kit::GeneratedSet set =
                        kit::GenerateSet(static_cast<uint32_t>(random() % 100000), dimension, static_cast<int>(count));
                    unitCoordinates.assign(kit::Coordinates(set).begin(), kit::Coordinates(set).end());
                }
                for (std::size_t i = 0; kind != "generated" && i < count; ++i) {
                    const bool repeat = kind == "repeats" && i > 10 && random() % 3 == 0;
                    const std::size_t earlier = repeat ? random() % i : 0;
                    for (std::size_t axis = 0; axis < d; ++axis) {
                        double value = unit(random);
                        if (repeat) {
                            value = unitCoordinates[earlier * d + axis];
                        } else if (kind == "edges") {
                            // On a side, or on a bound of cells of 1/64 (and so
                            // of every coarser power of two).
                            value = random() % 4 == 0 ? static_cast<double>(random() % 2)
                                                      : static_cast<double>(random() % 65) / 64.0;
                        } else if (kind == "corners") {
                            value = (random() % 2 == 0 ? 0.0 : 1.0 - 1e-3) + 1e-3 * value;
                        }
                        unitCoordinates.push_back(value);
                    }
                }
                kit::PointList list{dimension, unitCoordinates, range};
                if (range == kit::TableRange::Signed) {
                    for (double& value : list.coordinates) {
                        value = 2.0 * value - 1.0;
                    }
                }
                const std::string what = kind + ", " + std::to_string(dimension) + "-D, " +
                                         (range == kit::TableRange::Signed ? "signed" : "unit") + ", " +
                                         std::to_string(count) + " points";
                const kit::PointList original = list;
                ExpectSameQuality(kit::MeasurePrefixQuality(list), SimpleQuality(list), what);
                EXPECT_EQ(list.coordinates, original.coordinates) << what << ": the list is left as it was";
            }
        }
    }
}

// Every form that either program writes reads back to the same lattice
// points, in order; tables over [-1, 1] come back to [0, 1].
TEST(KitReport, EveryFormReadsTheSamePoints)
{
    for (const int dimension : {1, 2, 3}) {
        const std::string d = std::to_string(dimension);
        const kit::GeneratedSet set = kit::GenerateSet(4242, dimension, 70);
        std::vector<std::string> texts = {RunQuorvellAt(4242, {d, "70", "space-separated"}).out,
                                          RunQuorvellAt(4242, {d, "70", "comma-separated"}).out,
                                          RunQuorvellAt(4242, {d, "70", "cpp-code"}).out};
        for (const std::string language : {"cpp", "cpp17", "glsl", "glsl100", "hlsl", "wgsl", "metal", "json"}) {
            for (const std::string range : {"unit", "signed"}) {
                texts.push_back(RunKit({"table", d, "70", "--seed", "4242", "--lang", language, "--range", range}).out);
            }
        }
        for (const std::string& text : texts) {
            const kit::ReadResult read = kit::ReadPointListText(text);
            ASSERT_EQ(read.error, "") << text;
            ASSERT_EQ(read.list.dimension, dimension);
            const bool isSigned = text.find("--range signed") != std::string::npos ||
                                  text.find("\"range\": \"signed\"") != std::string::npos;
            EXPECT_EQ(read.list.range, isSigned ? kit::TableRange::Signed : kit::TableRange::Unit);
            // The kit's tables declare their range; the command line's lists do not.
            EXPECT_EQ(read.rangeDeclared, text.find("quorvell-kit") != std::string::npos ||
                                              text.find("\"dimension\"") != std::string::npos);
            const std::span<const float> expected = kit::Coordinates(set);
            ASSERT_EQ(read.list.coordinates.size(), expected.size()) << text;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const double value = isSigned ? 2.0f * expected[i] - 1.0f : expected[i];
                EXPECT_NEAR(read.list.coordinates[i], value, 1e-6) << text.substr(0, 80) << " at " << i;
            }
        }
    }
}

// Bad input: one line naming the line and the problem, status 1, from both
// subcommands that read lists.
TEST(KitReport, BadInputNamesTheLine)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0.5 0.5\n0.25\n", "line 2: 1 coordinate, but the points before have 2"},
        {"0.1,0.2,0.3,0.4\n", "line 1: 4 coordinates; a point has 1, 2 or 3"},
        {"0.5 0.5\n\n0.5 abc\n", "line 3: 'abc' is not a number"},
        {"0.5 nan\n", "line 1: 'nan' is not a finite number"},
        {"0.5\n-inf\n", "line 2: '-inf' is not a finite number"},
        {"0.5,,0.5\n", "line 1: a coordinate is missing"},
        {"1e999\n", "line 1: '1e999' is out of range"},
        {"", "no points"},
        {"// a comment alone\n", "no points"},
        {"const vec2 PoissonDisc[2] = vec2[2](\n    vec2(0.1, 0.2),\n    vec2(0.3, 0.4)\n", "line 3: the list does not end"},
        {"float PoissonDisc[] = {\n\t0.5f,\n\tVEC2(0.1f, 0.2f),\n};\n", "line 3: 2 coordinates, but the points before have 1"},
        {"{\"points\": [[0.1, 0.2], [0.3, \"x\"]]}\n", "line 1: '\"x\"' is not a number"},
        {"static const float2 PoissonDisc[1] = {\n    float2(0.1, 0.2\n};\n", "line 3: the list does not end"},
    };
    TemporaryFolder folder;
    for (const auto& [text, problem] : cases) {
        const std::string path = WriteTextFile(folder, "bad.txt", text);
        for (const std::string subcommand : {"report", "seed"}) {
            const ProcessResult run = RunKit({subcommand, path});
            EXPECT_EQ(run.exitCode, 1) << text;
            EXPECT_EQ(run.out, "") << text;
            EXPECT_EQ(run.err, "quorvell-kit: " + path + ": " + problem + "\n") << text;
        }
        ProcessOptions input;
        input.stdinPath = path;
        EXPECT_EQ(RunKit({"report"}, input).err, "quorvell-kit: standard input: " + problem + "\n");
    }
    const ProcessResult missing = RunKit({"report", folder.path + "/none.txt"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "quorvell-kit: cannot open " + folder.path + "/none.txt: No such file or directory\n");
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The report of every row's coverage, with the coverage cells of the rows
// beyond `upTo` made NaN and the summary telling so: the worst coverage
// taken again over the rows left (the first of equal ones).
std::string CoverageUpTo(const std::string& all, std::size_t upTo, const std::string& given)
{
    std::string expected;
    double worst = -1.0;
    std::string worstText;
    std::size_t worstAt = 0;
    bool cut = false;
    for (const std::string& line : LinesOf(all)) {
        if (line.starts_with("# worst coverage")) {
            continue;
        }
        if (line.empty() || line[0] < '0' || line[0] > '9') {
            expected += line + "\n";
            continue;
        }
        const std::size_t n = std::stoul(line);
        const std::size_t lastTab = line.rfind('\t');
        const std::size_t radiusTab = line.rfind('\t', lastTab - 1);
        if (n > upTo) {
            expected += line.substr(0, radiusTab) + "\tNaN\tNaN\n";
            cut = true;
            continue;
        }
        expected += line + "\n";
        const double coverage = std::stod(line.substr(lastTab + 1));
        if (n >= 16 && coverage > worst) {
            worst = coverage;
            worstText = line.substr(lastTab + 1);
            worstAt = n;
        }
    }
    if (cut) {
        expected += upTo < 2 ? "# coverage: not measured (NaN)"
                             : "# coverage: measured up to n = " + given + " (NaN beyond)";
        expected += "; --coverage all measures every row\n";
    }
    if (worstAt != 0) {
        expected += "# worst coverage over the rows with n >= 16: " + worstText + " at n = " + std::to_string(worstAt) +
                    "\n";
    }
    return expected;
}

// --coverage N measures the rows up to N and no further, whatever the
// boundary falls on (a row, between rows, the count, below the first row);
// none and all; and by default, rows up to 16384 in 3-D. The rows measured
// read as they do when every row is.
TEST(KitReport, CoverageMeasuredUpToTheRowsAsked)
{
    TemporaryFolder folder;
    for (const int dimension : {1, 2, 3}) {
        const std::string list = WriteTextFile(
            folder, "list.txt", RunKit({"table", std::to_string(dimension), "300", "--seed", "11"}).out);
        const ProcessResult all = RunKit({"report", list, "--coverage", "all"});
        ASSERT_EQ(all.exitCode, 0) << all.err;
        ASSERT_EQ(all.out.find("NaN"), std::string::npos);
        EXPECT_EQ(RunKit({"report", list}).out, all.out) << "300 points are measured by default";
        const std::vector<std::pair<std::string, std::size_t>> cases = {
            {"none", 0}, {"0", 0}, {"1", 1}, {"2", 2}, {"63", 63}, {"64", 64}, {"65", 65},
            {"299", 299}, {"300", 300}, {"18446744073709551615", SIZE_MAX}};
        for (const auto& [given, upTo] : cases) {
            const ProcessResult run = RunKit({"report", list, "--coverage", given});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out, CoverageUpTo(all.out, upTo, given)) << dimension << "-D, --coverage " << given;
        }
    }
    // The picture says where its coverage plot stops.
    const std::string list = WriteTextFile(folder, "list.txt", RunKit({"table", "2", "300", "--seed", "11"}).out);
    const std::string svg = folder.path + "/up-to.svg";
    ASSERT_EQ(RunKit({"report", list, "--coverage", "100", "--svg", svg}).exitCode, 0);
    EXPECT_NE(ReadTextFile(svg).find(">coverage measured up to n = 64<"),
              std::string::npos);
    ASSERT_EQ(RunKit({"report", list, "--svg", svg}).exitCode, 0);
    EXPECT_EQ(ReadTextFile(svg).find("measured up to"), std::string::npos);

    // The default in 3-D: the row of 16384 points measured, the count's not.
    const std::string large =
        WriteTextFile(folder, "large.txt", RunKit({"table", "3", "16385", "--seed", "11"}).out);
    const std::vector<std::string> lines = LinesOf(RunKit({"report", large}).out);
    const auto row = [&](const std::string& n) {
        return *std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(n + "\t"); });
    };
    EXPECT_FALSE(row("16384").ends_with("NaN"));
    EXPECT_TRUE(row("16385").ends_with("\tNaN\tNaN"));
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "# coverage: measured up to n = 16384 (NaN beyond); --coverage all measures every row"),
              lines.end());

    for (const std::string bad : {"x", "-1", "some", "1e3", ""}) {
        const ProcessResult run = RunKit({"report", list, "--coverage", bad});
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_EQ(run.out, "") << bad;
    }
}

struct Frame {
    std::string kind;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

std::vector<Frame> FramesOf(const std::string& svg)
{
    std::vector<Frame> frames;
    const std::regex rect(
        "<rect class=\"(panel|plot)\" x=\"([0-9.]+)\" y=\"([0-9.]+)\" width=\"([0-9.]+)\" height=\"([0-9.]+)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it) {
        frames.push_back(Frame{(*it)[1].str(), static_cast<int>(std::stod((*it)[2].str())),
                               static_cast<int>(std::stod((*it)[3].str())), static_cast<int>(std::stod((*it)[4].str())),
                               static_cast<int>(std::stod((*it)[5].str()))});
    }
    return frames;
}

// The pictures of 2-D, 1-D and 3-D lists: a signed kernel of 16 points
// (numbered, with the unit disc), 1024 points, and 10^6 (drawn as density).
std::vector<std::pair<std::string, std::string>> MakePictures(const TemporaryFolder& folder)
{
    std::vector<std::pair<std::string, std::string>> pictures;
    for (const auto& [dimension, count] :
         {std::pair{2, 16}, {2, 1024}, {2, 1000000}, {1, 300}, {3, 500}, {2, 40}}) {
        const std::string name = std::to_string(dimension) + "d" + std::to_string(count);
        const std::string range = count == 16 ? "signed" : "unit";
        const std::string list = WriteTextFile(
            folder, name + ".txt",
            RunKit({"table", std::to_string(dimension), std::to_string(count), "--seed", "7", "--range", range}).out);
        const std::string svg = folder.path + "/" + name + ".svg";
        const ProcessResult run = RunKit({"report", list, "--range", range, "--svg", svg});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        pictures.emplace_back(name, svg);
    }
    return pictures;
}

// What each picture explains: the order's colour scale and the rho = 1 line
// always; the density's scale with the density panel; numbers up to 64
// points; the unit disc of a signed set; discs of the spacing in 2-D but not
// in 3-D; the last n label within the picture.
TEST(KitReport, PictureExplainsWhatItDraws)
{
    TemporaryFolder folder;
    for (const auto& [name, path] : MakePictures(folder)) {
        const std::string svg = ReadTextFile(path);
        const auto has = [&](const std::string& text) { return svg.find(text) != std::string::npos; };
        EXPECT_TRUE(has("colour = place in the list: first")) << name;
        EXPECT_TRUE(has("dashed: rho = 1, d_max(n)")) << name;
        EXPECT_EQ(has("density cells: colour = mean place"), name == "2d1000000") << name;
        // Every picture has a panel of at most 16 points, numbered 0 to 15;
        // those of 64 points are numbered as well, but not in a 1-D strip.
        EXPECT_TRUE(has("numbers: place in the list (0 = first)")) << name;
        EXPECT_TRUE(has(">15</text>")) << name;
        EXPECT_EQ(has(">16</text>"), name != "2d16" && name != "1d300") << name;
        EXPECT_FALSE(has(">64</text>")) << name;
        EXPECT_EQ(has("dashed circle: the unit disc"), name == "2d16") << name;
        EXPECT_EQ(has("discs: half the smallest distance"), name != "3d500" && name != "2d16") << name;
        EXPECT_EQ(has("stroke-opacity=\"0.5\""), name != "3d500" && name != "2d16" && name != "1d300") << name;
    }
    // 10^6 ends its n axis with a label that ends at the plot's right edge.
    const std::string million = ReadTextFile(folder.path + "/2d1000000.svg");
    EXPECT_NE(million.find("text-anchor=\"end\">1000000</text>"), std::string::npos);
}

// The picture's size does not depend on the values: however large rho or the
// coverage is, each axis has a handful of labels (a loop that stepped by 0.25 once wrote
// gigabytes for a rho near 10^308).
TEST(KitReport, PictureSizeDoesNotDependOnTheValues)
{
    TemporaryFolder folder;
    std::size_t sizes[2] = {};
    for (const double far : {0.75, 1e300}) {
        kit::PointList list;
        list.dimension = 2;
        list.coordinates = {0.1, 0.2, 0.7, 0.9, 0.3, 0.4};
        kit::PrefixQuality quality = kit::MeasurePrefixQuality(list);
        // A list no reader accepts: a smallest distance as large as `far`.
        for (kit::DistanceStep& step : quality.steps) {
            step.distance = far;
        }
        const std::string path = folder.path + "/picture.svg";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        kit::LineWriter writer{OutputChannel{fd, ChannelState::Open, 0}, {}};
        const std::vector<kit::CoverageRow> coverage = {{2, far, far}, {3, far, far}};
        kit::WriteReportSvg(writer, list, Shape{}, quality, coverage);
        EXPECT_EQ(kit::FinishLines(writer, path), 0);
        ::close(fd);
        sizes[far > 1 ? 1 : 0] = ReadTextFile(path).size();
    }
    EXPECT_LT(sizes[1], 2 * sizes[0]);
    EXPECT_LT(sizes[1], 20000u);
}

TEST(KitReport, PictureIsSelfContainedXml)
{
    TemporaryFolder folder;
    const std::string xmllint = FindTool("xmllint");
    for (const auto& [name, path] : MakePictures(folder)) {
        const std::string svg = ReadTextFile(path);
        EXPECT_EQ(svg.find("<script"), std::string::npos);
        EXPECT_EQ(svg.find("href"), std::string::npos);
        // The panels, the rho plot and the coverage plot.
        EXPECT_EQ(FramesOf(svg).size(), name == "2d16" ? 3u : name == "2d40" ? 4u : 6u) << name;
        if (!xmllint.empty()) {
            const ProcessResult run = RunProcess({xmllint, "--noout", path});
            EXPECT_EQ(run.exitCode, 0) << name << run.err;
        }
    }
    if (xmllint.empty()) {
        GTEST_SKIP() << "xmllint not found (Debian: libxml2-utils); only the text was checked";
    }
}

// Words stay where nothing else is drawn: the note on each plot's dashed
// line lies below the plot's frame, where no curve runs, and the number of a
// point near a panel's right or top edge is turned away from it, so that the
// frame does not cut it off.
TEST(KitReport, PictureKeepsItsWordsClearOfCurvesAndEdges)
{
    TemporaryFolder folder;
    const std::string list = WriteTextFile(folder, "kernel.txt", RunKit({"table", "2", "16", "--seed", "7"}).out);
    const std::string path = folder.path + "/kernel.svg";
    ASSERT_EQ(RunKit({"report", list, "--svg", path}).exitCode, 0);
    const std::string svg = ReadTextFile(path);
    const std::vector<Frame> frames = FramesOf(svg);
    ASSERT_EQ(frames.size(), 3u);
    const auto inside = [](const Frame& frame, double x, double y) {
        return x >= frame.x && x <= frame.x + frame.width && y >= frame.y && y <= frame.y + frame.height;
    };

    const std::regex note("<text x=\"([0-9.]+)\" y=\"([0-9.]+)\"[^>]*>dashed: ");
    int notes = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), note); it != std::sregex_iterator(); ++it, ++notes) {
        const double x = std::stod((*it)[1].str());
        const double y = std::stod((*it)[2].str());
        for (const Frame& frame : frames) {
            EXPECT_FALSE(inside(frame, x, y - 5)) << (*it)[0].str();
        }
    }
    EXPECT_EQ(notes, 2);

    // Seed 7 puts points 6 and 13 within a few pixels of the right and top
    // edges. A number is 7 pixels high and at most 2 digits (9 pixels) wide.
    const Frame& panel = frames[0];
    const std::regex number("<text x=\"([0-9.]+)\" y=\"([0-9.]+)\" font-size=\"7\"( text-anchor=\"end\")? "
                            "fill=\"#333\">([0-9]+)</text>");
    int numbers = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), number); it != std::sregex_iterator(); ++it, ++numbers) {
        const double x = std::stod((*it)[1].str());
        const double y = std::stod((*it)[2].str());
        const bool toTheLeft = (*it)[3].matched;
        const double width = (*it)[4].str().size() * 4.5;
        EXPECT_TRUE(inside(panel, toTheLeft ? x - width : x, y - 7)) << (*it)[0].str();
        EXPECT_TRUE(inside(panel, toTheLeft ? x : x + width, y)) << (*it)[0].str();
    }
    EXPECT_EQ(numbers, 16);
}

#ifdef QUORVELL_HAVE_LIBPNG
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

Image DecodePng(const std::string& path)
{
    Image image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        return image;
    }
    png.format = PNG_FORMAT_RGB;
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) == 0) {
        image.rgb.clear();
        return image;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    return image;
}
#endif

// Headless Chromium draws every panel and the plot: each frame holds pixels
// that are not its background.
TEST(KitReport, PictureRendersInChromium)
{
#ifndef QUORVELL_HAVE_LIBPNG
    GTEST_SKIP() << "libpng not found (Debian: libpng-dev)";
#else
    const std::string chromium = FindTool("chromium");
    if (chromium.empty()) {
        GTEST_SKIP() << "chromium not found (Debian: chromium)";
    }
    TemporaryFolder folder;
    for (const auto& [name, path] : MakePictures(folder)) {
        const std::string svg = ReadTextFile(path);
        std::smatch size;
        ASSERT_TRUE(std::regex_search(svg, size, std::regex("width=\"([0-9]+)\" height=\"([0-9]+)\"")));
        const std::string png = folder.path + "/" + name + ".png";
        ProcessOptions slow;
        slow.timeoutSeconds = 120;
        const ProcessResult run = RunProcess(
            {chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync", "--hide-scrollbars",
             "--user-data-dir=" + folder.path + "/profile-" + name, "--screenshot=" + png,
             "--window-size=" + size[1].str() + "," + size[2].str(), "file://" + path},
            slow);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Image image = DecodePng(png);
        ASSERT_EQ(image.width, std::stoi(size[1].str())) << name;
        ASSERT_EQ(image.height, std::stoi(size[2].str())) << name;
        for (const Frame& frame : FramesOf(svg)) {
            int drawn = 0;
            for (int y = frame.y + 3; y < frame.y + frame.height - 3; ++y) {
                for (int x = frame.x + 3; x < frame.x + frame.width - 3; ++x) {
                    const unsigned char* pixel = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
                    // The frames' background is #fafafa.
                    drawn += std::abs(pixel[0] - 0xfa) + std::abs(pixel[1] - 0xfa) + std::abs(pixel[2] - 0xfa) > 60;
                }
            }
            EXPECT_GE(drawn, 40) << name << " " << frame.kind << " at " << frame.x << "," << frame.y;
        }
    }
#endif
}

}  // namespace
}  // namespace quorvell::testing
