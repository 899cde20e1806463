// What quorvell-kit does with input that no list holds, or that a list holds
// only in part: every problem one line naming its line, status 1; ranges,
// several tables, short lists that many seeds make, input that never ends,
// memory that runs out, a standard input left non-blocking, and numbers on
// the command line.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit/kit_test_support.h"
#include "kit/quoted_text.h"
#include "sanitizers.h"

namespace quorvell::testing {
namespace {

struct HostileCase {
    std::string text;
    std::vector<std::string> options;
    std::string problem;  // after "quorvell-kit: FILE: "
};

// Text that no list holds, grouped by why it was once taken for one (or
// never finished).
const std::vector<HostileCase>& ReportCases()
{
    static const std::vector<HostileCase> cases = {
        // Outside the range: once mapped through (v + 1) / 2 without a word,
        // or measured into an infinite distance.
        {"-0.1 0\n0.5 0.5\n", {}, "line 1: '-0.1' is outside [0, 1]; a list over [-1, 1] needs --range signed"},
        {"0.1 0.2\n1e308 0.3\n", {}, "line 2: '1e308' is outside [0, 1]"},
        {"0 0\n5 5\n", {}, "line 2: '5' is outside [0, 1]"},
        {"0.5 0.5\n1.5 0\n", {"--range", "signed"}, "line 2: '1.5' is outside [-1, 1]"},
        {"// quorvell-kit table 2 2 --seed 1 --lang glsl\nconst vec2 T[2] = vec2[2](vec2(0.5, 0.5), vec2(-0.5, 0.5));\n",
         {},
         "line 2: '-0.5' is outside [0, 1]; a list over [-1, 1] needs --range signed"},
        // More than one list: once the first read, the rest ignored.
        {"[0.1, 0.2]\n[0.3, 0.4]\n", {},
         "line 2: a second list begins here, but a file is read as one list (JSON: one array of points, not one "
         "array per line)"},
        {"const float A[] = {0.1, 0.2};\n\nconst float B[] = {0.3};\n", {},
         "line 3: a second list begins here, but a file is read as one list; choose a table with --table NAME "
         "(here: 'A', 'B')"},
        {"const float A[] = {0.1, 0.2};\n", {"--table", "B"}, "no table named 'B' (here: 'A')"},
        {"const float A[] = {0.1};\nconst float A[] = {0.2};\n", {"--table", "A"},
         "line 2: a second table named 'A' begins here"},
        {"0.5 0.5\n", {"--table", "A"}, "--table: a plain list has no tables to choose from"},
        {"const int C = 2;\nfloat T[2];\nvoid FillT()\n{\n    T[0] = 0.5;\n    T[2] = 0.25;\n}\n", {},
         "line 6: 'T[2] = 0.25' is not an assignment to 'T[1]'"},
        {"const float A[] = {0.1, 0.2};\nint main() { return 0; }\n", {},
         "line 2: 'int main() { return 0; }' follows the end of the list"},
        // Bytes a terminal would obey, shown as escapes.
        {"\x1b]2;PWNED\x07\n", {}, "line 1: '\\x1B]2;PWNED\\x07' is not a number"},
        {"0.5 0.5\n0.5 \xc2\x9b" "31m\n", {}, "line 2: '\\u009B31m' is not a number"},
        // Longer than any line or element of a list: refused at once.
        {std::string(70000, '1') + "\n", {}, "line 1: a line longer than 65536 bytes: no point list holds one"},
        {std::string(70000, '\0'), {}, "line 1: a line longer than 65536 bytes: no point list holds one"},
        {"0.5\n// " + std::string(70000, 'c'), {}, "line 2: a line longer than 65536 bytes: no point list holds one"},
        {"[" + std::string(5000, '1') + "]\n", {}, "line 1: an element longer than 4096 bytes: no point list holds one"},
        {"x = {\n0.5,\n" + std::string(5000, '7') + "\n}\n", {},
         "line 3: an element longer than 4096 bytes: no point list holds one"},
        {"float A[] = {0.5};\n" + std::string(70000, ';') + "\n", {},
         "line 2: a line longer than 65536 bytes: no point list holds one"},
    };
    return cases;
}

TEST(KitInput, ReportRefusesWhatNoListHolds)
{
    TemporaryFolder folder;
    for (const HostileCase& c : ReportCases()) {
        const std::string path = WriteTextFile(folder, "hostile.txt", c.text);
        std::vector<std::string> arguments = {"report", path};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProcessResult run = RunKit(arguments);
        const std::string shown = kit::QuotedText(c.text, 60);
        EXPECT_EQ(run.exitCode, 1) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_EQ(run.err, "quorvell-kit: " + path + ": " + c.problem + "\n") << shown;
    }
}

// The input that never ends, and the line that never ends: refused after
// reading a little of it.
TEST(KitInput, EndlessInputIsRefusedAtOnce)
{
    for (const std::string subcommand : {"report", "seed"}) {
        ProcessOptions options;
        options.timeoutSeconds = 20;
        const ProcessResult run = RunKit({subcommand, "/dev/zero"}, options);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err,
                  "quorvell-kit: /dev/zero: line 1: a line longer than 65536 bytes: no point list holds one\n");
    }
}

// A list over [-1, 1] is measured as it is: distances in its own units, rho
// against the range's own edge, so rho equals that of the same set over
// [0, 1]. sqrt(0.6^2 + 0.5^2) = 0.781025; rho(2) = 0.781025 / (2 *
// sqrt(2 / (2 sqrt 3))) = 0.513943. Its image in [0, 1] is half as far apart;
// its largest empty circle, at the corner (1, 0), reaches (0.45, 0.5):
// sqrt(0.3025 + 0.25) = 0.743303, the coverage the same in both.
TEST(KitInput, SignedListsAreMeasuredAsGiven)
{
    TemporaryFolder folder;
    const ProcessResult given =
        RunKit({"report", WriteTextFile(folder, "signed.txt", "-0.1 0\n0.5 0.5\n"), "--range", "signed"});
    EXPECT_EQ(given.exitCode, 0) << given.err;
    EXPECT_EQ(given.out,
              "n\tsmallest_distance\trho\tmean_nearest_distance\tlargest_empty_radius\tcoverage\n"
              "2\t0.781025\t0.513943\t0.781025\t1.48661\t1.69437\n"
              "# smallest distance drops at n = (never after n = 2)\n"
              "# lowest rho over n >= 16: none (fewer than 16 points)\n");
    const ProcessResult mapped = RunKit({"report", WriteTextFile(folder, "unit.txt", "0.45 0.5\n0.75 0.75\n")});
    EXPECT_EQ(mapped.out,
              "n\tsmallest_distance\trho\tmean_nearest_distance\tlargest_empty_radius\tcoverage\n"
              "2\t0.390512\t0.513943\t0.390512\t0.743303\t1.69437\n"
              "# smallest distance drops at n = (never after n = 2)\n"
              "# lowest rho over n >= 16: none (fewer than 16 points)\n");
    // A signed table says so in its comment: read as signed without the option.
    const std::string table = RunKit({"table", "2", "64", "--seed", "9", "--lang", "hlsl", "--range", "signed"}).out;
    const ProcessResult declared = RunKit({"report", WriteTextFile(folder, "table.hlsl", table)});
    const ProcessResult option = RunKit({"report", WriteTextFile(folder, "table.hlsl", table), "--range", "signed"});
    EXPECT_EQ(declared.exitCode, 0) << declared.err;
    EXPECT_EQ(declared.out, option.out);
}

// In a file of several tables, --table reads the one named, with the range
// its own comment declares.
TEST(KitInput, TableChosenByName)
{
    TemporaryFolder folder;
    const std::string small = RunKit({"table", "2", "8", "--seed", "5", "--lang", "glsl", "--name", "Small"}).out;
    const std::string large =
        RunKit({"table", "2", "32", "--seed", "6", "--lang", "glsl", "--name", "Large", "--range", "signed"}).out;
    const std::string both = WriteTextFile(folder, "both.glsl", small + "\n" + large);
    const ProcessResult chosen = RunKit({"report", both, "--table", "Large"});
    EXPECT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_EQ(chosen.out, RunKit({"report", WriteTextFile(folder, "large.glsl", large)}).out);
    EXPECT_EQ(RunKit({"seed", both, "--table", "Large"}).out, "6\n");
    EXPECT_EQ(RunKit({"seed", both, "--table", "Small"}).out, "5\n");
    const ProcessResult unnamed = RunKit({"seed", both});
    EXPECT_EQ(unnamed.exitCode, 1);
    EXPECT_NE(unnamed.err.find("line 15: a second list begins here"), std::string::npos) << unnamed.err;
}

// A list too short to fix its seed: every seed that makes it is counted, the
// first few shown, and none is given as the answer. Each seed shown makes
// the list again.
TEST(KitInput, SeedCountsEverySeedThatMakesTheList)
{
    TemporaryFolder folder;
    struct Case {
        std::vector<std::string> table;
        std::string count;
    };
    const std::vector<Case> cases = {
        // Seeds of either progression count (three and nine of these are
        // Maximal runs, and 65536 of the last).
        {{"2", "1", "--seed", "2000000000", "--lang", "glsl"}, "5"},
        {{"1", "2", "--seed", "2000000000"}, "14"},
        {{"2", "1", "--seed", "1006443827", "--range", "signed", "--lang", "text"}, "7"},
        {{"1", "1", "--seed", "77"}, "131072"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"table"};
        arguments.insert(arguments.end(), c.table.begin(), c.table.end());
        const std::string list = RunKit(arguments).out;
        const ProcessResult run = RunKit({"seed", WriteTextFile(folder, "short.txt", list)});
        EXPECT_EQ(run.exitCode, 1) << list;
        EXPECT_EQ(run.out, "");
        const std::string lead =
            "quorvell-kit: " + c.count + " seeds produce this list; it is too short to tell them apart: ";
        ASSERT_EQ(run.err.substr(0, lead.size()), lead) << run.err;
        // Each seed shown remakes the list in its range.
        std::string shown = run.err.substr(lead.size());
        shown.pop_back();
        std::size_t start = 0;
        int checked = 0;
        while (start < shown.size() && shown.compare(start, 3, "...") != 0) {
            std::size_t end = shown.find(", ", start);
            std::string seed = shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
            std::string range = "unit";
            std::string progression = "classic";
            if (const std::size_t options = seed.find(" ("); options != std::string::npos) {
                const std::string given = seed.substr(options);
                range = given.find("--range signed") != std::string::npos ? "signed" : "unit";
                progression = given.find("--progression maximal") != std::string::npos ? "maximal" : "classic";
                seed.resize(options);
            }
            std::vector<std::string> again;
            for (std::size_t i = 0; i < arguments.size(); ++i) {
                if (arguments[i] == "--range") {
                    ++i;
                } else {
                    again.push_back(i == 4 ? seed : arguments[i]);
                }
            }
            again.insert(again.end(), {"--range", range, "--progression", progression});
            std::string remade = RunKit(again).out;
            std::string expected = list;
            // The code languages' first line names the seed.
            if (remade.starts_with("//")) {
                remade = remade.substr(remade.find('\n'));
                expected = expected.substr(expected.find('\n'));
            }
            EXPECT_EQ(remade, expected) << "seed " << seed << " range " << range;
            ++checked;
            start = end == std::string::npos ? shown.size() : end + 2;
        }
        EXPECT_GE(checked, 2) << run.err;
    }
    // Long enough: one seed, status 0.
    const std::string longer = RunKit({"table", "2", "20", "--seed", "1006443827", "--range", "signed"}).out;
    const ProcessResult unique = RunKit({"seed", WriteTextFile(folder, "long.txt", longer)});
    EXPECT_EQ(unique.exitCode, 0) << unique.err;
    EXPECT_EQ(unique.out, "1006443827\n");
}

#ifndef QUORVELL_UNDER_ASAN
// Under an address-space limit every run either answers rightly or says
// that memory ran out, in one line with status 1: never a wrong answer,
// never an abort.
TEST(KitInput, MemoryThatRunsOutIsSaidSo)
{
    TemporaryFolder folder;
    const std::string list =
        WriteTextFile(folder, "large.txt", RunKit({"table", "2", "100000", "--seed", "3", "--lang", "text"}).out);
    const std::string expectedReport = RunKit({"report", list}).out;
    for (uint64_t limit = 10'000'000; limit <= 18'500'000; limit += 500'000) {
        ProcessOptions options;
        options.addressSpaceLimit = limit;
        const ProcessResult seed = RunKit({"seed", list}, options);
        EXPECT_EQ(seed.signal, 0) << limit;
        if (seed.exitCode == 0) {
            EXPECT_EQ(seed.out, "3\n") << limit;
        } else {
            EXPECT_EQ(seed.exitCode, 1) << limit;
            EXPECT_TRUE(seed.err == "quorvell-kit: not enough memory\n" ||
                        seed.err == "quorvell-kit: not enough memory to check the run of seed 3 against the list\n")
                << limit << ": " << seed.err;
        }
        const ProcessResult report = RunKit({"report", list}, options);
        EXPECT_EQ(report.signal, 0) << limit;
        if (report.exitCode == 0) {
            EXPECT_EQ(report.out, expectedReport) << limit;
        } else {
            EXPECT_EQ(report.exitCode, 1) << limit;
            EXPECT_TRUE(report.err == "quorvell-kit: not enough memory\n" ||
                        report.err == "quorvell-kit: not enough memory to measure 100000 points\n")
                << limit << ": " << report.err;
        }
    }
}
#endif

// A standard input left non-blocking, with its text coming later, is
// waited on.
TEST(KitInput, NonBlockingStandardInputIsWaitedOn)
{
    TemporaryFolder folder;
    const std::string table = RunKit({"table", "2", "300", "--seed", "12"}).out;
    for (const std::string subcommand : {"report", "seed"}) {
        const std::string fifo = folder.path + "/input-" + subcommand;
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Held open for writing, so that the reader sees "no data yet", not
        // the end.
        const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        std::thread feed([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (std::size_t at = 0; at < table.size(); at += 4096) {
                const std::string part = table.substr(at, 4096);
                EXPECT_EQ(write(writer, part.data(), part.size()), static_cast<ssize_t>(part.size()));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            close(writer);
        });
        ProcessOptions options;
        options.stdinPath = fifo;
        options.nonBlockingStdin = true;
        const ProcessResult run = RunKit({subcommand, "-"}, options);
        feed.join();
        EXPECT_EQ(run.exitCode, 0) << subcommand << ": " << run.err;
        if (subcommand == "seed") {
            EXPECT_EQ(run.out, "12\n");
        } else {
            EXPECT_EQ(run.out, RunKit({"report", WriteTextFile(folder, "table.txt", table)}).out);
        }
    }
}

// Names from outside, shown in a message: one line, escapes for what a
// terminal would obey.
TEST(KitInput, MessagesQuoteWhatTheyShow)
{
    const std::vector<std::pair<std::string, std::string>> escaped = {
        {"plain name.txt", "plain name.txt"},
        {"two\nlines", "two\\nlines"},
        {"tab\there\r", "tab\\there\\r"},
        {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 passes
        {"\xc2\x9b" "2J", "\\u009B2J"},                            // C1 control in UTF-8
        {"bad \xff \xc3", "bad \\xFF \\xC3"},                      // not UTF-8
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                        // a surrogate
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x7f", "\\x7F"},
    };
    for (const auto& [text, shown] : escaped) {
        EXPECT_EQ(kit::EscapedText(text), shown);
    }
    EXPECT_EQ(kit::QuotedText("it's"), "'it\\'s'");
    EXPECT_EQ(kit::QuotedText("abcdef", 3), "'abc'...");
    EXPECT_EQ(kit::QuotedText("ab\xc3\xa9z", 3), "'ab\xc3\xa9'...");

    TemporaryFolder folder;
    const ProcessResult missing = RunKit({"report", folder.path + "/no\nsuch\x1b[2J"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err,
              "quorvell-kit: cannot open " + folder.path + "/no\\nsuch\\x1B[2J: No such file or directory\n");
    const ProcessResult name = RunKit({"table", "2", "4", "--lang", "glsl", "--name", "Bad\nName"});
    EXPECT_EQ(name.exitCode, 2);
    EXPECT_EQ(name.err.find('\n'), name.err.size() - 1) << name.err;
    EXPECT_NE(name.err.find("'Bad\\nName'"), std::string::npos) << name.err;
}

// Counts and seeds are decimal everywhere, as `quorvell` reads its count;
// empty text, signs, blanks and base prefixes are bad usage.
TEST(KitInput, NumbersAreDecimal)
{
    EXPECT_EQ(RunKit({"table", "2", "010", "--seed", "1"}).out, RunKit({"table", "2", "10", "--seed", "1"}).out);
    EXPECT_EQ(RunKit({"table", "2", "010", "--seed", "1"}).out, RunQuorvellAt(1, {"2", "010", "space-separated"}).out);
    EXPECT_EQ(RunKit({"table", "02", "5", "--seed", "010", "--lang", "json"}).out,
              RunKit({"table", "2", "5", "--seed", "10", "--lang", "json"}).out);
    EXPECT_EQ(RunKit({"table", "2", "5", "--seed", "08"}).exitCode, 0);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"table", "2", "5", "--seed", "0x10"},
             {"table", "2", "5", "--seed", ""},
             {"table", "2", "5", "--seed", "+1"},
             {"table", "2", "5", "--seed", " 1"},
             {"table", "2", "5", "--seed", "1e3"},
             {"table", "2", "5", "--seed", "99999999999999999999999"},
             {"table", "2", ""},
             {"table", "2", "0x10"},
             {"table", "2", "1 0"},
             {"table", "", "5"},
             {"table", "0x2", "5"},
         }) {
        const ProcessResult run = RunKit(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments[1] << " " << arguments[2] << " " << arguments.back();
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("is not a decimal number"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace quorvell::testing
