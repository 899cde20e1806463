/*
 * Generates runs from a fixed pseudo-random sequence, reads their text back and checks it against
 * the sampler itself. A second pass of the sampler with the same seed recovers the distance in
 * force at each acceptance, so the spacing test rests on both passes drawing the same points. Runs
 * in code format are also compiled.
 */
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/generate_points.h"
#include "array_compile_check.h"
#include "output_capture.h"
#include "point_list_check.h"
#include "sampling/sampler.h"

namespace quorvell {
namespace {

using testing::CaptureOutput;
using testing::ParsedPoint;

struct RunSpec {
    uint32_t seed;
    int32_t dimension;
    int32_t count;
    OutputFormat format;
};

// The count is passed apart from run.count so that a shorter run with the same seed can be
// compared with the full one.
std::string Output(const RunSpec& run, int32_t count)
{
    return CaptureOutput([&](OutputChannel& channel) {
        EXPECT_EQ(GeneratePointsFromSeed(channel, run.seed, run.dimension, count, run.format), 0);
    });
}

// The minimum distance in force when each sample of the run was accepted.
std::vector<float> AcceptedAt(const RunSpec& run)
{
    std::vector<float> acceptedAt(static_cast<std::size_t>(run.count));
    RandomSource random;
    random.Seed(run.seed);
    // Only the type of the argument matters: it picks the element type of the list, and its value
    // is unused.
    const auto generate = [&](auto sample) {
        std::vector<decltype(sample)> list(static_cast<std::size_t>(run.count));
        EXPECT_EQ(GenerateSamples(random, std::span(list), {.acceptedAt = acceptedAt}), Status::Ok);
    };
    if (run.dimension == 1) {
        generate(0.0f);
    } else if (run.dimension == 2) {
        generate(Point2{});
    } else {
        generate(Point3{});
    }
    return acceptedAt;
}

double Distance(const ParsedPoint& a, const ParsedPoint& b)
{
    // Sums three axes whatever the dimension, so it needs the unused coordinates to be equal in
    // both points.
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        sum += (a.coordinate[axis] - b.coordinate[axis]) * (a.coordinate[axis] - b.coordinate[axis]);
    }
    return std::sqrt(sum);
}

// The first `lines` lines of a text.
std::string Head(const std::string& text, int lines)
{
    // `end` is the start of the next line: two lines of "a\nb\nc" move it to 2, then 4, giving
    // "a\nb\n". Too short a text is returned whole.
    std::size_t end = 0;
    for (int i = 0; i < lines && end != std::string::npos; ++i) {
        end = text.find('\n', end);
        end = end == std::string::npos ? end : end + 1;
    }
    return text.substr(0, end);
}

std::vector<RunSpec> RandomRuns(int howMany)
{
    // The standard fixes this generator's output, so every platform tests the same runs. Adding or
    // reordering draws below changes them all.
    std::mt19937 generator(20261217);
    std::vector<RunSpec> runs;
    for (int i = 0; i < howMany; ++i) {
        RunSpec run{};
        run.seed = static_cast<uint32_t>(generator());
        run.dimension = static_cast<int32_t>(generator() % 3 + 1);
        run.count = static_cast<int32_t>(generator() % 60 + 1);
        run.format = static_cast<OutputFormat>(generator() % 3);
        runs.push_back(run);
    }
    return runs;
}

TEST(WholeRunPropertyTest, OutputsReadBackAsEvenlySpreadProgressiveLists)
{
    for (const RunSpec& run : RandomRuns(300)) {
        SCOPED_TRACE(::testing::Message() << "seed " << run.seed << ", dimension " << run.dimension << ", count "
                                          << run.count << ", format " << static_cast<int>(run.format));
        const std::string out = Output(run, run.count);
        std::vector<ParsedPoint> points;
        ASSERT_EQ(testing::ParsePointList(out, run.dimension, run.format, run.count, points), "") << out;

        // Each point lies farther than the distance then in force from every
        // earlier one, up to the six-digit rounding of the text (under 2e-6).
        const std::vector<float> acceptedAt = AcceptedAt(run);
        for (std::size_t i = 0; i < points.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                ASSERT_GT(Distance(points[i], points[j]), acceptedAt[i] - 2e-6) << "points " << j << " and " << i;
            }
        }

        // Every prefix is a run of its own: asking for fewer points gives the
        // first lines of the longer list.
        const int32_t shorter = 1 + static_cast<int32_t>(run.seed % static_cast<uint32_t>(run.count));
        // The array's opening line counts as a header. Cutting after the points leaves out the
        // closing lines, where the count differs between the two runs. With seed 125 and count 60,
        // shorter is 1 + 5 = 6.
        const int header = run.format == OutputFormat::CppCode ? 1 : 0;
        EXPECT_EQ(Head(Output(run, shorter), header + shorter), Head(out, header + shorter));
    }
}

TEST(WholeRunPropertyTest, CodeOutputCompilesAndCountsItsRows)
{
    std::vector<testing::GeneratedArray> arrays;
    int index = 0;
    for (RunSpec run : RandomRuns(30)) {
        run.format = OutputFormat::CppCode;
        testing::GeneratedArray array;
        // The arrays are compiled by one call, so each gets its own name.
        array.name = "run" + std::to_string(index++);
        array.text = Output(run, run.count);
        array.count = run.count;
        arrays.push_back(array);
    }
    EXPECT_EQ(testing::CompileAndRunArrays(arrays), "");
}

}  // namespace
}  // namespace quorvell
