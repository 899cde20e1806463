// quorvell-kit: tables for every shading language, the prefix quality of a
// point list, and the seed of a list. The command line is parsed by CLI11,
// which reports bad usage by throwing: its exceptions are caught here, and
// only here; the subcommands run after parsing, outside the try block.
#include <csignal>
#include <cstdint>
#include <map>
#include <string>

#include <CLI/CLI.hpp>

#include "kit/kit_commands.h"
#include "quorvell/version.h"

namespace {

using quorvell::kit::TableLanguage;
using quorvell::kit::TableRange;

struct KitCommandLine {
    quorvell::kit::TableOptions table;
    quorvell::kit::ReportOptions report;
    quorvell::kit::SeedOptions seed;
    uint32_t seedValue = 0;
    std::string name;
    std::string language = "text";
    std::string range = "unit";
};

void DefineTable(CLI::App& app, KitCommandLine& line)
{
    CLI::App* table = app.add_subcommand("table", "Write a progressive Poisson-disc table in a language");
    table->add_option("dim", line.table.dimension, "Dimension: 1, 2 or 3")->required()->check(CLI::Range(1, 3));
    table->add_option("count", line.table.count, "Number of points")
        ->required()
        ->check(CLI::Range(int32_t{1}, INT32_MAX));
    table->add_option("--seed", line.seedValue,
                      "Seed (0 to 4294967295; bit 31 never matters); without it, a random one, stated in the output");
    table->add_option("--lang", line.language, "Language of the table")
        ->check(CLI::IsMember({"text", "csv", "cpp", "glsl", "hlsl", "wgsl", "metal", "json"}))
        ->default_str("text");
    table->add_option("--range", line.range, "unit: coordinates in [0, 1]; signed: in [-1, 1], as 2u - 1")
        ->check(CLI::IsMember({"unit", "signed"}))
        ->default_str("unit");
    table->add_option("--name", line.name, "Array name of code languages (default PoissonDisc); "
                                            "the count constant follows it (Taps: TAPS_COUNT)");
}

void DefineReport(CLI::App& app, KitCommandLine& line)
{
    CLI::App* report = app.add_subcommand("report", "Measure how evenly every prefix of a point list is spread");
    report->add_option("file", line.report.input, "A point list in any form either program writes; - for standard input")
        ->default_str("-");
    report->add_option("--svg", line.report.svgPath, "Also draw the points and the quality as an SVG file");
}

void DefineSeed(CLI::App& app, KitCommandLine& line)
{
    CLI::App* seed = app.add_subcommand("seed", "Find the seed whose run begins with a point list");
    seed->add_option("file", line.seed.input, "A point list in any form either program writes; - for standard input")
        ->default_str("-");
}

}  // namespace

int main(int argc, char** argv)
{
    // A reader that closes the pipe early ends the output, not the process.
    std::signal(SIGPIPE, SIG_IGN);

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
        if (table->count("--seed") > 0) {
            line.table.seed = line.seedValue;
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
    if (app.get_subcommand("report")->parsed()) {
        return quorvell::kit::RunReport(line.report);
    }
    return quorvell::kit::RunSeed(line.seed);
}
