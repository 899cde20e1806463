/*
 * Turns the program's arguments into one checked run and its exit status. RunCommandLine parses
 * the three arguments, stops at the first bad one with a message, and otherwise hands plain values
 * to GeneratePoints. The two parsers write nothing themselves, so the messages and their order are
 * decided in one place. Usage text and messages go to the same channel as the list, and their
 * status comes from EndRun, which turns a failed write into -1.
 */
#include "app/command_line.h"

#include <array>

#include "app/generate_points.h"
#include "app/run_end.h"
#include "output/line_text.h"
#include "quorvell/quorvell.h"

namespace quorvell {
namespace {

bool IsWhiteSpace(char c)
{
    return (c >= '\t' && c <= '\r') || c == ' ';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

int32_t ParseInteger(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && IsWhiteSpace(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    // The magnitude stops growing once it is past every value that clamps.
    constexpr int64_t clampedMagnitude = 2147483648;
    int64_t magnitude = 0;
    while (at < text.size() && IsDigit(text[at])) {
        // Tested before the multiplication, so the largest result is 2147483648 * 10 + 9, far
        // inside int64_t. Further digits are still consumed but change nothing.
        if (magnitude <= clampedMagnitude) {
            magnitude = magnitude * 10 + (text[at] - '0');
        }
        ++at;
    }
    if (negative) {
        return magnitude >= clampedMagnitude ? INT32_MIN : static_cast<int32_t>(-magnitude);
    }
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

std::optional<OutputFormat> ParseOutputFormat(std::string_view text)
{
    struct Keyword {
        std::string_view text;
        OutputFormat format;
    };
    constexpr std::array<Keyword, 3> keywords{{
        {"space-separated", OutputFormat::SpaceSeparated},
        {"comma-separated", OutputFormat::CommaSeparated},
        {"cpp-code", OutputFormat::CppCode},
    }};
    for (const Keyword& keyword : keywords) {
        if (text == keyword.text) {
            return keyword.format;
        }
    }
    return std::nullopt;
}

void PrintUsage(OutputChannel& channel)
{
    WriteLine(channel, "Skadnia:");
    WriteLine(channel, "  Quorvell <d> <c> <f>");
    WriteLine(channel, "");
    WriteLine(channel, "  d  Ile wymiarow: 1, 2, 3");
    WriteLine(channel, "  c  Ile punktow wygenerowac przyrostowo");
    WriteLine(channel, "  f  Format: space-separated, comma-separated, cpp-code");
}

int32_t RunCommandLine(int argc, const char* const* argv, OutputChannel& channel)
{
    if (argc != 4) {
        PrintUsage(channel);
        return EndRun(channel, -1);
    }
    const std::optional<OutputFormat> format = ParseOutputFormat(argv[3]);
    if (!format) {
        return FailWith(channel, "Invalid format.");
    }
    // Text without digits reads as 0 and is rejected here, while "3x" reads as 3 and passes.
    const int32_t dimension = ParseInteger(argv[1]);
    if (dimension < 1 || dimension > 3) {
        return FailWith(channel, "Invalid dimmension.");
    }
    // A number too large for int32_t arrives clamped to INT32_MAX, so it is still positive and is
    // left to the limit check below.
    const int32_t count = ParseInteger(argv[2]);
    if (count < 1) {
        return FailWith(channel, "Invalid point count.");
    }
    // A count beyond what one run can reach would search forever.
    const int64_t limit = MaxCount(dimension);
    if (count > limit) {
        LineText message;
        Append(message, "Invalid point count: at most ");
        AppendInteger(message, limit);
        Append(message, " points in dimension ");
        AppendInteger(message, dimension);
        Append(message, '.');
        return FailWith(channel, message.View());
    }
    return GeneratePoints(channel, dimension, count, *format);
}

}  // namespace quorvell
