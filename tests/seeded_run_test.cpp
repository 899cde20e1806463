// The library's set for a seed is the command line's list when its clock
// reads that seed: whole outputs compared byte for byte.
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/number_text.h"
#include "output/point_list_writer.h"
#include "process_runner.h"
#include "quorvell/quorvell.h"

namespace quorvell {
namespace {

// Builds the text that the program should print for a set, from the library's points and the
// writer's own line texts. The dimension picks the array header and must agree with Point, which
// the caller sees to.
template <typename Point>
std::string Expected(uint32_t seed, int dimension, std::size_t count, OutputFormat format)
{
    std::vector<Point> points(count);
    EXPECT_EQ(Generate(seed, std::span(points)), Status::Ok);
    std::string text;
    // Only the code format has a frame: a header before the points and, after them, the closing
    // brace and the count.
    if (format == OutputFormat::CppCode) {
        text += std::string(ArrayHeaderText(dimension)) + "\n";
    }
    for (const Point& point : points) {
        text += PointLineText(format, point) + "\n";
    }
    if (format == OutputFormat::CppCode) {
        text += "};\nconst int POISSON_DISC_COUNT = " + FormatCount(static_cast<int32_t>(count)) + ";\n";
    }
    return text;
}

TEST(SeededRunTest, TheLibraryGivesTheCommandLinesListForItsTickCount)
{
    const struct {
        uint32_t seed;
        int dimension;
        std::size_t count;
        const char* keyword;
        OutputFormat format;
    } cases[] = {
        // The worked example's seed, seeds whose first points are 0 and 1,
        // the largest seed, and counts past the first shrinks of the distance.
        {1, 1, 4, "space-separated", OutputFormat::SpaceSeparated},
        {2708534849u, 1, 2000, "cpp-code", OutputFormat::CppCode},
        {4028364353u, 2, 3000, "comma-separated", OutputFormat::CommaSeparated},
        {4294967295u, 2, 500, "cpp-code", OutputFormat::CppCode},
        {20261217u, 3, 3000, "space-separated", OutputFormat::SpaceSeparated},
        {2708534849u, 3, 200, "cpp-code", OutputFormat::CppCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", dimension " + std::to_string(c.dimension));
        testing::ProcessOptions options;
        // The entries reach only the child: the preloaded library gives it a clock fixed at the
        // seed, in milliseconds, and the program takes its seed from that clock.
        options.environment = {std::string("LD_PRELOAD=") + QUORVELL_FIXED_CLOCK,
                               "QUORVELL_FIXED_BOOTTIME_MS=" + std::to_string(c.seed)};
        const testing::ProcessResult run =
            testing::RunQuorvell({std::to_string(c.dimension), std::to_string(c.count), c.keyword}, options);
        // A failed run ends the whole test here with its error text, while a difference in output
        // below still lets the next cases run.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string expected;
        // The dimension is known only at run time but the point type is a template argument, so
        // each dimension names its own.
        if (c.dimension == 1) {
            expected = Expected<float>(c.seed, c.dimension, c.count, c.format);
        } else if (c.dimension == 2) {
            expected = Expected<Point2>(c.seed, c.dimension, c.count, c.format);
        } else {
            expected = Expected<Point3>(c.seed, c.dimension, c.count, c.format);
        }
        EXPECT_EQ(run.out, expected);
    }
}

}  // namespace
}  // namespace quorvell
