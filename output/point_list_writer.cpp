/*
 * Turns samples of one, two or three coordinates into lines of text, either plain columns or C++
 * array code, and writes them to an OutputChannel or returns them as strings. Both routes go
 * through JoinSample and JoinCoordinates, so a returned line and a written one have the same
 * characters. No state is kept between calls: for a complete C++ definition the caller writes the
 * header, then the point lines as CppCode, then the footer.
 */
#include "output/point_list_writer.h"

#include <initializer_list>

#include "output/number_text.h"

namespace quorvell {
namespace {

// JoinCoordinates would join the coordinates of an unknown format with spaces, so LineTextOf and
// WriteLineOf ask here first and produce nothing for one.
bool IsKnownFormat(OutputFormat format)
{
    return format == OutputFormat::SpaceSeparated || format == OutputFormat::CommaSeparated ||
           format == OutputFormat::CppCode;
}

void AppendCppFloatLiteral(LineText& line, float value)
{
    // Only the text added from here on is searched, because the line may already hold other
    // coordinates. With "VEC2(0.5f, " in the line and a value of 1, a search of the whole line
    // would find the earlier point and leave "1f", which is not valid C++.
    const std::size_t start = line.size;
    AppendCoordinate(line, value);
    if (line.View().substr(start).find_first_of(".e") == std::string_view::npos) {
        Append(line, ".0");
    }
    Append(line, 'f');
}

// Joins the coordinates in one of the three line forms:
//   SpaceSeparated  X Y Z
//   CommaSeparated  X,Y,Z
//   CppCode         \tVEC3(Xf, Yf, Zf),   (1-D: \tXf,)
void JoinCoordinates(LineText& line, OutputFormat format, std::initializer_list<float> coordinates)
{
    if (format == OutputFormat::CppCode) {
        const bool single = coordinates.size() == 1;
        // A single coordinate is a plain float element without a constructor call: 0.5 gives
        // "0.5f," after the tab, while (0.5, 1) gives "VEC2(0.5f, 1.0f),".
        Append(line, single ? "\t" : (coordinates.size() == 2 ? "\tVEC2(" : "\tVEC3("));
        bool first = true;
        for (const float coordinate : coordinates) {
            if (!first) {
                Append(line, ", ");
            }
            AppendCppFloatLiteral(line, coordinate);
            first = false;
        }
        // The last point gets its comma too, which C++ allows before the closing brace, so a
        // writer need not know which point is last.
        Append(line, single ? "," : "),");
        return;
    }
    const char separator = format == OutputFormat::CommaSeparated ? ',' : ' ';
    bool first = true;
    for (const float coordinate : coordinates) {
        if (!first) {
            Append(line, separator);
        }
        AppendCoordinate(line, coordinate);
        first = false;
    }
}

// The three overloads unpack a sample by its type, which lets the two templates below serve each
// dimension with one body.
void JoinSample(LineText& line, OutputFormat format, float sample)
{
    JoinCoordinates(line, format, {sample});
}

void JoinSample(LineText& line, OutputFormat format, const Point2& sample)
{
    JoinCoordinates(line, format, {sample.x, sample.y});
}

void JoinSample(LineText& line, OutputFormat format, const Point3& sample)
{
    JoinCoordinates(line, format, {sample.x, sample.y, sample.z});
}

template <typename Sample>
std::string LineTextOf(OutputFormat format, const Sample& sample)
{
    if (!IsKnownFormat(format)) {
        return std::string();
    }
    LineText line;
    JoinSample(line, format, sample);
    return std::string(line.View());
}

template <typename Sample>
void WriteLineOf(OutputChannel& channel, OutputFormat format, const Sample& sample)
{
    if (IsKnownFormat(format)) {
        LineText line;
        JoinSample(line, format, sample);
        WriteLine(channel, line.View());
    }
}

}  // namespace

std::string CppFloatLiteral(float value)
{
    LineText line;
    AppendCppFloatLiteral(line, value);
    return std::string(line.View());
}

std::string PointLineText(OutputFormat format, float sample)
{
    return LineTextOf(format, sample);
}

std::string PointLineText(OutputFormat format, const Point2& sample)
{
    return LineTextOf(format, sample);
}

std::string PointLineText(OutputFormat format, const Point3& sample)
{
    return LineTextOf(format, sample);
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

// The count is printed as given and not compared with the lines written. If the first line fails,
// the channel is no longer open and the second is dropped.
void WriteArrayFooter(OutputChannel& channel, int32_t count)
{
    WriteLine(channel, "};");
    LineText line;
    Append(line, "const int POISSON_DISC_COUNT = ");
    AppendInteger(line, count);
    Append(line, ';');
    WriteLine(channel, line.View());
}

}  // namespace quorvell
