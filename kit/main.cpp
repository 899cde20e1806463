// quorvell-kit: tables for every shading language, the prefix quality of a
// point list, and the seed of a list. The command line is parsed by CLI11,
// which reports bad usage by throwing: its exceptions are caught here, and
// only here; the subcommands run after parsing, outside the try block.
#include <csignal>
#include <cstdint>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "kit/decimal_number.h"
#include "kit/kit_commands.h"
#include "kit/quoted_text.h"
#include "kit/text_output.h"
#include "quorvell/version.h"

namespace {

using quorvell::kit::TableLanguage;
using quorvell::kit::TableRange;

// The text of the options that say how to read a list.
struct ListLine {
    std::string range;
    std::string table;
};

// The words of --shape, in the order of ShapeKind.
std::vector<std::string> ShapeWords()
{
    std::vector<std::string> words;
    for (const quorvell::ShapeKind kind :
         {quorvell::ShapeKind::Cube, quorvell::ShapeKind::Box, quorvell::ShapeKind::Disc, quorvell::ShapeKind::Ball,
          quorvell::ShapeKind::Sphere, quorvell::ShapeKind::Hemisphere, quorvell::ShapeKind::CosineHemisphere,
          quorvell::ShapeKind::Periodic}) {
        words.emplace_back(quorvell::ShapeName(kind));
    }
    return words;
}

// --shape and --extent of a subcommand; the words are read into `choice`
// after parsing (ReadShapeChoice).
void DefineShape(CLI::App& command, std::string& shape, std::string& extent, const std::string& what)
{
    command.add_option("--shape", shape, what)->check(CLI::IsMember(ShapeWords()));
    command.add_option("--extent", extent, "Edge lengths of --shape box: 2x1 (2-D), 4x1x1 (3-D)");
}

void ReadShapeChoice(const CLI::App& command, const std::string& shape, const std::string& extent,
                     quorvell::kit::ShapeChoice& choice)
{
    if (command.count("--shape") > 0) {
        choice.kind = quorvell::ParseShapeName(shape);  // IsMember has checked the word
    }
    if (command.count("--extent") > 0) {
        choice.extent = extent;
    }
}

struct KitCommandLine {
    quorvell::kit::TableOptions table;
    quorvell::kit::ReportOptions report;
    quorvell::kit::SeedOptions seed;
    quorvell::kit::FormatOptions format;
    std::string dimension;
    std::string count;
    std::string seedValue;
    std::string frameValue;
    std::string name;
    std::string language = "text";
    std::string range = "unit";
    std::string progression = "classic";
    ListLine reportList;
    ListLine seedList;
    std::string shape;
    std::string extent;
    ListLine formatList;
    std::string coverage;
};

// Counts, seeds and dimensions are decimal, read one way everywhere (see
// ParseDecimal): CLI11 by itself would read "010" as octal and "0x10" as hex.
CLI::Validator DecimalIn(uint64_t low, uint64_t high)
{
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [low, high, range](const std::string& text) -> std::string {
            if (quorvell::kit::ParseDecimal(text, low, high)) {
                return {};
            }
            return quorvell::kit::QuotedText(text) + " is not a decimal number from " + range;
        },
        "DECIMAL " + range);
}

uint64_t DecimalValue(const std::string& text)
{
    // The option's validator has accepted the text.
    return quorvell::kit::ParseDecimal(text, 0, UINT64_MAX).value_or(0);
}

void DefineLanguage(CLI::App* subcommand, KitCommandLine& line)
{
    std::vector<std::string> keywords;
    for (const TableLanguage language : quorvell::kit::TABLE_LANGUAGES) {
        keywords.emplace_back(quorvell::kit::LanguageKeyword(language));
    }
    subcommand->add_option("--lang", line.language,
                           "Language of the table. text, csv, cpp: the command line's six-digit text; cpp17: a C++17 "
                           "header of inline constexpr arrays; glsl: GLSL 1.20 and later, GLSL ES 3.00 and later "
                           "(WebGL 2); glsl100: GLSL ES 1.00 (WebGL 1), an array filled by a function; hlsl, wgsl, "
                           "metal, json")
        ->check(CLI::IsMember(keywords))
        ->default_str("text");
}

// The language that --lang named (IsMember has checked the keyword).
TableLanguage ChosenLanguage(const std::string& keyword)
{
    for (const TableLanguage language : quorvell::kit::TABLE_LANGUAGES) {
        if (keyword == quorvell::kit::LanguageKeyword(language)) {
            return language;
        }
    }
    return TableLanguage::Text;
}

void DefineTable(CLI::App& app, KitCommandLine& line)
{
    CLI::App* table = app.add_subcommand("table", "Write a progressive Poisson-disc table in a language");
    table->add_option("dim", line.dimension, "Dimension: 1, 2 or 3")->required()->check(DecimalIn(1, 3));
    table->add_option("count", line.count, "Number of points")->required()->check(DecimalIn(1, INT32_MAX));
    CLI::Option* seed =
        table->add_option("--seed", line.seedValue,
                          "Seed (0 to 4294967295; bit 31 never matters). Without it (and without --frame) a random "
                          "one is used and stated: in the table's first line (json: its \"seed\"), or as "
                          "\"seed N\" on standard error for text and csv")
            ->check(DecimalIn(0, UINT32_MAX));
    table->add_option("--frame", line.frameValue,
                      "Frame number (0 to 2147483647): the seed FrameSeed(K), whose set is unrelated to those of "
                      "frames K - 1 and K + 1 (seeds close together begin alike); for a kernel per frame")
        ->check(DecimalIn(0, 0x7FFFFFFF))
        ->excludes(seed);
    DefineLanguage(table, line);
    table->add_option("--range", line.range, "unit: coordinates in [0, 1]; signed: in [-1, 1], as 2u - 1")
        ->check(CLI::IsMember({"unit", "signed"}))
        ->default_str("unit");
    DefineShape(*table, line.shape, line.extent,
                "Shape of the set: cube (the default), box (with --extent), disc, ball, sphere, hemisphere, "
                "cosine-hemisphere or periodic; points of the disc, ball, sphere and hemispheres lie in [-1, 1]");
    table->add_option("--progression", line.progression,
                      "classic: the command line's sets; maximal: each minimum distance filled before it "
                      "shrinks, for a higher rho at every prefix")
        ->check(CLI::IsMember({"classic", "maximal"}))
        ->default_str("classic");
    table->add_option("--name", line.name, "Array name of code languages (default PoissonDisc); "
                                            "the count constant follows it (Taps: TAPS_COUNT)");
}

void DefineListInput(CLI::App* subcommand, quorvell::kit::ListInput& input, ListLine& line)
{
    subcommand->add_option("file", input.input, "A point list in any form either program writes; - for standard input")
        ->default_str("-");
    subcommand->add_option("--range", line.range,
                           "Where the coordinates lie: unit [0, 1] or signed [-1, 1]; without it, as the list "
                           "declares (a table made with --range signed), else unit")
        ->check(CLI::IsMember({"unit", "signed"}));
    subcommand->add_option("--table", line.table, "In a file of several tables, the one of this name");
}

// The reading options after parsing.
void TakeListInput(CLI::App* subcommand, quorvell::kit::ListInput& input, const ListLine& line)
{
    if (subcommand->count("--range") > 0) {
        input.read.range = line.range == "signed" ? TableRange::Signed : TableRange::Unit;
    }
    if (subcommand->count("--table") > 0) {
        input.read.table = line.table;
    }
}

void DefineReport(CLI::App& app, KitCommandLine& line)
{
    CLI::App* report = app.add_subcommand("report", "Measure how evenly every prefix of a point list is spread");
    DefineListInput(report, line.report.list, line.reportList);
    report->add_option("--svg", line.report.svgPath, "Also draw the points and the quality as an SVG file");
    report
        ->add_option("--coverage", line.coverage,
                     "The rows whose coverage (largest empty circle) is measured: all, none, or those up to "
                     "n = N (default 65536 in 1-D and 2-D, 16384 in 3-D: measuring every row costs several times all "
                     "the rest); the others hold NaN")
        ->check(CLI::Validator(
            [](const std::string& text) -> std::string {
                if (text == "all" || text == "none" || quorvell::kit::ParseDecimal(text, 0, UINT64_MAX)) {
                    return {};
                }
                return quorvell::kit::QuotedText(text) + " is not all, none or a decimal count";
            },
            "all|none|N"));
    DefineShape(*report, line.shape, line.extent,
                "Shape the list belongs to, measured in its own distance and area or volume "
                "(default: the shape a table's comment names, else cube)");
}

void DefineFormat(CLI::App& app, KitCommandLine& line)
{
    CLI::App* format = app.add_subcommand("format", "Write a point list made elsewhere as a table in a language");
    DefineListInput(format, line.format.list, line.formatList);
    DefineLanguage(format, line);
    format->add_option("--name", line.name, "Array name of code languages (default PoissonDisc)");
}

void DefineSeed(CLI::App& app, KitCommandLine& line)
{
    CLI::App* seed = app.add_subcommand("seed", "Find the seed whose run begins with a point list");
    DefineListInput(seed, line.seed.list, line.seedList);
    DefineShape(*seed, line.shape, line.extent,
                "Shape of the list's set (default: the shape a table's comment names, else every shape its "
                "dimension and values allow)");
}

// "table, report, seed, format": every subcommand, in the order of the help.
std::string SubcommandNames(CLI::App& app)
{
    std::string names;
    for (const CLI::App* subcommand : app.get_subcommands([](CLI::App*) { return true; })) {
        names += names.empty() ? "" : ", ";
        names += subcommand->get_name();
    }
    return names;
}

// The first argument that is not an option names the subcommand: none of the
// program's own options takes a value. Empty when it is one of them.
std::string UnknownSubcommand(CLI::App& app, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.empty() || argument.front() != '-') {
            for (const CLI::App* subcommand : app.get_subcommands([](CLI::App*) { return true; })) {
                if (subcommand->check_name(argument)) {
                    return {};
                }
            }
            return argument;
        }
    }
    return {};
}

// What --help and --version print, written as every other output is: a
// failed write is reported and ends the run with status 1.
int WriteHelpText(const std::string& text)
{
    quorvell::kit::LineWriter writer = quorvell::kit::StandardOutputWriter();
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        quorvell::kit::AddLine(writer, rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return quorvell::kit::FinishLines(writer, "standard output");
}

}  // namespace

// Memory that cannot be had ends the run with one line and status 1, as a
// failed write does: whole lines written so far stay whole. Nothing here may
// allocate.
void ReportNoMemory()
{
    static constexpr char MESSAGE[] = "quorvell-kit: not enough memory\n";
    const ssize_t written = ::write(STDERR_FILENO, MESSAGE, sizeof MESSAGE - 1);
    static_cast<void>(written);
    ::_exit(quorvell::kit::STATUS_BAD_INPUT);
}

int main(int argc, char** argv)
{
    // A reader that closes the pipe early ends the output, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::set_new_handler(ReportNoMemory);
    // A file-size limit (ulimit -f) would kill the process mid-line; ignored,
    // the write fails with EFBIG, the file is cut back to its last whole line
    // and the failure reported.
    std::signal(SIGXFSZ, SIG_IGN);

    KitCommandLine line;
    CLI::App app("Companion of quorvell: tables for shading languages, prefix quality, seeds", "quorvell-kit");
    app.set_version_flag("--version", std::string("quorvell-kit ") + QUORVELL_VERSION_STRING);
    app.require_subcommand(1);
    app.footer("Exit status: 0 success; 1 bad input, a failed write or not enough memory; 2 bad usage.");
    DefineTable(app, line);
    DefineReport(app, line);
    DefineSeed(app, line);
    DefineFormat(app, line);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version are "errors" with status 0 and print to
        // standard output; real errors go to standard error with status 2.
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            std::ostringstream text;
            std::ostringstream unused;
            app.exit(error, text, unused);
            return WriteHelpText(text.str());
        }
        const std::string unknown = UnknownSubcommand(app, argc, argv);
        if (!unknown.empty() || app.get_subcommands().empty()) {
            quorvell::kit::ReportError((unknown.empty() ? std::string("a subcommand is required")
                                                        : "unknown subcommand " + quorvell::kit::QuotedText(unknown)) +
                                       "; the subcommands are " + SubcommandNames(app) +
                                       " (quorvell-kit --help)");
            return quorvell::kit::STATUS_BAD_USAGE;
        }
        app.exit(error);
        return quorvell::kit::STATUS_BAD_USAGE;
    }

    CLI::App* table = app.get_subcommand("table");
    if (table->parsed()) {
        line.table.dimension = static_cast<int>(DecimalValue(line.dimension));
        line.table.count = static_cast<int32_t>(DecimalValue(line.count));
        if (table->count("--seed") > 0) {
            line.table.seed = static_cast<uint32_t>(DecimalValue(line.seedValue));
        }
        if (table->count("--frame") > 0) {
            line.table.frame = static_cast<uint32_t>(DecimalValue(line.frameValue));
        }
        line.table.language = ChosenLanguage(line.language);
        line.table.range = line.range == "signed" ? TableRange::Signed : TableRange::Unit;
        // IsMember has checked the name.
        line.table.progression = quorvell::ParseProgressionName(line.progression).value_or(quorvell::Progression::Classic);
        if (table->count("--name") > 0) {
            line.table.name = line.name;
        }
        ReadShapeChoice(*table, line.shape, line.extent, line.table.shape);
        return quorvell::kit::RunTable(line.table);
    }
    CLI::App* report = app.get_subcommand("report");
    if (report->parsed()) {
        TakeListInput(report, line.report.list, line.reportList);
        ReadShapeChoice(*report, line.shape, line.extent, line.report.shape);
        if (report->count("--coverage") > 0) {
            line.report.coverageUpTo = line.coverage == "all"    ? SIZE_MAX
                                       : line.coverage == "none" ? 0
                                                                 : DecimalValue(line.coverage);
        }
        return quorvell::kit::RunReport(line.report);
    }
    CLI::App* format = app.get_subcommand("format");
    if (format->parsed()) {
        TakeListInput(format, line.format.list, line.formatList);
        line.format.language = ChosenLanguage(line.language);
        if (format->count("--name") > 0) {
            line.format.name = line.name;
        }
        return quorvell::kit::RunFormat(line.format);
    }
    TakeListInput(app.get_subcommand("seed"), line.seed.list, line.seedList);
    ReadShapeChoice(*app.get_subcommand("seed"), line.shape, line.extent, line.seed.shape);
    return quorvell::kit::RunSeed(line.seed);
}
