// `quorvell-kit table`: the plain languages byte for byte as `quorvell`, the
// code languages as worked examples, and every number read back exactly.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <regex>
#include <sstream>

#include "kit/generated_set.h"
#include "kit/kit_test_support.h"
#include "kit/shape_choice.h"

namespace quorvell::testing {
namespace {

// The last seed lies above 2^31, so it shows that the tool drops the top bit when it states a
// seed; the other three come through that mask unchanged.
const std::vector<uint32_t> SEEDS = {1, 77, 123456789, 3000000000u};

// text, csv and cpp print what `quorvell` prints with that tick count; cpp
// after one comment line that gives the command.
TEST(KitTable, PlainLanguagesEqualTheCommandLine)
{
    for (const uint32_t seed : SEEDS) {
        for (const int dimension : {1, 2, 3}) {
            const std::string d = std::to_string(dimension);
            const std::string s = std::to_string(seed);
            // No --range or --name is passed, so the output has to match the plain command with
            // nothing to translate.
            const ProcessResult text = RunKit({"table", d, "300", "--seed", s, "--lang", "text"});
            const ProcessResult csv = RunKit({"table", d, "300", "--seed", s, "--lang", "csv"});
            const ProcessResult cpp = RunKit({"table", d, "300", "--seed", s, "--lang", "cpp"});
            ASSERT_EQ(text.exitCode, 0) << text.err;
            EXPECT_EQ(text.err, "");  // the seed was given: nothing to state
            // The reference program gets the seed unmasked, as the tool does, so both must reduce
            // a large seed in the same way for the bytes to agree.
            EXPECT_EQ(text.out, RunQuorvellAt(seed, {d, "300", "space-separated"}).out) << d << " " << s;
            EXPECT_EQ(csv.out, RunQuorvellAt(seed, {d, "300", "comma-separated"}).out) << d << " " << s;
            // The comment states the seed in its low 31 bits: 3000000000 is printed as 852516352
            // (3000000000 - 2147483648), while 77 stays 77.
            const std::string comment =
                "// quorvell-kit table " + d + " 300 --seed " + std::to_string(seed & 0x7FFFFFFFu) + " --lang cpp\n";
            EXPECT_EQ(cpp.out, comment + RunQuorvellAt(seed, {d, "300", "cpp-code"}).out) << d << " " << s;
        }
    }
}

// Without --seed the seed is stated: "seed N" on standard error for the plain
// languages, the regenerating command for the others; both give the same
// bytes again.
TEST(KitTable, RandomSeedIsStated)
{
    // With neither --seed nor --lang the table comes out in a plain language, which has no comment
    // line to hold the seed, so the seed goes to standard error.
    const ProcessResult text = RunKit({"table", "2", "20"});
    ASSERT_EQ(text.exitCode, 0);
    std::smatch match;
    // regex_match has to cover the whole string, so any further text on standard error fails here.
    // The captured digits point into text.err, which must stay alive and unchanged while match is
    // used.
    ASSERT_TRUE(std::regex_match(text.err, match, std::regex("seed ([0-9]+)\n"))) << text.err;
    // Parsing into 64 bits lets a seed that is too large fail the comparison instead of being cut
    // down to fit. The largest seed that passes is 2147483647, the same range that the 0x7FFFFFFF
    // mask leaves.
    EXPECT_LT(std::stoull(match[1].str()), 1ull << 31);
    EXPECT_EQ(text.out, RunKit({"table", "2", "20", "--seed", match[1].str()}).out);

    const ProcessResult glsl = RunKit({"table", "3", "20", "--lang", "glsl", "--range", "signed"});
    ASSERT_EQ(glsl.exitCode, 0);
    EXPECT_EQ(glsl.err, "");
    // The first line is kept in a named string because match refers into it; regex_match does not
    // accept a temporary string together with a match result.
    const std::string first = glsl.out.substr(0, glsl.out.find('\n'));
    ASSERT_TRUE(std::regex_match(first, match,
                                 std::regex("// quorvell-kit table 3 20 --seed ([0-9]+) --lang glsl --range signed")))
        << first;
    // The whole output is compared, so the stated command must also be stable: run again, it
    // prints itself with the same options in the same order.
    EXPECT_EQ(glsl.out, RunKit({"table", "3", "20", "--seed", match[1].str(), "--lang", "glsl", "--range", "signed"}).out);
}

// The numbers of a JSON table's points, in order.
std::vector<float> JsonNumbers(const std::string& json)
{
    std::vector<float> numbers;
    // After an optional sign and one digit the pattern takes every digit, point, sign and exponent
    // letter that follows, so a number such as 1e-05 stays in one piece. The comma, blank or
    // bracket after a number ends it.
    const std::regex number("-?[0-9][0-9.e+-]*");
    std::istringstream lines(json);
    for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 tests only the start of the line. This leaves out
        // the first line, whose dimension, seed and count would otherwise be read as coordinates.
        // The points of a 1-D table stand without brackets, so this helper reads 2-D and 3-D
        // tables only.
        if (line.rfind("  [", 0) != 0) {
            continue;
        }
        // The iterator keeps references to both the line and the pattern, so neither may be a
        // temporary. A default-constructed iterator marks the end.
        for (auto it = std::sregex_iterator(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it) {
            numbers.push_back(std::stof(it->str()));
        }
    }
    return numbers;
}

// --progression maximal: the library's Maximal set, named in the leading
// comment and in JSON; classic is the default; other names are refused.
TEST(KitTable, MaximalProgression)
{
    const ProcessResult json = RunKit({"table", "2", "50", "--seed", "9", "--lang", "json", "--progression", "maximal"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // In the raw string the closing parenthesis belongs to the delimiter; the expected line ends
    // with the opening bracket of the points.
    EXPECT_EQ(json.out.substr(0, json.out.find('\n')),
              R"({"dimension": 2, "seed": 9, "count": 50, "progression": "maximal", "points": [)");
    GenerateOptions maximal;
    maximal.progression = Progression::Maximal;
    // The same seed, dimension and count go straight to the library, so the expected numbers come
    // from the generator and not from a stored table.
    const kit::GeneratedSet set = kit::GenerateSet(9, 2, 50, maximal);
    ASSERT_EQ(set.status, Status::Ok);
    // The span owns nothing, so the set has to outlive it.
    const std::span<const float> expected = kit::Coordinates(set);
    // The comparison is exact, without a tolerance: number, order and value of the floats must all
    // agree, which holds only if the text keeps each float in full.
    EXPECT_EQ(JsonNumbers(json.out), std::vector<float>(expected.begin(), expected.end()));

    const ProcessResult glsl = RunKit({"table", "3", "8", "--seed", "9", "--lang", "glsl", "--progression", "maximal"});
    EXPECT_EQ(glsl.out.substr(0, glsl.out.find('\n')),
              "// quorvell-kit table 3 8 --seed 9 --lang glsl --progression maximal");
    // The plain output carries no command line, so the two runs can be compared whole even though
    // their arguments differ.
    EXPECT_EQ(RunKit({"table", "2", "30", "--seed", "9", "--progression", "classic"}).out,
              RunKit({"table", "2", "30", "--seed", "9"}).out);
    // The capital letter is the point of this case: progression names are matched exactly, and a
    // refused one ends with exit code 2 and a message that names the option.
    const ProcessResult wrong = RunKit({"table", "2", "30", "--progression", "Maximal"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.err.find("--progression"), std::string::npos) << wrong.err;
}

// --progression with --shape: both reach the library, whose answer stands:
// the set of that shape and progression, or, where the library makes none,
// its status in a message and no table.
TEST(KitTable, ProgressionWithEveryShape)
{
    // Each entry holds the dimension and the words to append to the command. The shape name must
    // stay the second word, because the loop reads it from there; further options such as --extent
    // follow it.
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {2, {"--shape", "cube"}},    {2, {"--shape", "box", "--extent", "2x1"}}, {2, {"--shape", "disc"}},
        {2, {"--shape", "periodic"}}, {3, {"--shape", "ball"}},                  {3, {"--shape", "sphere"}},
        {3, {"--shape", "hemisphere"}}, {3, {"--shape", "cosine-hemisphere"}},
    };
    for (const auto& [dimension, words] : cases) {
        const std::string& name = words[1];
        std::vector<std::string> arguments = {"table", std::to_string(dimension), "40", "--seed", "11",
                                              "--lang", "json", "--progression", "maximal"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        const ProcessResult run = RunKit(arguments);
        GenerateOptions options;
        options.progression = Progression::Maximal;
        // The result is dereferenced without a check, so each name in the list above has to be one
        // that ParseShapeName knows.
        options.shape.kind = *ParseShapeName(name);
        // These values repeat the "2x1" of the box entry; change both together, or the expected
        // set will be of another box.
        if (options.shape.kind == ShapeKind::Box) {
            options.shape.extent[0] = 2.0f;
            options.shape.extent[1] = 1.0f;
        }
        const kit::GeneratedSet set = kit::GenerateSet(11, dimension, 40, options);
        // The library's own status picks the branch, so no list of supported shapes is kept here.
        // Once the library makes a maximal set of a shape, its case moves by itself to the
        // comparison of points below.
        if (set.status == Status::ShapeMismatch) {
            EXPECT_EQ(run.exitCode, 2) << name;
            EXPECT_EQ(run.out, "") << name;
            EXPECT_EQ(run.err, "quorvell-kit: --progression maximal with --shape " + name +
                                   ": shape mismatch (the library makes no maximal sets of " +
                                   kit::ShapePhrase(options.shape.kind) + " yet)\n")
                << name;
            continue;
        }
        // Any status other than Ok or ShapeMismatch ends the whole test here, and the remaining
        // shapes are not run.
        ASSERT_EQ(set.status, Status::Ok) << name;
        ASSERT_EQ(run.exitCode, 0) << name << run.err;
        EXPECT_NE(run.out.find("\"progression\": \"maximal\""), std::string::npos) << name;
        const std::span<const float> expected = kit::Coordinates(set);
        EXPECT_EQ(JsonNumbers(run.out), std::vector<float>(expected.begin(), expected.end())) << name;
    }
}

// Seed 1 in 2-D begins (41/32767, 18467/32767), (19169/32767, 15724/32767):
// the floats 0.0012512589, 0.56358534, 0.58500934 and 0.47987303 at their
// shortest.
TEST(KitTable, CodeLanguagesWorkedExample)
{
    // The expected texts fix the small differences between languages: the f suffix appears in
    // cpp17 and metal only, and only cpp17 puts a comma after the last point. GLSL ES 1.00 has no
    // array constructors, hence the fill function. JSON has no comments, so its seed is a member
    // instead of part of a command. The default name PoissonDisc becomes POISSON_DISC_COUNT.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"glsl",
         "// quorvell-kit table 2 2 --seed 1 --lang glsl\n"
         "const vec2 PoissonDisc[2] = vec2[2](\n"
         "    vec2(0.0012512589, 0.56358534),\n"
         "    vec2(0.58500934, 0.47987303)\n"
         ");\n"
         "const int POISSON_DISC_COUNT = 2;\n"},
        {"hlsl",
         "// quorvell-kit table 2 2 --seed 1 --lang hlsl\n"
         "static const float2 PoissonDisc[2] = {\n"
         "    float2(0.0012512589, 0.56358534),\n"
         "    float2(0.58500934, 0.47987303)\n"
         "};\n"
         "static const int POISSON_DISC_COUNT = 2;\n"},
        {"wgsl",
         "// quorvell-kit table 2 2 --seed 1 --lang wgsl\n"
         "const PoissonDisc = array<vec2f, 2>(\n"
         "    vec2f(0.0012512589, 0.56358534),\n"
         "    vec2f(0.58500934, 0.47987303)\n"
         ");\n"
         "const POISSON_DISC_COUNT = 2;\n"},
        {"glsl100",
         "// quorvell-kit table 2 2 --seed 1 --lang glsl100\n"
         "// GLSL ES 1.00: call FillPoissonDisc() before reading PoissonDisc.\n"
         "const int POISSON_DISC_COUNT = 2;\n"
         "vec2 PoissonDisc[2];\n"
         "void FillPoissonDisc()\n"
         "{\n"
         "    PoissonDisc[0] = vec2(0.0012512589, 0.56358534);\n"
         "    PoissonDisc[1] = vec2(0.58500934, 0.47987303);\n"
         "}\n"},
        {"cpp17",
         "// quorvell-kit table 2 2 --seed 1 --lang cpp17\n"
         "#pragma once\n"
         "\n"
         "inline constexpr float PoissonDisc[2][2] = {\n"
         "    {0.0012512589f, 0.56358534f},\n"
         "    {0.58500934f, 0.47987303f},\n"
         "};\n"
         "inline constexpr int POISSON_DISC_COUNT = 2;\n"},
        {"metal",
         "// quorvell-kit table 2 2 --seed 1 --lang metal\n"
         "constant float2 PoissonDisc[2] = {\n"
         "    float2(0.0012512589f, 0.56358534f),\n"
         "    float2(0.58500934f, 0.47987303f)\n"
         "};\n"
         "constant int POISSON_DISC_COUNT = 2;\n"},
        {"json",
         "{\"dimension\": 2, \"seed\": 1, \"count\": 2, \"points\": [\n"
         "  [0.0012512589, 0.56358534],\n"
         "  [0.58500934, 0.47987303]\n"
         "]}\n"},
    };
    for (const auto& [language, expected] : cases) {
        const ProcessResult run = RunKit({"table", "2", "2", "--seed", "1", "--lang", language});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, expected) << language;
    }
}

// --name names the array and the count constant; --range signed maps u to
// 2u - 1 (0 gives -1.0, never "-1"); 1-D tables hold plain numbers.
TEST(KitTable, NameRangeAndOneDimension)
{
    // The two draws are the ends of the range: 0/32767 gives 0 and 32767/32767 gives 1, so signed
    // output must reach exactly -1 and 1. The seed is looked up, so the expected texts splice it
    // in instead of quoting a number.
    const uint32_t seed = SeedWithFirstDraws({0, 32767});
    const ProcessResult wgsl = RunKit(
        {"table", "1", "2", "--seed", std::to_string(seed), "--lang", "wgsl", "--range", "signed", "--name", "Taps"});
    EXPECT_EQ(wgsl.out, "// quorvell-kit table 1 2 --seed " + std::to_string(seed) +
                            " --lang wgsl --range signed --name Taps\n"
                            "const Taps = array<f32, 2>(\n"
                            "    -1.0,\n"
                            "    1.0\n"
                            ");\n"
                            "const TAPS_COUNT = 2;\n");
    // The same two draws now form one 2-D point, and without --range they stay 0.0 and 1.0. In the
    // constant's name a run of capitals counts as one word: PCFTaps becomes PCF_TAPS_COUNT.
    const ProcessResult cpp = RunKit({"table", "2", "1", "--seed", std::to_string(seed), "--lang", "cpp", "--name",
                                      "PCFTaps"});
    EXPECT_EQ(cpp.out, "// quorvell-kit table 2 1 --seed " + std::to_string(seed) +
                           " --lang cpp --name PCFTaps\n"
                           "VEC2 PCFTaps[] = {\n"
                           "\tVEC2(0.0f, 1.0f),\n"
                           "};\n"
                           "const int PCF_TAPS_COUNT = 1;\n");
    // In one dimension the header declares a flat array, Taps[2], with no inner braces around the
    // numbers.
    const ProcessResult header = RunKit({"table", "1", "2", "--seed", std::to_string(seed), "--lang", "cpp17",
                                         "--range", "signed", "--name", "Taps"});
    EXPECT_EQ(header.out, "// quorvell-kit table 1 2 --seed " + std::to_string(seed) +
                              " --lang cpp17 --range signed --name Taps\n"
                              "#pragma once\n"
                              "\n"
                              "inline constexpr float Taps[2] = {\n"
                              "    -1.0f,\n"
                              "    1.0f,\n"
                              "};\n"
                              "inline constexpr int TAPS_COUNT = 2;\n");
    // JSON needs no decimal point to mark a float, so here the ends are written -1 and 1, and the
    // range is named just before the points.
    const ProcessResult json = RunKit({"table", "1", "2", "--seed", std::to_string(seed), "--lang", "json", "--range",
                                       "signed"});
    EXPECT_EQ(json.out, "{\"dimension\": 1, \"seed\": " + std::to_string(seed) +
                            ", \"count\": 2, \"range\": \"signed\", \"points\": [\n  -1,\n  1\n]}\n");
}

// --frame K is the seed FrameSeed(K), and the table says --frame K.
TEST(KitTable, FrameIsTheSeedOfTheFrame)
{
    // The frames run from 0 to 2147483647, the largest 31-bit value.
    for (const uint32_t frame : {0u, 1u, 2u, 1000u, 2147483647u}) {
        const std::string seed = std::to_string(FrameSeed(frame));
        // The loop variable is a std::string, so the comparison with "glsl" below compares
        // characters and not pointers.
        for (const std::string language : {"text", "glsl", "json"}) {
            const ProcessResult framed = RunKit({"table", "2", "16", "--frame", std::to_string(frame), "--lang", language});
            const ProcessResult seeded = RunKit({"table", "2", "16", "--seed", seed, "--lang", language});
            EXPECT_EQ(framed.exitCode, 0) << framed.err;
            EXPECT_EQ(framed.err, "");
            std::string expected = seeded.out;
            // Of these three languages only glsl prints its command, so only there does the
            // expected text change. The JSON of a framed run still gives the resolved seed as a
            // number, equal to that of the seeded run.
            if (language == "glsl") {
                // The 7 is the length of "--seed " with its blank, so the option and its digits
                // are replaced together. The search relies on FrameSeed giving a value that the
                // tool prints unmasked, below 2^31; otherwise find would return npos and replace
                // would throw.
                expected.replace(expected.find("--seed " + seed), 7 + seed.size(), "--frame " + std::to_string(frame));
            }
            EXPECT_EQ(framed.out, expected) << frame << " " << language;
        }
    }
}

// Every number of the shortest-text languages reads back to exactly the
// generated float (or to 2u - 1 computed in float).
TEST(KitTable, ShortestTextReadsBackExactly)
{
    // The fraction and the exponent are optional, so 1, 0.5 and 1e-05 each match whole, while the
    // f suffix of cpp17 and metal is left out of the match.
    const std::regex number("-?[0-9]+(\\.[0-9]+)?(e[-+]?[0-9]+)?");
    for (const uint32_t seed : SEEDS) {
        for (const int dimension : {1, 2, 3}) {
            const kit::GeneratedSet set = kit::GenerateSet(seed, dimension, 500);
            for (const std::string range : {"unit", "signed"}) {
                // The coordinates are copied, since the signed case changes them in place and the
                // set is used again for the next range.
                std::vector<float> expected(kit::Coordinates(set).begin(), kit::Coordinates(set).end());
                if (range == "signed") {
                    for (float& value : expected) {
                        // Doubling a binary float is exact, so only the subtraction rounds. The
                        // arithmetic has to stay in float, or the last digit could differ from the
                        // printed value.
                        value = 2.0f * value - 1.0f;
                    }
                }
                for (const std::string language : {"glsl", "glsl100", "hlsl", "wgsl", "metal", "json", "cpp17"}) {
                    const ProcessResult run = RunKit({"table", std::to_string(dimension), "500", "--seed",
                                                      std::to_string(seed), "--lang", language, "--range", range});
                    // The lines of the points: those that begin with blanks.
                    std::vector<float> read;
                    std::size_t start = 0;
                    while (start < run.out.size()) {
                        const std::size_t end = run.out.find('\n', start);
                        const std::string line = run.out.substr(start, end - start);
                        start = end + 1;
                        // The command comment, the declaration, the count constant and the JSON
                        // header begin in the first column, so their numbers, such as the count
                        // 500, are never taken for coordinates.
                        if (!line.starts_with("  ")) {
                            continue;
                        }
                        for (auto it = std::sregex_iterator(line.begin(), line.end(), number);
                             it != std::sregex_iterator(); ++it) {
                            const std::string text = it->str();
                            // Skip the digits of type names (vec2, float3) and indices (Taps[3]).
                            const std::size_t at = static_cast<std::size_t>(it->position());
                            // A number is an index only with a bracket directly on both sides. In
                            // Taps[3] the 3 is skipped, but in the JSON line "  [0.5, 0.25]" the
                            // 0.5 is followed by a comma and 0.25 comes after a blank, so both are
                            // kept.
                            const bool index = at > 0 && line[at - 1] == '[' && at + text.size() < line.size() &&
                                               line[at + text.size()] == ']';
                            // The 2 of vec2 follows a letter and is skipped. The cast is needed
                            // because isalpha is undefined for negative char values.
                            if (index || (at > 0 && std::isalpha(static_cast<unsigned char>(line[at - 1])))) {
                                continue;
                            }
                            float value = 0.0f;
                            // from_chars gives the nearest float whatever the locale, so a text
                            // with too few digits would come back as a neighbouring value and fail
                            // the comparison.
                            std::from_chars(text.data(), text.data() + text.size(), value);
                            read.push_back(value);
                        }
                    }
                    // Comparing whole vectors checks the count as well: a 3-D table must yield
                    // exactly 1500 numbers, so a skipped coordinate or a stray index also fails.
                    EXPECT_EQ(read, expected) << language << " " << range << " seed " << seed << " " << dimension;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvell::testing
