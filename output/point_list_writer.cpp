#include "output/point_list_writer.h"

#include <initializer_list>

#include "output/number_text.h"

namespace quorvell {
namespace {

bool IsKnownFormat(OutputFormat format)
{
    return format == OutputFormat::SpaceSeparated || format == OutputFormat::CommaSeparated ||
           format == OutputFormat::CppCode;
}

// Joins the coordinates in one of the three line forms:
//   SpaceSeparated  X Y Z
//   CommaSeparated  X,Y,Z
//   CppCode         \tVEC3(Xf, Yf, Zf),   (1-D: \tXf,)
std::string JoinCoordinates(OutputFormat format, std::initializer_list<float> coordinates)
{
    std::string line;
    if (format == OutputFormat::CppCode) {
        const bool single = coordinates.size() == 1;
        line += single ? "\t" : (coordinates.size() == 2 ? "\tVEC2(" : "\tVEC3(");
        bool first = true;
        for (const float coordinate : coordinates) {
            if (!first) {
                line += ", ";
            }
            line += CppFloatLiteral(coordinate);
            first = false;
        }
        line += single ? "," : "),";
        return line;
    }
    const char separator = format == OutputFormat::CommaSeparated ? ',' : ' ';
    bool first = true;
    for (const float coordinate : coordinates) {
        if (!first) {
            line += separator;
        }
        line += FormatCoordinate(coordinate);
        first = false;
    }
    return line;
}

template <typename Sample>
void WriteLineOf(OutputChannel& channel, OutputFormat format, const Sample& sample)
{
    if (IsKnownFormat(format)) {
        WriteLine(channel, PointLineText(format, sample));
    }
}

}  // namespace

std::string CppFloatLiteral(float value)
{
    std::string text = FormatCoordinate(value);
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    text += 'f';
    return text;
}

std::string PointLineText(OutputFormat format, float sample)
{
    return IsKnownFormat(format) ? JoinCoordinates(format, {sample}) : std::string();
}

std::string PointLineText(OutputFormat format, const Point2& sample)
{
    return IsKnownFormat(format) ? JoinCoordinates(format, {sample.x, sample.y}) : std::string();
}

std::string PointLineText(OutputFormat format, const Point3& sample)
{
    return IsKnownFormat(format) ? JoinCoordinates(format, {sample.x, sample.y, sample.z}) : std::string();
}

std::string_view ArrayHeaderText(int32_t dimension)
{
    switch (dimension) {
    case 1:
        return "float PoissonDisc[] = {";
    case 2:
        return "VEC2 PoissonDisc[] = {";
    case 3:
        return "VEC3 PoissonDisc[] = {";
    default:
        return {};
    }
}

void WriteArrayHeader(OutputChannel& channel, int32_t dimension)
{
    const std::string_view header = ArrayHeaderText(dimension);
    if (!header.empty()) {
        WriteLine(channel, header);
    }
}

void WritePointLine(OutputChannel& channel, OutputFormat format, float sample)
{
    WriteLineOf(channel, format, sample);
}

void WritePointLine(OutputChannel& channel, OutputFormat format, const Point2& sample)
{
    WriteLineOf(channel, format, sample);
}

void WritePointLine(OutputChannel& channel, OutputFormat format, const Point3& sample)
{
    WriteLineOf(channel, format, sample);
}

void WriteArrayFooter(OutputChannel& channel, int32_t count)
{
    WriteLine(channel, "};");
    WriteLine(channel, "const int POISSON_DISC_COUNT = " + FormatCount(count) + ";");
}

}  // namespace quorvell
