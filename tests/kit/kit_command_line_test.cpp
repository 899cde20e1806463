// quorvell-kit's command line: help, version, bad usage (status 2, the
// argument named on standard error), and the end of its output.
#include <gtest/gtest.h>

#include "kit/kit_test_support.h"
#include "quorvell/version.h"

namespace quorvell::testing {
namespace {

TEST(KitCommandLine, HelpForTheProgramAndEachSubcommand)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"table", "--help"}, {"report", "--help"}, {"seed", "--help"}}) {
        const ProcessResult run = RunKit(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments[0];
        EXPECT_NE(run.out.find("Usage: quorvell-kit"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
    const ProcessResult table = RunKit({"table", "--help"});
    for (const char* option : {"--seed", "--lang", "--range", "--name", "glsl", "wgsl", "metal"}) {
        EXPECT_NE(table.out.find(option), std::string::npos) << option;
    }
}

TEST(KitCommandLine, Version)
{
    const ProcessResult run = RunKit({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("quorvell-kit ") + QUORVELL_VERSION_STRING + "\n");
}

// Each bad command line ends with status 2 and a message naming the argument.
TEST(KitCommandLine, BadUsageNamesTheArgument)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    };
    const std::vector<Case> cases = {
        {{}, "subcommand"},
        {{"tables"}, "subcommand"},
        {{"table"}, "dim"},
        {{"table", "4", "10"}, "dim"},
        {{"table", "0", "10"}, "dim"},
        {{"table", "2", "0"}, "count"},
        {{"table", "2", "ten"}, "count"},
        {{"table", "2", "2147483648"}, "count"},
        {{"table", "1", "32769"}, "count"},  // more than a 1-D run can hold
        {{"table", "2", "10", "--lang", "glsl3"}, "--lang"},
        {{"table", "2", "10", "--range", "half"}, "--range"},
        {{"table", "2", "10", "--seed", "-1"}, "--seed"},
        {{"table", "2", "10", "--seed", "4294967296"}, "--seed"},
        {{"table", "2", "10", "--lang", "glsl", "--name", "9Taps"}, "--name"},
        {{"table", "2", "10", "--lang", "glsl", "--name", "my-taps"}, "--name"},
        {{"table", "2", "10", "--lang", "glsl", "--name", "gl_Taps"}, "--name"},
        {{"table", "2", "10", "--lang", "hlsl", "--name", "Two__Parts"}, "--name"},
        {{"table", "2", "10", "--lang", "wgsl", "--name", "array"}, "--name"},
        {{"table", "2", "10", "--lang", "text", "--name", "Taps"}, "--name"},
        {{"report", "a", "b"}, "b"},
        {{"seed", "--svg", "x.svg"}, "--svg"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) {
            shown += argument + " ";
        }
        const ProcessResult run = RunKit(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << shown << run.err;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << shown << ": " << run.err;
    }
}

TEST(KitCommandLine, GoodNamesAreAccepted)
{
    for (const std::string name : {"Taps", "kernel_2", "PCF_Offsets", "x"}) {
        const ProcessResult run = RunKit({"table", "2", "4", "--seed", "1", "--lang", "glsl", "--name", name});
        EXPECT_EQ(run.exitCode, 0) << name << run.err;
    }
}

// A reader that stops early ends the run quietly; a destination that refuses
// writes is reported, with status 1.
TEST(KitCommandLine, ClosedPipeAndFailedWrites)
{
    ProcessOptions early;
    early.closeAfterLines = 1;
    const ProcessResult closed = RunKit({"table", "2", "200000", "--seed", "5", "--lang", "glsl"}, early);
    EXPECT_EQ(closed.exitCode, 0);
    EXPECT_EQ(closed.signal, 0);
    EXPECT_EQ(closed.err, "");

    ProcessOptions full;
    full.stdoutTarget = StdoutTarget::DevFull;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"table", "2", "1000", "--seed", "5"}, {"table", "3", "10", "--seed", "5", "--lang", "json"}}) {
        const ProcessResult failed = RunKit(arguments, full);
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_EQ(failed.err, "quorvell-kit: cannot write to standard output: No space left on device\n");
    }

    TemporaryFolder folder;
    const std::string list = WriteTextFile(folder, "list.txt", "0.5 0.5\n0.25 0.75\n");
    const ProcessResult report = RunKit({"report", list}, full);
    EXPECT_EQ(report.exitCode, 1);
    EXPECT_EQ(report.err, "quorvell-kit: cannot write to standard output: No space left on device\n");
    const ProcessResult seed = RunKit({"seed", list}, full);
    EXPECT_EQ(seed.exitCode, 1);

    const ProcessResult svg = RunKit({"report", list, "--svg", folder.path + "/missing/picture.svg"});
    EXPECT_EQ(svg.exitCode, 1);
    EXPECT_NE(svg.err.find("--svg: cannot open " + folder.path + "/missing/picture.svg"), std::string::npos)
        << svg.err;
}

}  // namespace
}  // namespace quorvell::testing
