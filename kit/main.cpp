// quorvell-kit: tables for every shading language, the prefix quality of a
// point list, and the seed of a list. The command line is parsed by CLI11,
// which reports bad usage by throwing: its exceptions are caught here, and
// only here; the subcommands run after parsing, outside the try block.
#include <csignal>
#include <cstdint>
#include <map>
#include <new>
#include <string>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "kit/decimal_number.h"
#include "kit/kit_commands.h"
#include "kit/quoted_text.h"
#include "quorvell/version.h"

namespace {

using quorvell::kit::TableLanguage;
using quorvell::kit::TableRange;

// The text of the options that say how to read a list.
struct ListLine {
    std::string range;
    std::string table;
};

struct KitCommandLine {
    quorvell::kit::TableOptions table;
    quorvell::kit::ReportOptions report;
    quorvell::kit::SeedOptions seed;
    std::string dimension;
    std::string count;
    std::string seedValue;
    std::string name;
    std::string language = "text";
    std::string range = "unit";
    ListLine reportList;
    ListLine seedList;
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

void DefineTable(CLI::App& app, KitCommandLine& line)
{
    CLI::App* table = app.add_subcommand("table", "Write a progressive Poisson-disc table in a language");
    table->add_option("dim", line.dimension, "Dimension: 1, 2 or 3")->required()->check(DecimalIn(1, 3));
    table->add_option("count", line.count, "Number of points")->required()->check(DecimalIn(1, INT32_MAX));
    table->add_option("--seed", line.seedValue,
                      "Seed (0 to 4294967295; bit 31 never matters); without it, a random one, stated in the output")
        ->check(DecimalIn(0, UINT32_MAX));
    table->add_option("--lang", line.language, "Language of the table")
        ->check(CLI::IsMember({"text", "csv", "cpp", "glsl", "hlsl", "wgsl", "metal", "json"}))
        ->default_str("text");
    table->add_option("--range", line.range, "unit: coordinates in [0, 1]; signed: in [-1, 1], as 2u - 1")
        ->check(CLI::IsMember({"unit", "signed"}))
        ->default_str("unit");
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
}

void DefineSeed(CLI::App& app, KitCommandLine& line)
{
    CLI::App* seed = app.add_subcommand("seed", "Find the seed whose run begins with a point list");
    DefineListInput(seed, line.seed.list, line.seedList);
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

    KitCommandLine line;
    CLI::App app("Companion of quorvell: tables for shading languages, prefix quality, seeds", "quorvell-kit");
    app.set_version_flag("--version", std::string("quorvell-kit ") + QUORVELL_VERSION_STRING);
    app.require_subcommand(1);
    DefineTable(app, line);
    DefineReport(app, line);
    DefineSeed(app, line);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version are "errors" with status 0 and print to
        // standard output; real errors go to standard error with status 2.
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return app.exit(error);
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
        const std::map<std::string, TableLanguage> languages = {
            {"text", TableLanguage::Text}, {"csv", TableLanguage::Csv},     {"cpp", TableLanguage::Cpp},
            {"glsl", TableLanguage::Glsl}, {"hlsl", TableLanguage::Hlsl},   {"wgsl", TableLanguage::Wgsl},
            {"metal", TableLanguage::Metal}, {"json", TableLanguage::Json},
        };
        // IsMember has checked the keyword.
        line.table.language = languages.find(line.language)->second;
        line.table.range = line.range == "signed" ? TableRange::Signed : TableRange::Unit;
        if (table->count("--name") > 0) {
            line.table.name = line.name;
        }
        return quorvell::kit::RunTable(line.table);
    }
    CLI::App* report = app.get_subcommand("report");
    if (report->parsed()) {
        TakeListInput(report, line.report.list, line.reportList);
        return quorvell::kit::RunReport(line.report);
    }
    TakeListInput(app.get_subcommand("seed"), line.seed.list, line.seedList);
    return quorvell::kit::RunSeed(line.seed);
}
