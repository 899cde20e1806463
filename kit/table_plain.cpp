// The languages of the command line `quorvell`, with its six-digit number
// text: `text` and `csv` are byte for byte `space-separated` and
// `comma-separated`, `cpp` is `cpp-code` after a comment line. A list read
// from elsewhere keeps the same line forms with the shortest text of each
// number, which alone reads back to it.
#include <string>

#include "kit/float_text.h"
#include "kit/table_languages.h"
#include "output/number_text.h"
#include "output/point_list_writer.h"

namespace quorvell::kit {
namespace {

std::string PointLine(OutputFormat format, const float* point, int dimension)
{
    switch (dimension) {
    case 1:
        return PointLineText(format, point[0]);
    case 2:
        return PointLineText(format, Point2{point[0], point[1]});
    default:
        return PointLineText(format, Point3{point[0], point[1], point[2]});
    }
}

// The line forms of PointLine with the shortest number text: "x y", "x,y",
// "\tVEC2(xf, yf),".
std::string ShortestPointLine(OutputFormat format, const float* point, int dimension)
{
    const bool code = format == OutputFormat::CppCode;
    std::string line = code ? (dimension == 1 ? "\t" : dimension == 2 ? "\tVEC2(" : "\tVEC3(") : "";
    for (int axis = 0; axis < dimension; ++axis) {
        if (axis > 0) {
            line += code ? "f, " : format == OutputFormat::CommaSeparated ? "," : " ";
        }
        line += code ? FloatLiteralText(point[axis]) : ShortestFloatText(point[axis]);
    }
    if (code) {
        line += dimension == 1 ? "f," : "f),";
    }
    return line;
}

}  // namespace

void WritePlainTable(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates)
{
    const OutputFormat format = request.language == TableLanguage::Text  ? OutputFormat::SpaceSeparated
                                : request.language == TableLanguage::Csv ? OutputFormat::CommaSeparated
                                                                         : OutputFormat::CppCode;
    const std::size_t dimension = static_cast<std::size_t>(request.dimension);
    if (format == OutputFormat::CppCode) {
        AddLine(writer, "// " + RegenerateCommand(request));
        std::string header(ArrayHeaderText(request.dimension));
        const std::size_t name = header.find(DEFAULT_TABLE_NAME);
        header.replace(name, std::string_view(DEFAULT_TABLE_NAME).size(), request.name);
        AddLine(writer, header);
    }
    for (std::size_t i = 0; i + dimension <= coordinates.size() && writer.channel.state == ChannelState::Open;
         i += dimension) {
        AddLine(writer, request.source ? ShortestPointLine(format, coordinates.data() + i, request.dimension)
                                       : PointLine(format, coordinates.data() + i, request.dimension));
    }
    if (format == OutputFormat::CppCode) {
        AddLine(writer, "};");
        AddLine(writer, "const int " + CountConstantName(request.name) + " = " + FormatCount(request.count) + ";");
    }
}

}  // namespace quorvell::kit
