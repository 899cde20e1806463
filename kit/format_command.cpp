// `format`: a point list made elsewhere (another generator, a list filtered
// by hand) written as a table, through the same writers as `table`.
#include <cstdint>
#include <string>
#include <vector>

#include "kit/kit_commands.h"
#include "kit/point_reader.h"
#include "kit/quoted_text.h"
#include "kit/text_output.h"

namespace quorvell::kit {
namespace {

// Longer file names are cut in the comment; the table is the same.
constexpr std::size_t SOURCE_SHOWN = 256;

std::string SourceText(const std::string& input)
{
    return input == "-" ? "standard input" : QuotedText(input, SOURCE_SHOWN);
}

}  // namespace

int RunFormat(const FormatOptions& options)
{
    if (options.name) {
        const std::string problem = NameOptionProblem(*options.name, options.language);
        if (!problem.empty()) {
            ReportError(problem);
            return STATUS_BAD_USAGE;
        }
    }
    const ReadResult read = ReadPointListFile(options.list.input, options.list.read);
    if (!read.error.empty()) {
        ReportError(read.error);
        return STATUS_BAD_INPUT;
    }
    const std::size_t count = PointCount(read.list);
    if (count == 0 || count > static_cast<std::size_t>(INT32_MAX)) {
        ReportError(SourceText(options.list.input) + (count == 0 ? ": no points" : ": more than 2147483647 points"));
        return STATUS_BAD_INPUT;
    }

    TableRequest request;
    request.dimension = read.list.dimension;
    request.count = static_cast<int32_t>(count);
    request.language = options.language;
    request.range = read.list.range;
    request.source = SourceText(options.list.input);
    if (options.name) {
        request.name = *options.name;
        request.nameGiven = true;
    }
    // Each number as the float that its text reads as: the nearest float to
    // the double read, which is the nearest to the text unless the text lies
    // within a double's rounding of halfway between two floats.
    std::vector<float> coordinates(read.list.coordinates.size());
    for (std::size_t i = 0; i < coordinates.size(); ++i) {
        coordinates[i] = static_cast<float>(read.list.coordinates[i]);
    }

    LineWriter writer = StandardOutputWriter();
    WriteTable(writer, request, coordinates);
    return FinishLines(writer, "standard output");
}

}  // namespace quorvell::kit
