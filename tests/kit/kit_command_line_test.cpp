// quorvell-kit's command line: help, version, bad usage (status 2, the
// argument named on standard error), and the end of its output.
#include <gtest/gtest.h>

#include "kit/kit_test_support.h"
#include "quorvell/version.h"

namespace quorvell::testing {
namespace {

// Help counts as a successful result, so it must come on standard output with status 0 and leave
// standard error empty.
TEST(KitCommandLine, HelpForTheProgramAndEachSubcommand)
{
    // The first element spells out its type because the braced range takes its element type from
    // it; a bare inner brace list has no type to deduce.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"table", "--help"}, {"report", "--help"}, {"seed", "--help"}}) {
        const ProcessResult run = RunKit(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments[0];
        EXPECT_NE(run.out.find("Usage: quorvell-kit"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // The search is for exact substrings, so a phrase such as "on standard error for text and csv"
    // must stay on one line of the help with single spaces.
    const ProcessResult table = RunKit({"table", "--help"});
    for (const char* option : {"--seed", "--frame", "--lang", "--range", "--name", "glsl", "glsl100", "cpp17", "wgsl",
                               "metal", "GLSL ES 3.00", "GLSL ES 1.00", "on standard error for text and csv",
                               "first line"}) {
        EXPECT_NE(table.out.find(option), std::string::npos) << option;
    }
    // This sentence is the contract for scripts, and the other tests here hold the program to the
    // same three values.
    EXPECT_NE(RunKit({"--help"}).out.find(
                  "Exit status: 0 success; 1 bad input, a failed write or not enough memory; 2 bad usage."),
              std::string::npos);
}

// --help and --version are output like any other: a destination that refuses
// them is reported, with status 1.
TEST(KitCommandLine, HelpAndVersionToAFailingOutput)
{
    // The two targets fail for different reasons, a device with no space and a descriptor that is
    // not open, so the system's error text after the shared prefix differs.
    for (const StdoutTarget target : {StdoutTarget::DevFull, StdoutTarget::Closed}) {
        ProcessOptions options;
        options.stdoutTarget = target;
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"--help"}, {"--version"}, {"table", "--help"}}) {
            const ProcessResult run = RunKit(arguments, options);
            EXPECT_EQ(run.exitCode, 1) << arguments[0];
            EXPECT_EQ(run.err, std::string("quorvell-kit: cannot write to standard output: ") +
                                   (target == StdoutTarget::DevFull ? "No space left on device\n"
                                                                    : "Bad file descriptor\n"));
        }
    }
}

// A missing or unknown subcommand names the word and lists the subcommands;
// --name on a language without names names that language.
TEST(KitCommandLine, MessagesNameWhatWasGiven)
{
    // The whole of standard error is compared, so a change of wording or a new subcommand in the
    // list needs a change here. The names sampler2D and register are well-formed identifiers,
    // refused only because the chosen language reserves them.
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"tables", "2", "16"},
         "quorvell-kit: unknown subcommand 'tables'; the subcommands are table, report, seed, format (quorvell-kit --help)\n"},
        {{}, "quorvell-kit: a subcommand is required; the subcommands are table, report, seed, format (quorvell-kit --help)\n"},
        {{"table", "2", "4", "--lang", "text", "--name", "Taps"}, "quorvell-kit: --name: the text language has no array name\n"},
        {{"table", "2", "4", "--lang", "csv", "--name", "Taps"}, "quorvell-kit: --name: the csv language has no array name\n"},
        {{"table", "2", "4", "--lang", "json", "--name", "Taps"}, "quorvell-kit: --name: the json language has no array name\n"},
        {{"table", "2", "4", "--lang", "glsl", "--name", "sampler2D"},
         "quorvell-kit: --name: 'sampler2D' is not a valid name in glsl: it is a reserved word or built-in type name "
         "of GLSL\n"},
        {{"table", "2", "4", "--lang", "metal", "--name", "register"},
         "quorvell-kit: --name: 'register' is not a valid name in metal: it is a reserved word or built-in type name "
         "of C++ (Metal is built on C++)\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult run = RunKit(c.arguments);
        EXPECT_EQ(run.exitCode, 2);
        // A refused command line must write nothing to standard output, so a redirected file never
        // receives part of a table.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(KitCommandLine, Version)
{
    // The expected text is built from the version macro, so a new version number needs no edit
    // here.
    const ProcessResult run = RunKit({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("quorvell-kit ") + QUORVELL_VERSION_STRING + "\n");
}

// Each bad command line ends with status 2 and a message naming the argument.
TEST(KitCommandLine, BadUsageNamesTheArgument)
{
    // Only the presence of this word in the message is checked, which leaves the rest of the
    // wording free to change.
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    };
    // Several values sit just past a limit: 2147483648 is one more than a signed 32-bit integer
    // holds, and 4294967296 one more than an unsigned one. The --frame 1 --seed 1 case is refused
    // for the combination, since the two options exclude each other.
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
        {{"table", "2", "10", "--frame", "2147483648"}, "--frame"},
        {{"table", "2", "10", "--frame", "1", "--seed", "1"}, "--frame"},
        {{"report", "a", "b"}, "b"},
        {{"seed", "--svg", "x.svg"}, "--svg"},
    };
    for (const Case& c : cases) {
        // The arguments are joined into one string so that a failure inside the loop shows which
        // command line caused it.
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
    // The names cover capitals, a digit after the first character, an underscore and a single
    // letter.
    for (const std::string name : {"Taps", "kernel_2", "PCF_Offsets", "x"}) {
        const ProcessResult run = RunKit({"table", "2", "4", "--seed", "1", "--lang", "glsl", "--name", name});
        EXPECT_EQ(run.exitCode, 0) << name << run.err;
    }
}

// A reader that stops early ends the run quietly; a destination that refuses
// writes is reported, with status 1.
TEST(KitCommandLine, ClosedPipeAndFailedWrites)
{
    // 200000 points make far more text than a pipe usually buffers, so the program is still
    // writing when the reader goes away. A signal of 0 shows that the broken pipe did not kill it.
    ProcessOptions early;
    early.closeAfterLines = 1;
    const ProcessResult closed = RunKit({"table", "2", "200000", "--seed", "5", "--lang", "glsl"}, early);
    EXPECT_EQ(closed.exitCode, 0);
    EXPECT_EQ(closed.signal, 0);
    EXPECT_EQ(closed.err, "");

    ProcessOptions full;
    full.stdoutTarget = StdoutTarget::DevFull;
    // The ten-point table is short enough to sit in an output buffer until the end, so a failure
    // that appears only at the final flush must change the status too.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"table", "2", "1000", "--seed", "5"}, {"table", "3", "10", "--seed", "5", "--lang", "json"}}) {
        const ProcessResult failed = RunKit(arguments, full);
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_EQ(failed.err, "quorvell-kit: cannot write to standard output: No space left on device\n");
    }

    TemporaryFolder folder;
    // The list is valid input, so the status of 1 in the next two runs can come only from the
    // failed write.
    const std::string list = WriteTextFile(folder, "list.txt", "0.5 0.5\n0.25 0.75\n");
    const ProcessResult report = RunKit({"report", list}, full);
    EXPECT_EQ(report.exitCode, 1);
    EXPECT_EQ(report.err, "quorvell-kit: cannot write to standard output: No space left on device\n");
    const ProcessResult seed = RunKit({"seed", list}, full);
    EXPECT_EQ(seed.exitCode, 1);

    // Nothing creates the folder "missing", so opening the picture fails while standard output is
    // in order.
    const ProcessResult svg = RunKit({"report", list, "--svg", folder.path + "/missing/picture.svg"});
    EXPECT_EQ(svg.exitCode, 1);
    EXPECT_NE(svg.err.find("--svg: cannot open " + folder.path + "/missing/picture.svg"), std::string::npos)
        << svg.err;
}

// The longest prefix of `text` made of whole lines and at most `size` bytes long.
std::string WholeLinesWithin(const std::string& text, std::size_t size)
{
    // The search starts at the last byte that fits, index size - 1. For "ab\ncd\n" and size 5 it
    // starts at index 4, finds the newline at 2 and returns "ab\n"; size 6 returns the whole text.
    const std::size_t lastNewline = text.rfind('\n', size == 0 ? 0 : size - 1);
    // Size 0 needs its own test: a search from index 0 could match a leading newline and return
    // one byte.
    return size == 0 || lastNewline == std::string::npos ? std::string() : text.substr(0, lastNewline + 1);
}

// A file-size limit (ulimit -f) ends the output as a full disk does: the
// failure is reported, the status is 1, and the file holds every whole line
// that fitted and nothing of the next (no signal ends the run).
TEST(KitCommandLine, AFileThatReachesItsSizeLimitEndsWithTheLastWholeLine)
{
    TemporaryFolder folder;
    // Runs without a limit supply the reference texts. The fixed seed makes the later limited runs
    // produce the same table, which also serves as the input list for report.
    const std::string table = RunKit({"table", "3", "100000", "--seed", "1"}).out;
    const std::string list = WriteTextFile(folder, "list.txt", table);
    const std::string report = RunKit({"report", list}).out;
    const std::string svg = folder.path + "/whole.svg";
    ASSERT_EQ(RunKit({"report", list, "--svg", svg}).exitCode, 0);
    const std::string picture = ReadTextFile(svg);
    // The picture must be well over the 20000-byte limit used below, or that run would succeed and
    // prove nothing.
    ASSERT_GT(picture.size(), 30000u);

    const struct {
        std::vector<std::string> arguments;
        uint64_t limit;
        std::string expected;
    } cases[] = {
        {{"table", "3", "100000", "--seed", "1"}, 10240, table},
        {{"table", "3", "100000", "--seed", "1"}, 200000, table},  // several large writes fit first
        {{"report", list}, 100, report},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " limit " + std::to_string(c.limit));
        const std::string path = folder.path + "/out.txt";
        // Each case starts from an empty file, so bytes left by the case before cannot enter the
        // comparison.
        WriteTextFile(folder, "out.txt", "");
        ProcessOptions options;
        options.stdoutTarget = StdoutTarget::File;
        options.stdoutPath = path;
        options.fileSizeLimit = c.limit;
        const ProcessResult run = RunKit(c.arguments, options);
        // Writing past the limit raises SIGXFSZ, which ends a process by default. Status 1 with
        // "File too large" requires the program to survive it and see the failed write.
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "quorvell-kit: cannot write to standard output: File too large\n");
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 200000 bytes; the size
        // alone is shown.
        EXPECT_TRUE(ReadTextFile(path) == WholeLinesWithin(c.expected, c.limit))
            << "file of " << ReadTextFile(path).size() << " bytes";
    }

    // The picture is written by the run itself, under the same limit.
    ProcessOptions limited;
    limited.fileSizeLimit = 20000;
    const std::string cut = folder.path + "/cut.svg";
    const ProcessResult run = RunKit({"report", list, "--svg", cut}, limited);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 1);
    // The report must still arrive complete on standard output although the picture fails.
    EXPECT_EQ(run.out, report);
    EXPECT_EQ(run.err, "quorvell-kit: cannot write to " + cut + ": File too large\n");
    // The cut picture stays on disk, ending at the last newline within the first 20000 bytes.
    EXPECT_TRUE(ReadTextFile(cut) == WholeLinesWithin(picture, 20000)) << ReadTextFile(cut).size() << " bytes";
}

}  // namespace
}  // namespace quorvell::testing
