/*
 * Checks three command-line functions by their exact results: integer parsing against a table of
 * texts, format keywords against accepted and rejected spellings, and the usage text by capturing
 * what is written to a channel. The tests share no state, so each can run alone.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "output_capture.h"
#include "program_texts.h"

namespace quorvell {
namespace {

struct IntegerCase {
    // A std::string rather than a C string, so that a case can hold a zero byte: the text built
    // with length 3 is 7, zero, 8, and must read as 7.
    std::string text;
    int32_t expected;
};

TEST(ParseIntegerTest, ReadsDecimalNumbersWithTheLimitsOfInt32)
{
    // The literals with \x85 and \xA0 are split before the 3, because a \x escape would otherwise
    // take that 3 as a further hex digit.
    const IntegerCase cases[] = {
        {"3", 3},
        {"  3", 3},
        {"\t3", 3},
        {"\n\v\f\r 3", 3},
        {"3 ", 3},
        {"3x", 3},
        {"+2", 2},
        {"-1", -1},
        {"3.9", 3},
        {"010", 10},
        {"0x2", 0},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"+", 0},
        {"- 2", 0},
        {"+ 2", 0},
        {"+-2", 0},
        {"-+2", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999999999999999", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-99999999999999999999999999999999", INT32_MIN},
        {"00000000000000000000000000000042", 42},
        {"\x85"
         "3",
         0},  // bytes from 128 up are neither white space nor digits
        {"\xA0"
         "3",
         0},
        {"3\xB2", 3},
        {std::string("7\0" "8", 3), 7},
    };
    for (const IntegerCase& c : cases) {
        EXPECT_EQ(ParseInteger(c.text), c.expected) << "text: \"" << c.text << "\"";
    }
}

TEST(ParseOutputFormatTest, MatchesWholeKeywordsOnly)
{
    EXPECT_EQ(ParseOutputFormat("space-separated"), OutputFormat::SpaceSeparated);
    EXPECT_EQ(ParseOutputFormat("comma-separated"), OutputFormat::CommaSeparated);
    EXPECT_EQ(ParseOutputFormat("cpp-code"), OutputFormat::CppCode);
    // Near misses: other case, cut short, one character too many, or white space at either end,
    // which ParseInteger tolerates but this must not.
    for (const char* text : {"", "Comma-Separated", "CPP-CODE", "cpp", "cpp-cod", "cpp-code ", " cpp-code",
                             "cpp-codes", "space", "comma-separated\n", "2"}) {
        EXPECT_EQ(ParseOutputFormat(text), std::nullopt) << "text: \"" << text << "\"";
    }
}

TEST(PrintUsageTest, WritesTheSixLines)
{
    const std::string out = testing::CaptureOutput([](OutputChannel& channel) { PrintUsage(channel); });
    EXPECT_EQ(out, testing::USAGE_TEXT);
}

}  // namespace
}  // namespace quorvell
