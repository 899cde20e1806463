// Running out of memory, wherever it happens, ends a run with the list
// untouched by it or with "Not enough memory for <count> points." alone: never
// an abort, never part of a list.
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/generate_points.h"
#include "common/allocation_failure.h"
#include "output_capture.h"
#include "process_runner.h"
#include "quorvell/quorvell.h"
#include "sanitizers.h"

namespace quorvell {
namespace {

using testing::CaptureOutput;
using testing::ProcessOptions;
using testing::ProcessResult;

struct RunSpec {
    int32_t dimension;
    int32_t count;
    OutputFormat format;
    std::vector<std::string> arguments;  // the same run on the command line
};

// Small runs, and runs long enough to pass through many minimum distances,
// each of which takes a new index.
const RunSpec RUNS[] = {
    {2, 5, OutputFormat::SpaceSeparated, {"2", "5", "space-separated"}},
    {3, 7, OutputFormat::CppCode, {"3", "7", "cpp-code"}},
    {1, 40, OutputFormat::CommaSeparated, {"1", "40", "comma-separated"}},
    {1, 32768, OutputFormat::SpaceSeparated, {"1", "32768", "space-separated"}},
    {2, 20000, OutputFormat::CommaSeparated, {"2", "20000", "comma-separated"}},
    {3, 5000, OutputFormat::CppCode, {"3", "5000", "cpp-code"}},
};

std::string NotEnoughMemory(int32_t count)
{
    return "Not enough memory for " + std::to_string(count) + " points.\n";
}

TEST(MemoryLimitTest, EveryRefusedAllocationEndsTheRunWithTheMessage)
{
    // Refuses the first allocation of a run, then the second, and so on, until
    // the run makes no more than that: the list, then the index of each
    // minimum distance in turn.
    for (const RunSpec& run : RUNS) {
        SCOPED_TRACE(run.arguments[0] + " " + run.arguments[1]);
        constexpr uint32_t seed = 99;
        const std::string expected = CaptureOutput([&](OutputChannel& channel) {
            EXPECT_EQ(GeneratePointsFromSeed(channel, seed, run.dimension, run.count, run.format), 0);
        });
        int refused = 0;
        for (int64_t k = 1;; ++k) {
            int32_t status = 0;
            RefuseAllocationAfter(k);
            const std::string out = CaptureOutput([&](OutputChannel& channel) {
                status = GeneratePointsFromSeed(channel, seed, run.dimension, run.count, run.format);
            });
            const bool refusalHappened = !AllocationRefusalPending();
            RefuseAllocationAfter(0);
            if (!refusalHappened) {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(out, expected);
                break;
            }
            ++refused;
            ASSERT_EQ(status, -1) << "allocation " << k;
            ASSERT_EQ(out, NotEnoughMemory(run.count)) << "allocation " << k;
        }
        // The list, and in two and three dimensions an index per phase.
        EXPECT_GE(refused, run.dimension == 1 || run.count < 100 ? 1 : 10);
    }
}

TEST(MemoryLimitTest, TheLibraryReportsARefusedIndexAsOutOfMemory)
{
    std::vector<Point2> flat(3000);
    std::vector<Point3> deep(3000);
    for (int64_t k = 1; k <= 3; ++k) {
        RefuseAllocationAfter(k);
        EXPECT_EQ(Generate(5, std::span(flat)), Status::OutOfMemory) << k;
        RefuseAllocationAfter(k);
        EXPECT_EQ(Generate(5, std::span(deep)), Status::OutOfMemory) << k;
    }
    RefuseAllocationAfter(0);
    EXPECT_EQ(Generate(5, std::span(flat)), Status::Ok);
}

#ifndef QUORVELL_UNDER_ASAN
// The environment that makes a run take `seed` as its tick count.
std::vector<std::string> FixedClock(uint32_t seed)
{
    return {std::string("LD_PRELOAD=") + QUORVELL_FIXED_CLOCK, "QUORVELL_FIXED_BOOTTIME_MS=" + std::to_string(seed)};
}

ProcessResult RunUnderLimit(const std::vector<std::string>& arguments, uint64_t limit, uint32_t seed)
{
    ProcessOptions options;
    options.addressSpaceLimit = limit;
    options.environment = FixedClock(seed);
    options.timeoutSeconds = 60;
    return testing::RunQuorvell(arguments, options);
}

TEST(MemoryLimitTest, NoRunCallsOperatorNew)
{
    // Every way a run can go, with a guard preloaded that aborts it at the
    // first allocation that could throw: the list and the index come from
    // malloc, which says "no memory" without an exception, and every line is
    // built in place.
    const struct {
        std::vector<std::string> arguments;
        testing::StdoutTarget target;
        int closeAfterLines;
        int status;
    } cases[] = {
        {{"1", "200", "space-separated"}, testing::StdoutTarget::Pipe, -1, 0},
        {{"2", "3000", "comma-separated"}, testing::StdoutTarget::Pipe, -1, 0},
        {{"3", "1000", "cpp-code"}, testing::StdoutTarget::Pipe, -1, 0},
        {{"2", "3000", "cpp-code"}, testing::StdoutTarget::Pipe, 5, 0},
        {{"2", "3000", "cpp-code"}, testing::StdoutTarget::TcpSocket, 5, 0},
        {{"2", "50", "cpp-code"}, testing::StdoutTarget::DevFull, -1, 255},
        {{"3", "2147483647", "space-separated"}, testing::StdoutTarget::Pipe, -1, 255},
        {{"3", "2147483647", "space-separated"}, testing::StdoutTarget::DevFull, -1, 255},
        {{"2", "942899201", "cpp-code"}, testing::StdoutTarget::Pipe, -1, 255},
        {{"2", "942899201", "cpp-code"}, testing::StdoutTarget::DevFull, -1, 255},
        {{"2", "0", "cpp-code"}, testing::StdoutTarget::Pipe, -1, 255},
        {{"2", "100"}, testing::StdoutTarget::DevFull, -1, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " to target " + std::to_string(static_cast<int>(c.target)));
        ProcessOptions options;
        options.stdoutTarget = c.target;
        options.closeAfterLines = c.closeAfterLines;
        options.addressSpaceLimit = 4ull << 30;
        options.environment = {std::string("LD_PRELOAD=") + QUORVELL_REFUSE_OPERATOR_NEW};
        options.timeoutSeconds = 60;
        const ProcessResult result = testing::RunQuorvell(c.arguments, options);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.err.find("operator new called"), std::string::npos);
        EXPECT_EQ(result.exitCode, c.status);
    }
}

// Below some limit the dynamic loader cannot map the program's libraries or
// their thread-local data: the program never starts, which is none of its doing.
bool NeverStarted(const ProcessResult& result)
{
    return result.exitCode == 127 && result.out.empty() &&
           (result.err.find("error while loading shared libraries") != std::string::npos ||
            result.err.find("cannot allocate TLS data") != std::string::npos);
}

TEST(MemoryLimitTest, UnderEveryAddressSpaceLimitARunGivesTheListOrTheMessage)
{
    // From the smallest limit under which the program starts at all, a page
    // at a time over the first 512 KiB (where the runs here cross from too
    // little memory to enough), then by 512 KiB up to a limit that holds
    // every run with room to spare: each run
    // gives its whole list, or exactly the message and status 255. Nothing
    // that the program does on the way may allocate through anything that
    // throws: an exception would find no memory either and abort the run.
    constexpr uint32_t seed = 424242;
    constexpr uint64_t PAGE = 4096;
    // The writer and the messages are the same for every count; these are
    // enough to reach each of them, and to fill the index a few times.
    const RunSpec runs[] = {
        {2, 5, OutputFormat::SpaceSeparated, {"2", "5", "space-separated"}},
        {3, 7, OutputFormat::CppCode, {"3", "7", "cpp-code"}},
        {1, 40, OutputFormat::CommaSeparated, {"1", "40", "comma-separated"}},
        {2, 2000, OutputFormat::CommaSeparated, {"2", "2000", "comma-separated"}},
        {3, 1000, OutputFormat::SpaceSeparated, {"3", "1000", "space-separated"}},
    };
    for (const RunSpec& run : runs) {
        SCOPED_TRACE(run.arguments[0] + " " + run.arguments[1]);
        const std::string expected = CaptureOutput([&](OutputChannel& channel) {
            EXPECT_EQ(GeneratePointsFromSeed(channel, seed, run.dimension, run.count, run.format), 0);
        });

        // The smallest limit (to a page) under which the same command line
        // with a wrong format reaches its message: the program has started.
        std::vector<std::string> probe = run.arguments;
        probe[2].back() = 'x';
        const auto starts = [&](uint64_t limit) {
            const ProcessResult result = RunUnderLimit(probe, limit, seed);
            return result.exitCode == 255 && result.out == "Invalid format.\n";
        };
        uint64_t low = 1u << 20;
        uint64_t high = 256u << 20;
        ASSERT_FALSE(starts(low));
        ASSERT_TRUE(starts(high));
        while (high - low > PAGE) {
            const uint64_t middle = (low + high) / 2 / PAGE * PAGE;
            (starts(middle) ? high : low) = middle;
        }

        int lists = 0;
        int messages = 0;
        int notStarted = 0;
        const uint64_t comfortable = high + (16u << 20);
        for (uint64_t limit = high; limit <= comfortable;
             limit += limit < high + (512u << 10) ? PAGE : (512u << 10)) {
            const ProcessResult result = RunUnderLimit(run.arguments, limit, seed);
            if (NeverStarted(result)) {
                ++notStarted;
                continue;
            }
            const bool isList = result.exitCode == 0 && result.signal == 0 && result.out == expected;
            const bool isMessage = result.exitCode == 255 && result.signal == 0 && result.out == NotEnoughMemory(run.count);
            ASSERT_TRUE((isList || isMessage) && result.err.empty() && !result.timedOut)
                << "limit " << limit << ": status " << result.exitCode << ", signal " << result.signal
                << ", stderr \"" << result.err << "\", stdout of " << result.out.size() << " bytes beginning \""
                << result.out.substr(0, 60) << "\"";
            lists += isList ? 1 : 0;
            messages += isMessage ? 1 : 0;
            if (limit == comfortable) {
                EXPECT_TRUE(isList) << "the largest limit, " << limit << ", does not hold the run";
            }
        }
        // The sweep crossed from too little memory to enough.
        EXPECT_GT(messages, 0);
        EXPECT_GT(lists, 0);
        EXPECT_LT(notStarted, 8);
    }
}
#endif

}  // namespace
}  // namespace quorvell
