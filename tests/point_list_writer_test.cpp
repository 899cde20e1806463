/*
 * Pins down the exact text of the generated point lists and how a channel reacts when its
 * descriptor stops taking lines. The text builders are compared directly as strings, while the
 * functions that write to a channel run inside `CaptureOutput`, which reads the bytes back once
 * the callback returns. The channel tests build an `OutputChannel` on a descriptor of their own,
 * write a line and then look at the state left in the channel, so they also close that descriptor
 * themselves.
 */
#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "output/point_list_writer.h"
#include "output_capture.h"

namespace quorvell {
namespace {

using testing::CaptureOutput;

TEST(PointListWriterTest, WritesTheWorkedExampleAsAnArrayDefinition)
{
    // 0.0980255 has seven decimals but six significant digits, so this sample tells the two ways
    // of rounding apart.
    const Point2 samples[] = {{0.466048f, 0.836512f}, {0.0980255f, 0.305155f}, {0.915586f, 0.549333f}};
    const std::string out = CaptureOutput([&](OutputChannel& channel) {
        WriteArrayHeader(channel, 2);
        for (const Point2& sample : samples) {
            WritePointLine(channel, OutputFormat::CppCode, sample);
        }
        // The count is taken from the argument, not from the lines written, so it has to match the
        // three samples above.
        WriteArrayFooter(channel, 3);
    });
    EXPECT_EQ(out,
              "VEC2 PoissonDisc[] = {\n"
              "\tVEC2(0.466048f, 0.836512f),\n"
              "\tVEC2(0.0980255f, 0.305155f),\n"
              "\tVEC2(0.915586f, 0.549333f),\n"
              "};\n"
              "const int POISSON_DISC_COUNT = 3;\n");
}

TEST(PointListWriterTest, WritesEachLineFormOfEachDimension)
{
    const Point2 flat{0.466048f, 0.836512f};
    // One lattice step, about 0.0000305185, is small enough to be printed with an exponent. The
    // expected text has three exponent digits, "e-005", where glibc's printf would give "e-05".
    const Point3 deep{static_cast<float>(1.0 / 32767.0), 0.466048f, 0.836512f};
    const struct {
        std::string actual;
        const char* expected;
    } cases[] = {
        {PointLineText(OutputFormat::SpaceSeparated, 0.25f), "0.25"},
        {PointLineText(OutputFormat::CommaSeparated, 0.25f), "0.25"},
        {PointLineText(OutputFormat::CppCode, 0.25f), "\t0.25f,"},
        {PointLineText(OutputFormat::SpaceSeparated, flat), "0.466048 0.836512"},
        {PointLineText(OutputFormat::CommaSeparated, flat), "0.466048,0.836512"},
        {PointLineText(OutputFormat::CppCode, flat), "\tVEC2(0.466048f, 0.836512f),"},
        {PointLineText(OutputFormat::SpaceSeparated, deep), "3.05185e-005 0.466048 0.836512"},
        {PointLineText(OutputFormat::CommaSeparated, deep), "3.05185e-005,0.466048,0.836512"},
        {PointLineText(OutputFormat::CppCode, deep), "\tVEC3(3.05185e-005f, 0.466048f, 0.836512f),"},
        // 0 and 1 stay "0" and "1" in the plain formats and become literals
        // that compile in the code format.
        {PointLineText(OutputFormat::SpaceSeparated, Point2{0.0f, 1.0f}), "0 1"},
        {PointLineText(OutputFormat::CommaSeparated, Point3{1.0f, 0.0f, 0.5f}), "1,0,0.5"},
        {PointLineText(OutputFormat::CppCode, 0.0f), "\t0.0f,"},
        {PointLineText(OutputFormat::CppCode, 1.0f), "\t1.0f,"},
        {PointLineText(OutputFormat::CppCode, Point2{1.0f, 0.305155f}), "\tVEC2(1.0f, 0.305155f),"},
        {PointLineText(OutputFormat::CppCode, Point3{0.0f, 1.0f, 0.0f}), "\tVEC3(0.0f, 1.0f, 0.0f),"},
    };
    // The expected texts have no newline: `WritePointLine` adds it, as the captured array above
    // shows.
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(PointListWriterTest, WritesHeadersAndFooters)
{
    EXPECT_EQ(ArrayHeaderText(1), "float PoissonDisc[] = {");
    EXPECT_EQ(ArrayHeaderText(2), "VEC2 PoissonDisc[] = {");
    EXPECT_EQ(ArrayHeaderText(3), "VEC3 PoissonDisc[] = {");
    EXPECT_EQ(CaptureOutput([](OutputChannel& channel) { WriteArrayFooter(channel, 25000); }),
              "};\nconst int POISSON_DISC_COUNT = 25000;\n");
}

TEST(PointListWriterTest, WritesNothingForAnUnknownFormatOrDimension)
{
    // Dimensions 0 and 4 lie just outside the valid 1 to 3. Comparing with an empty text also
    // rules out a stray newline.
    const std::string out = CaptureOutput([](OutputChannel& channel) {
        WriteArrayHeader(channel, 0);
        WriteArrayHeader(channel, 4);
        WritePointLine(channel, static_cast<OutputFormat>(3), 0.5f);
        WritePointLine(channel, static_cast<OutputFormat>(-1), Point2{0.5f, 0.5f});
        WritePointLine(channel, static_cast<OutputFormat>(7), Point3{0.5f, 0.5f, 0.5f});
    });
    EXPECT_EQ(out, "");
}

TEST(OutputChannelTest, AFailedWriteClosesTheChannelWithItsCause)
{
    // Linux lets `/dev/full` be opened but refuses each write with ENOSPC, so the failure arises
    // in the write itself.
    OutputChannel channel{open("/dev/full", O_WRONLY | O_CLOEXEC), ChannelState::Open, 0};
    ASSERT_GE(channel.fd, 0);
    WriteLine(channel, "first");
    EXPECT_EQ(channel.state, ChannelState::Failed);
    EXPECT_EQ(channel.error, ENOSPC);
    close(channel.fd);
}

TEST(OutputChannelTest, AClosedPipeIsTheReaderLeavingNotAFailure)
{
    // By default SIGPIPE would kill the test process; ignored, it lets the write return EPIPE
    // instead.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // With the read end still open, the short line would fit in the pipe's buffer and the write
    // would succeed.
    close(ends[0]);
    OutputChannel channel{ends[1], ChannelState::Open, 0};
    WriteLine(channel, "nobody reads this");
    EXPECT_EQ(channel.state, ChannelState::ReaderGone);
    close(ends[1]);
    std::signal(SIGPIPE, previous);
}

TEST(OutputChannelTest, DropsLinesOnceClosedAndWritesLongLinesWhole)
{
    const std::string longLine(5000, 'x');
    const std::string out = CaptureOutput([&](OutputChannel& channel) {
        WriteLine(channel, longLine);
        // The descriptor still works here, so only the state can keep the second line out of the
        // file.
        channel.state = ChannelState::ReaderGone;
        WriteLine(channel, "dropped");
    });
    EXPECT_EQ(out, longLine + "\n");
}

}  // namespace
}  // namespace quorvell
