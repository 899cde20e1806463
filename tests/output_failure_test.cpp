// Whole runs whose standard output does not simply take every line: a
// non-blocking pipe, a reader that resets its TCP connection, a file that
// reaches its size limit, a destination that refuses every write.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/generate_points.h"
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

constexpr int FAILURE_STATUS = 255;  // -1 as the shell sees it
constexpr uint32_t SEED = 1234567;

// The environment that makes a run of the program take `SEED` as its tick count.
std::vector<std::string> FixedClock()
{
    return {std::string("LD_PRELOAD=") + QUORVELL_FIXED_CLOCK,
            "QUORVELL_FIXED_BOOTTIME_MS=" + std::to_string(SEED)};
}

// What `quorvell <dimension> <count> <format>` writes when seeded with `SEED`.
std::string ExpectedList(int32_t dimension, int32_t count, OutputFormat format)
{
    return CaptureOutput([&](OutputChannel& channel) {
        EXPECT_EQ(GeneratePointsFromSeed(channel, SEED, dimension, count, format), 0);
    });
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A scratch file, removed again at the end of the test.
struct ScratchFile {
    std::string path;

    explicit ScratchFile(const std::string& content)
    {
        char name[] = "/tmp/quorvell-output-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
    }
    ~ScratchFile() { unlink(path.c_str()); }
};

// The longest prefix of `text` made of whole lines and at most `size` bytes long.
std::string WholeLinesWithin(const std::string& text, std::size_t size)
{
    const std::size_t lastNewline = text.rfind('\n', size == 0 ? 0 : size - 1);
    return size == 0 || lastNewline == std::string::npos ? std::string() : text.substr(0, lastNewline + 1);
}

std::string WriteFailure(const char* cause)
{
    return std::string("quorvell: cannot write to standard output: ") + cause + "\n";
}

TEST(OutputFailureTest, ANonBlockingPipeGetsTheWholeListFromASlowReader)
{
    // The pipe holds one page and the reader pauses after every read, so the
    // program finds it full (EAGAIN) again and again; it waits and goes on.
    ProcessOptions options;
    options.nonBlockingStdout = true;
    options.readPauseMilliseconds = 1;
    options.environment = FixedClock();
    options.timeoutSeconds = 120;
    const ProcessResult result = RunQuorvell({"2", "200000", "space-separated"}, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == ExpectedList(2, 200000, OutputFormat::SpaceSeparated))
        << "got " << result.out.size() << " bytes";
}

TEST(OutputFailureTest, ATcpReaderThatResetsTheConnectionEndsTheRunQuietly)
{
    // Like a pipe whose reader leaves: the reset (ECONNRESET) means nobody is
    // reading any more, which is no failure of the run.
    for (const int linesRead : {1, 1000}) {
        SCOPED_TRACE(linesRead);
        ProcessOptions options;
        options.stdoutTarget = StdoutTarget::TcpSocket;
        options.closeAfterLines = linesRead;
        options.environment = FixedClock();
        options.timeoutSeconds = 60;
        const ProcessResult result = RunQuorvell({"3", "200000", "comma-separated"}, options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        const std::string expected = ExpectedList(3, 200000, OutputFormat::CommaSeparated);
        ASSERT_GE(result.out.size(), 1u);
        EXPECT_LT(result.out.size(), expected.size());
        EXPECT_EQ(result.out, expected.substr(0, result.out.size()));
    }
}

TEST(OutputFailureTest, AFileThatReachesItsSizeLimitEndsWithTheLastWholeLine)
{
    // A line cut at the limit would read as a point with a wrong coordinate
    // ("0.591479,0.5554"); it is removed again, and the failure reported. The
    // file may hold earlier text, and be written at its end or appended to.
    const std::string earlier = "earlier text\n";
    const struct {
        std::vector<std::string> arguments;
        std::string before;
        bool append;
        uint64_t limit;
        std::string expectedList;
    } cases[] = {
        {{"2", "100000", "comma-separated"}, "", false, 100000, ExpectedList(2, 100000, OutputFormat::CommaSeparated)},
        {{"3", "50000", "cpp-code"}, earlier, false, 65536, ExpectedList(3, 50000, OutputFormat::CppCode)},
        {{"2", "100000", "space-separated"}, earlier, true, 65536, ExpectedList(2, 100000, OutputFormat::SpaceSeparated)},
        // Within the limit, the run is untouched.
        {{"1", "300", "cpp-code"}, earlier, true, 65536, ExpectedList(1, 300, OutputFormat::CppCode)},
        // Messages too: none of "Invalid format." fits after the earlier text.
        {{"2", "100", "cpp"}, earlier, true, earlier.size() + 8, "Invalid format.\n"},
        {{"2", "100"}, earlier, false, earlier.size() + 30, testing::USAGE_TEXT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + (c.append ? " appended" : ""));
        const ScratchFile file(c.before);
        ProcessOptions options;
        options.stdoutTarget = StdoutTarget::File;
        options.stdoutPath = file.path;
        options.appendToFile = c.append;
        options.fileSizeLimit = c.limit;
        options.environment = FixedClock();
        options.timeoutSeconds = 60;
        const ProcessResult result = RunQuorvell(c.arguments, options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.signal, 0) << "killed by a signal";
        const bool fits = c.before.size() + c.expectedList.size() <= c.limit;
        const bool isList = c.arguments.size() == 3 && c.arguments[2] != "cpp";
        EXPECT_EQ(result.exitCode, fits && isList ? 0 : FAILURE_STATUS);
        EXPECT_EQ(result.err, fits ? "" : WriteFailure("File too large"));
        const std::string expected = c.before + WholeLinesWithin(c.expectedList, c.limit - c.before.size());
        EXPECT_TRUE(ReadFile(file.path) == expected)
            << "file of " << ReadFile(file.path).size() << " bytes, expected " << expected.size() << "; it ends in "
            << ReadFile(file.path).substr(ReadFile(file.path).size() < 40 ? 0 : ReadFile(file.path).size() - 40);
    }
}

TEST(OutputFailureTest, AFileWrittenFromItsStartKeepsTheEarlierTextPastTheRun)
{
    // `quorvell ... 1<> file` writes over a file from its start without
    // truncating it. When the limit stops the run, the file past the run's
    // last byte still holds earlier lines, which are not the run's to cut:
    // the file is left as it is and the message says so. A file that the run
    // wrote past its earlier end is cut back to the run's last whole line.
    std::string earlier;
    for (int line = 0; earlier.size() < 140000; ++line) {
        earlier += "earlier line " + std::to_string(line) + "\n";
    }
    const std::string list = ExpectedList(2, 100000, OutputFormat::SpaceSeparated);
    const uint64_t limit = 10240;
    const struct {
        std::string before;
        std::string expected;
        std::string err;
    } cases[] = {
        {earlier, list.substr(0, limit) + earlier.substr(limit),
         "quorvell: cannot write to standard output: File too large; the file goes on past this run's last byte "
         "and was left as it is\n"},
        {earlier.substr(0, 5000), WholeLinesWithin(list, limit), WriteFailure("File too large")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before.size()) + " bytes before");
        const ScratchFile file(c.before);
        ProcessOptions options;
        options.stdoutTarget = StdoutTarget::File;
        options.stdoutPath = file.path;
        options.writeFromStart = true;
        options.fileSizeLimit = limit;
        options.environment = FixedClock();
        options.timeoutSeconds = 60;
        const ProcessResult result = RunQuorvell({"2", "100000", "space-separated"}, options);
        EXPECT_EQ(result.signal, 0) << "killed by a signal";
        EXPECT_EQ(result.exitCode, FAILURE_STATUS);
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(ReadFile(file.path) == c.expected) << "file of " << ReadFile(file.path).size() << " bytes, expected "
                                                       << c.expected.size();
    }
}

// A run that cannot have the memory for its list, with its output as given.
ProcessResult RunOutOfMemory(const std::vector<std::string>& arguments, ProcessOptions options)
{
    options.timeoutSeconds = 60;
#ifdef QUORVELL_UNDER_ASAN
    return testing::RunQuorvellWithCappedSanitizerHeap(arguments, options);
#else
    options.addressSpaceLimit = 4ull << 30;
    return RunQuorvell(arguments, options);
#endif
}

TEST(OutputFailureTest, EveryMessageReportsAStandardOutputThatFails)
{
    // Whatever the run has to say, a refused write of it is said on standard
    // error and the run fails.
    const std::vector<std::vector<std::string>> argumentLists = {
        {},
        {"2", "100", "fancy"},
        {"0", "100", "cpp-code"},
        {"2", "0", "cpp-code"},
        {"1", "32769", "space-separated"},
        {"3", "2147483647", "space-separated"},  // not enough memory
        {"2", "50", "cpp-code"},
    };
    for (const auto& arguments : argumentLists) {
        SCOPED_TRACE(arguments.empty() ? std::string("no arguments") : arguments[0] + " " + arguments[1]);
        ProcessOptions options;
        options.stdoutTarget = StdoutTarget::DevFull;
        const ProcessResult result = RunOutOfMemory(arguments, options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, FAILURE_STATUS);
        EXPECT_EQ(result.err, WriteFailure("No space left on device"));
    }
}

}  // namespace
}  // namespace quorvell
