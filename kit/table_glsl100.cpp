// `--lang glsl100`: a table for GLSL ES 1.00 (WebGL 1), which has neither
// array constructors nor constant arrays. The table is a global array that a
// function fills, one element at a time; the shader calls it once before
// reading the table:
//
//   // quorvell-kit table 2 16 --seed 7 --lang glsl100 --name Taps
//   // GLSL ES 1.00: call FillTaps() before reading Taps.
//   const int TAPS_COUNT = 16;
//   vec2 Taps[16];
//   void FillTaps()
//   {
//       Taps[0] = vec2(0.0018311106, 0.53168124);
//       ...
//   }
//
// The array takes the shader's default float precision: a fragment shader
// states one (precision highp float;) before the table, as it must before any
// float. Loops over the table compare their index with the count constant, a
// constant expression, as GLSL ES 1.00 requires.
#include <string>

#include "kit/table_languages.h"

namespace quorvell::kit {

void WriteGlsl100Table(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates)
{
    const std::string type = request.dimension == 1 ? "float" : request.dimension == 2 ? "vec2" : "vec3";
    const std::string count = std::to_string(request.count);
    const std::string fill = FillFunctionName(request.name);
    AddLine(writer, "// " + RegenerateCommand(request));
    AddLine(writer, "// GLSL ES 1.00: call " + fill + "() before reading " + request.name + ".");
    AddLine(writer, "const int " + CountConstantName(request.name) + " = " + count + ";");
    AddLine(writer, type + " " + request.name + "[" + count + "];");
    AddLine(writer, "void " + fill + "()");
    AddLine(writer, "{");
    const std::size_t dimension = static_cast<std::size_t>(request.dimension);
    for (std::size_t i = 0; i + dimension <= coordinates.size() && writer.channel.state == ChannelState::Open;
         i += dimension) {
        AddLine(writer, "    " + request.name + "[" + std::to_string(i / dimension) +
                            "] = " + ElementText(coordinates.data() + i, request.dimension, type, "") + ";");
    }
    AddLine(writer, "}");
}

}  // namespace quorvell::kit
