/*
 * Runs the built program as a child process and checks its exit status, standard output and
 * standard error together. Rejected arguments and lack of memory are reported on standard output,
 * failed writes on standard error, all with the same failure status. Where the expected points
 * matter, the tests generate them in this process from a known seed, either to compare with the
 * child's output or to compile them.
 */
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/generate_points.h"
#include "app/tick_count.h"
#include "array_compile_check.h"
#include "output_capture.h"
#include "process_runner.h"
#include "program_texts.h"
#include "sanitizers.h"

namespace quorvell {
namespace {

using testing::CaptureOutput;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::RunQuorvell;
using testing::StdoutTarget;
using testing::USAGE_TEXT;

constexpr int FAILURE_STATUS = 255;  // -1 as the shell sees it


// A closing newline adds no empty last entry, so the size is the number of lines; a last line
// without a newline still counts.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Compares the whole of standard output, so a failure that came after some points had been written
// would not pass.
void ExpectCleanFailure(const ProcessResult& result, const std::string& expectedOut)
{
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, FAILURE_STATUS);
    EXPECT_EQ(result.out, expectedOut);
    EXPECT_EQ(result.err, "");
}

// The lists hold 0, 1, 2, 4 and 5 arguments. Some contain words that would be invalid values, yet
// the usage text is still expected: the number of arguments is checked first.
TEST(WholeRunTest, AnyArgumentCountButThreeGetsTheUsageText)
{
    const std::vector<std::vector<std::string>> argumentLists = {
        {},
        {"2"},
        {"2", "100"},
        {"2", "100", "cpp-code", "extra"},
        {"x", "y", "z", "w", "v"},
    };
    for (const auto& arguments : argumentLists) {
        SCOPED_TRACE(arguments.size());
        ExpectCleanFailure(RunQuorvell(arguments), USAGE_TEXT);
    }
}

TEST(WholeRunTest, TheFirstFailingCheckGetsItsOneLineMessage)
{
    // Rows with several bad arguments fix the order of the checks: format, then dimension, then
    // count. {"5", "0", ""} is wrong in all three and must report the format; {"4", "0",
    // "cpp-code"} must report the dimension. The limits are tested one above the maximum, as with
    // 32769 and 942899201.
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"2", "100", "Comma-Separated"}, "Invalid format.\n"},
        {{"2", "100", "cpp"}, "Invalid format.\n"},
        {{"2", "100", "cpp-code "}, "Invalid format.\n"},
        {{"5", "0", ""}, "Invalid format.\n"},
        {{"0", "100", "cpp-code"}, "Invalid dimmension.\n"},
        {{"4", "0", "cpp-code"}, "Invalid dimmension.\n"},
        {{"two", "100", "cpp-code"}, "Invalid dimmension.\n"},
        {{"2", "0", "cpp-code"}, "Invalid point count.\n"},
        {{"2", "-5", "cpp-code"}, "Invalid point count.\n"},
        {{"3", "abc", "space-separated"}, "Invalid point count.\n"},
        {{"1", "32769", "space-separated"}, "Invalid point count: at most 32768 points in dimension 1.\n"},
        {{"1", "99999999999", "cpp-code"}, "Invalid point count: at most 32768 points in dimension 1.\n"},
        // One period of the random source reaches only 942899200 of the 2^30
        // lattice pairs; more could never be accepted.
        {{"2", "942899201", "comma-separated"}, "Invalid point count: at most 942899200 points in dimension 2.\n"},
        {{"2", "1073741824", "comma-separated"}, "Invalid point count: at most 942899200 points in dimension 2.\n"},
        {{"2", "2147483647", "comma-separated"}, "Invalid point count: at most 942899200 points in dimension 2.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.arguments[2]);
        ExpectCleanFailure(RunQuorvell(c.arguments), c.message);
    }
}

// A line of each format, with the coordinates' number text.
const char* const NUMBER = R"((0|1|0\.[0-9]*[1-9]|[1-9](\.[0-9]*[1-9])?e-00[0-9]))";

// The separator stands only between numbers, so a caller whose numbers each end in "f" adds the
// last one itself: LinePattern(3, "f, ") ends in a bare number. It goes into the regular
// expression as it is, so special characters in it would need escaping.
std::string LinePattern(int dimension, const std::string& separator)
{
    std::string pattern = NUMBER;
    for (int i = 1; i < dimension; ++i) {
        pattern += separator + NUMBER;
    }
    return pattern;
}

TEST(WholeRunTest, ValidArgumentsGenerateTheList)
{
    // The odd spellings are accepted on purpose: "+3" reads as 3, "007" as 7, "2abc" as 2 and " 1"
    // as 1.
    const struct {
        std::vector<std::string> arguments;
        int dimension;
        int count;
        std::string linePattern;
    } cases[] = {
        {{"2", "100", "comma-separated"}, 2, 100, LinePattern(2, ",")},
        {{"+3", "007", "cpp-code"}, 3, 7, R"(\tVEC3\()" + LinePattern(3, "f, ") + R"(f\),)"},
        {{"2abc", "10", "space-separated"}, 2, 10, LinePattern(2, " ")},
        {{" 1", "5", "cpp-code"}, 1, 5, std::string("\t") + LinePattern(1, "") + "f,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.arguments[2]);
        const ProcessResult result = RunQuorvell(c.arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        std::vector<std::string> lines = Lines(result.out);
        if (c.arguments[2] == "cpp-code") {
            // Code output has three lines besides the points: the opening, the closing brace and
            // the count. For 7 points that is 10 lines, of which the second to the eighth are
            // kept. The size must be asserted first, as the indexing below relies on it.
            ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.count + 3));
            EXPECT_EQ(lines.front(), c.dimension == 1 ? "float PoissonDisc[] = {" : "VEC3 PoissonDisc[] = {");
            EXPECT_EQ(lines[lines.size() - 2], "};");
            EXPECT_EQ(lines.back(), "const int POISSON_DISC_COUNT = " + std::to_string(c.count) + ";");
            lines = std::vector<std::string>(lines.begin() + 1, lines.end() - 2);
        }
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.count));
        // Plain and code lines alike: 0 and 1 are the only texts without a point.
        const std::regex line(std::regex_replace(c.linePattern, std::regex(R"(\(0\|1\|)"), "(0\\.0|1\\.0|"));
        // Code writes whole values as 0.0 and 1.0 where the plain formats write 0 and 1, hence two
        // patterns. The replacement above changes every number in the pattern, not just the first.
        const std::regex plainLine(c.linePattern);
        for (const std::string& text : lines) {
            EXPECT_TRUE(std::regex_match(text, c.arguments[2] == "cpp-code" ? line : plainLine)) << text;
        }
    }
}

TEST(WholeRunTest, TheSeedIsTheTickCountAtTheStartOfTheRun)
{
    // The two readings bracket the child's own, so its seed must be one of the values from before
    // to after.
    const uint32_t before = ReadTickCount();
    const ProcessResult result = RunQuorvell({"2", "30", "cpp-code"});
    const uint32_t after = ReadTickCount();
    ASSERT_EQ(result.exitCode, 0);

    int matches = 0;
    // Comparing with != keeps the loop right when the tick count wraps: from 4294967295 to 1 it
    // tries 4294967295, 0 and 1, then stops at 2. A test with <= would try none.
    for (uint32_t seed = before; seed != after + 1; ++seed) {
        const std::string expected = CaptureOutput([&](OutputChannel& channel) {
            GeneratePointsFromSeed(channel, seed, 2, 30, OutputFormat::CppCode);
        });
        matches += expected == result.out ? 1 : 0;
    }
    EXPECT_GE(matches, 1) << "no tick count from " << before << " to " << after << " gives this output";
}

TEST(WholeRunTest, AListThatCannotBeAllocatedIsReportedBeforeAnyWork)
{
    const auto run = [](const std::vector<std::string>& arguments) {
        ProcessOptions options;
        options.timeoutSeconds = 60;
#ifdef QUORVELL_UNDER_ASAN
        // AddressSanitizer reserves a huge address range for itself, so an address-space limit
        // would stop the program from starting; its heap is capped instead.
        return testing::RunQuorvellWithCappedSanitizerHeap(arguments, options);
#else
        // Under a 4 GiB address-space limit, set by prlimit as a user would.
        std::vector<std::string> argv{"prlimit", "--as=4294967296", "--core=0", QUORVELL_EXECUTABLE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const bool havePrlimit = access("/usr/bin/prlimit", X_OK) == 0;
        if (havePrlimit) {
            argv[0] = "/usr/bin/prlimit";
            return testing::RunProcess(argv, options);
        }
        // The same limit as the --as value above, 4294967296 bytes, for systems without prlimit at
        // that path. The shift needs the 64-bit literal, as it would overflow an int.
        options.addressSpaceLimit = 4ull << 30;
        return RunQuorvell(arguments, options);
#endif
    };
    ExpectCleanFailure(run({"3", "2147483647", "space-separated"}), "Not enough memory for 2147483647 points.\n");
    // The largest count allowed in dimension 2, so it passes the argument checks and fails only at
    // the allocation: at 8 bytes a point it needs about 7.5 GB.
    ExpectCleanFailure(run({"2", "942899200", "cpp-code"}), "Not enough memory for 942899200 points.\n");
}

#ifndef QUORVELL_UNDER_ASAN
TEST(WholeRunTest, AnIndexThatOutgrowsMemoryEndsTheRunBeforeAnyPointIsWritten)
{
    // The list of 5000000 points (40 MB) fits under 70 MB; the index, which
    // grows as the minimum distance shrinks, does not, part way through.
    ProcessOptions options;
    options.timeoutSeconds = 120;
    ExpectCleanFailure(testing::RunProcess({"/usr/bin/prlimit", "--as=70000000", "--core=0", QUORVELL_EXECUTABLE, "2",
                                            "5000000", "space-separated"},
                                           options),
                       "Not enough memory for 5000000 points.\n");
}
#endif

TEST(WholeRunTest, AFailedWriteIsReportedOnStandardErrorWithFailureStatus)
{
    // The last two rows fail while writing the usage text and an error message, not a list. Their
    // exit status would be the same without a write error, so only standard error shows that it
    // was noticed.
    const struct {
        StdoutTarget target;
        std::vector<std::string> arguments;
        const char* cause;
    } cases[] = {
        {StdoutTarget::DevFull, {"2", "50", "space-separated"}, "No space left on device"},
        {StdoutTarget::Closed, {"3", "50", "cpp-code"}, "Bad file descriptor"},
        {StdoutTarget::DevFull, {"2", "50"}, "No space left on device"},
        {StdoutTarget::Closed, {"2", "50", "fancy"}, "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        ProcessOptions options;
        options.stdoutTarget = c.target;
        options.timeoutSeconds = 60;
        const ProcessResult result = RunQuorvell(c.arguments, options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, FAILURE_STATUS);
        EXPECT_EQ(result.err, std::string("quorvell: cannot write to standard output: ") + c.cause + "\n");
    }
}

TEST(WholeRunTest, AReaderThatStopsEarlyEndsTheRunQuietly)
{
    // Writing to a pipe whose reader has gone raises SIGPIPE, which kills a process by default.
    // The run must instead end with status 0 and no message.
    for (const int linesRead : {1, 10}) {
        ProcessOptions options;
        options.closeAfterLines = linesRead;
        options.timeoutSeconds = 60;
        const ProcessResult result = RunQuorvell({"2", "3000", "cpp-code"}, options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.signal, 0) << "killed by a signal";
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        // What reached the reader is whole lines, each written in one piece.
        ASSERT_FALSE(result.out.empty());
        EXPECT_EQ(result.out.back(), '\n');
        const std::vector<std::string> lines = Lines(result.out);
        // The reader may receive more lines than it waited for, so the count is only a lower
        // bound.
        ASSERT_GE(lines.size(), static_cast<std::size_t>(linesRead));
        EXPECT_EQ(lines.front(), "VEC2 PoissonDisc[] = {");
        const std::regex pointLine(std::string(R"(\tVEC2\()") + NUMBER + "f, " + NUMBER + R"(f\),)");
        // Every line after the first must be a point. This holds only while the reader stops
        // before the two closing lines, so the list must stay much longer than what is read.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            // Turns 0.0f and 1.0f into 0f and 1f, the form NUMBER accepts.
            EXPECT_TRUE(std::regex_match(std::regex_replace(lines[i], std::regex(R"(\b([01])\.0f)"), "$1f"), pointLine))
                << lines[i];
        }
    }
}

TEST(WholeRunTest, TheArrayDefinitionCompilesWithZeroAndOne)
{
    // These seeds make the first draw 0 and 32767 respectively.
    const struct {
        uint32_t seed;
        const char* first;
    } seeds[] = {{2708534849u, "0.0f"}, {4028364353u, "1.0f"}};
    std::vector<testing::GeneratedArray> arrays;
    for (const auto& [seed, first] : seeds) {
        for (const int dimension : {1, 2, 3}) {
            // A plain copy for the lambda below, because not every compiler lets a lambda capture
            // a structured binding.
            const uint32_t runSeed = seed;
            testing::GeneratedArray array;
            array.name = std::string("d") + std::to_string(dimension) + "_" + std::to_string(seed);
            array.text = CaptureOutput([&](OutputChannel& channel) {
                GeneratePointsFromSeed(channel, runSeed, dimension, 40, OutputFormat::CppCode);
            });
            array.count = 40;
            // In dimension 1 the elements are plain floats, otherwise the first draw is in x,
            // giving for example "PoissonDisc[0].x == 1.0f". The decimal point matters: 0f and 1f
            // are not valid C++ literals.
            array.condition = std::string("PoissonDisc[0]") + (dimension == 1 ? "" : ".x") + " == " + first;
            // Stops before compiling if the expected literal is missing, and shows the text.
            ASSERT_NE(array.text.find(first), std::string::npos) << array.text;
            arrays.push_back(array);
        }
    }
    EXPECT_EQ(testing::CompileAndRunArrays(arrays), "");
}

}  // namespace
}  // namespace quorvell
