// `--lang cpp17`: a C++ header that any number of files may include, with the
// numbers of the shader tables (the shortest text that reads back to each
// float), so that a CPU reference holds the GPU's table bit for bit:
//
//   // quorvell-kit table 2 16 --seed 7 --lang cpp17 --name Taps
//   #pragma once
//
//   inline constexpr float Taps[16][2] = {
//       {0.0018311106f, 0.53168124f},
//       ...
//   };
//   inline constexpr int TAPS_COUNT = 16;
//
// Inline variables (C++17) have one definition in the whole program, so the
// header links from every translation unit that includes it; plain float
// arrays need no type of the including program.
#include <string>

#include "kit/table_languages.h"

namespace quorvell::kit {

void WriteCppHeaderTable(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates)
{
    const std::string count = std::to_string(request.count);
    AddLine(writer, "// " + RegenerateCommand(request));
    AddLine(writer, "#pragma once");
    AddLine(writer, "");
    std::string opening = "inline constexpr float " + request.name + "[" + count + "]";
    if (request.dimension > 1) {
        opening += '[';
        opening += std::to_string(request.dimension);
        opening += ']';
    }
    opening += " = {";
    AddLine(writer, opening);
    const std::size_t dimension = static_cast<std::size_t>(request.dimension);
    for (std::size_t i = 0; i + dimension <= coordinates.size() && writer.channel.state == ChannelState::Open;
         i += dimension) {
        AddLine(writer, "    " + ElementText(coordinates.data() + i, request.dimension, "", "f") + ",");
    }
    AddLine(writer, "};");
    AddLine(writer, "inline constexpr int " + CountConstantName(request.name) + " = " + count + ";");
}

}  // namespace quorvell::kit
