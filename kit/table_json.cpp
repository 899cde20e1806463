#include <string>

#include "kit/float_text.h"
#include "kit/shape_choice.h"
#include "kit/table_languages.h"

namespace quorvell::kit {
namespace {

// `text` as a JSON string. The source is already escaped (kit/quoted_text.h):
// no control character is left, only quotes and backslashes to escape.
std::string JsonString(const std::string& text)
{
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
        }
        json += c;
    }
    return json + "\"";
}

}  // namespace

// {"dimension": 2, "seed": 7, "count": 64, "points": [
//   [0.46604815, 0.83651227],
//   ...
// ]}
// A shape other than the cube is named before "points" ("shape": "disc",
// a box with its "extent": [2, 1]), a table centred at 0 says so with
// "range": "signed", one of another progression than the classic one with
// "progression": "maximal"; 1-D points are plain numbers.
// A list read from elsewhere names its source in place of the seed:
// "source": "'kernel.txt'".
void WriteJsonTable(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates)
{
    std::string opening = "{\"dimension\": " + std::to_string(request.dimension) +
                          (request.source ? ", \"source\": " + JsonString(*request.source)
                                          : ", \"seed\": " + std::to_string(request.seed)) +
                          ", \"count\": " + std::to_string(request.count) + ", ";
    if (request.shape.kind != ShapeKind::Cube) {
        opening += "\"shape\": \"" + std::string(ShapeName(request.shape.kind)) + "\", ";
    }
    if (request.shape.kind == ShapeKind::Box) {
        opening += "\"extent\": [";
        for (int axis = 0; axis < request.dimension; ++axis) {
            opening += (axis > 0 ? ", " : "") + ShortestFloatText(request.shape.extent[axis]);
        }
        opening += "], ";
    }
    if (request.range == TableRange::Signed) {
        opening += "\"range\": \"signed\", ";
    }
    if (request.progression != Progression::Classic) {
        opening += std::string("\"progression\": \"") + ProgressionName(request.progression) + "\", ";
    }
    opening += "\"points\": [";
    AddLine(writer, opening);
    const std::size_t dimension = static_cast<std::size_t>(request.dimension);
    std::string line;
    for (std::size_t i = 0; i + dimension <= coordinates.size() && writer.channel.state == ChannelState::Open;
         i += dimension) {
        line = dimension > 1 ? "  [" : "  ";
        for (std::size_t axis = 0; axis < dimension; ++axis) {
            if (axis > 0) {
                line += ", ";
            }
            line += ShortestFloatText(coordinates[i + axis]);
        }
        if (dimension > 1) {
            line += "]";
        }
        if (i + dimension < coordinates.size()) {
            line += ",";
        }
        AddLine(writer, line);
    }
    AddLine(writer, "]}");
}

}  // namespace quorvell::kit
