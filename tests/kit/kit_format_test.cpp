// `quorvell-kit format`: a list from elsewhere becomes a table whose numbers
// read back to exactly the floats of the list, stating where it came from.
#include <gtest/gtest.h>

#include "kit/kit_test_support.h"

namespace quorvell::testing {
namespace {

// Everything after the first line.
std::string AfterFirstLine(const std::string& text)
{
    return text.substr(text.find('\n') + 1);
}

// A table that `table` wrote, read back by `format`, is the same table in any
// language: the same floats, the same shortest text; only the comment that
// says where it came from differs. Every range and dimension.
TEST(KitFormat, TableReadBackIsTheSameTableInEveryCodeLanguage)
{
    TemporaryFolder folder;
    for (const std::string dimension : {"1", "2", "3"}) {
        for (const std::string range : {"unit", "signed"}) {
            const ProcessResult json =
                RunKit({"table", dimension, "40", "--seed", "9", "--lang", "json", "--range", range});
            ASSERT_EQ(json.exitCode, 0) << json.err;
            const std::string path = WriteTextFile(folder, "set.json", json.out);
            for (const std::string language : {"glsl", "glsl100", "hlsl", "wgsl", "metal", "cpp17"}) {
                const ProcessResult table = RunKit({"table", dimension, "40", "--seed", "9", "--lang", language,
                                                    "--range", range, "--name", "Taps"});
                const ProcessResult format = RunKit({"format", path, "--lang", language, "--name", "Taps"});
                ASSERT_EQ(format.exitCode, 0) << format.err;
                EXPECT_EQ(AfterFirstLine(format.out), AfterFirstLine(table.out)) << dimension << range << language;
                const std::string signedText = range == "signed" ? " --range signed" : "";
                EXPECT_EQ(format.out.substr(0, format.out.find('\n')),
                          "// quorvell-kit format '" + path + "' --lang " + language + signedText +
                              " --name Taps: 40 points");
            }
        }
    }
}

// A hand-made list, worked by hand: the plain languages keep the command
// line's line forms with the shortest text of each float (0.123456789 reads
// as the float 0.12345679), cpp gives every literal a point or an exponent.
TEST(KitFormat, HandMadeListWorkedExample)
{
    TemporaryFolder folder;
    const std::string path = WriteTextFile(folder, "kernel.txt", "0.1 0.2\n0.5, 1\n0.123456789 1e-5\n");
    struct Case {
        std::string language;
        std::string expected;
    };
    const Case cases[] = {
        {"text", "0.1 0.2\n0.5 1\n0.12345679 1e-05\n"},
        {"csv", "0.1,0.2\n0.5,1\n0.12345679,1e-05\n"},
        {"cpp", "// quorvell-kit format '" + path + "' --lang cpp: 3 points\nVEC2 PoissonDisc[] = {\n"
                "\tVEC2(0.1f, 0.2f),\n\tVEC2(0.5f, 1.0f),\n\tVEC2(0.12345679f, 1.0e-05f),\n};\n"
                "const int POISSON_DISC_COUNT = 3;\n"},
        {"json", "{\"dimension\": 2, \"source\": \"'" + path + "'\", \"count\": 3, \"points\": [\n"
                 "  [0.1, 0.2],\n  [0.5, 1],\n  [0.12345679, 1e-05]\n]}\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult format = RunKit({"format", path, "--lang", c.language});
        EXPECT_EQ(format.exitCode, 0) << format.err;
        EXPECT_EQ(format.out, c.expected) << c.language;
    }
}

// What format writes, report and seed read back: a signed list stays signed,
// and the seed of a table passed through format is still found.
TEST(KitFormat, OutputReadsBack)
{
    TemporaryFolder folder;
    const ProcessResult text = RunKit({"table", "2", "64", "--seed", "31337", "--lang", "hlsl", "--range", "signed"});
    const std::string source = WriteTextFile(folder, "taps.hlsl", text.out);
    const ProcessResult glsl = RunKit({"format", source, "--lang", "glsl"});
    ASSERT_EQ(glsl.exitCode, 0) << glsl.err;
    const std::string formatted = WriteTextFile(folder, "taps.glsl", glsl.out);
    const ProcessResult seed = RunKit({"seed", formatted});
    EXPECT_EQ(seed.exitCode, 0) << seed.err;
    EXPECT_EQ(seed.out, "31337\n");
    EXPECT_EQ(RunKit({"report", formatted}).out, RunKit({"report", source}).out);
}

// Bad input is refused as report refuses it; a bad name as table refuses it;
// a file name that would split the comment line is escaped.
TEST(KitFormat, RefusesWhatItCannotWrite)
{
    TemporaryFolder folder;
    const std::string outside = WriteTextFile(folder, "outside.txt", "0.5 0.5\n-0.1 0\n");
    const ProcessResult refused = RunKit({"format", outside, "--lang", "glsl"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("line 2"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(RunKit({"format", outside, "--lang", "glsl", "--range", "signed"}).exitCode, 0);

    const std::string empty = WriteTextFile(folder, "empty.txt", "# nothing\n");
    EXPECT_EQ(RunKit({"format", empty, "--lang", "glsl"}).exitCode, 1);

    const std::string list = WriteTextFile(folder, "list.txt", "0.5 0.5\n");
    const ProcessResult reserved = RunKit({"format", list, "--lang", "glsl", "--name", "sampler2D"});
    EXPECT_EQ(reserved.exitCode, 2);
    EXPECT_EQ(reserved.out, "");

    const std::string strange = WriteTextFile(folder, "a\nb.txt", "0.5 0.5\n");
    const ProcessResult escaped = RunKit({"format", strange, "--lang", "glsl"});
    ASSERT_EQ(escaped.exitCode, 0) << escaped.err;
    EXPECT_EQ(escaped.out.substr(0, escaped.out.find('\n')),
              "// quorvell-kit format '" + folder.path + "/a\\nb.txt' --lang glsl: 1 point");
}

}  // namespace
}  // namespace quorvell::testing
