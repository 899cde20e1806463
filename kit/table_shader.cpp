// Tables for the shading languages GLSL, HLSL, WGSL and Metal: one point per
// line, each number the shortest text that reads back to the same float.
#include <string>

#include "kit/float_text.h"
#include "kit/table_languages.h"

namespace quorvell::kit {
namespace {

struct ShaderSyntax {
    const char* scalar;     // the 1-D element type
    const char* vector2;    // 2-D and 3-D element types
    const char* vector3;
    const char* suffix;     // after each number
    // The lines around the elements; @type, @name, @n and @count are filled in.
    const char* opening;
    const char* closing;
    const char* countLine;
};

// GLSL: an array constructor, which GLSL 1.20 and later and GLSL ES 3.00 and
// later read (GLSL ES 1.00 has none: see table_glsl100.cpp).
constexpr ShaderSyntax GLSL = {"float", "vec2", "vec3", "", "const @type @name[@n] = @type[@n](", ");",
                               "const int @count = @n;"};
constexpr ShaderSyntax HLSL = {"float", "float2", "float3", "", "static const @type @name[@n] = {", "};",
                               "static const int @count = @n;"};
// WGSL: a module-scope constant of a fixed-size array. The count is an
// abstract integer, which becomes an i32 or a u32 wherever it is used, so that
// loops of either index type compare with it.
constexpr ShaderSyntax WGSL = {"f32", "vec2f", "vec3f", "", "const @name = array<@type, @n>(", ");",
                               "const @count = @n;"};
// Metal: the suffix f keeps every number a float, as in C++.
constexpr ShaderSyntax METAL = {"float", "float2", "float3", "f", "constant @type @name[@n] = {", "};",
                                "constant int @count = @n;"};

const ShaderSyntax& SyntaxOf(TableLanguage language)
{
    switch (language) {
    case TableLanguage::Hlsl:
        return HLSL;
    case TableLanguage::Wgsl:
        return WGSL;
    case TableLanguage::Metal:
        return METAL;
    default:
        return GLSL;
    }
}

// The pattern with each @key replaced by its value, in one pass (a value is
// never read again for keys).
std::string Fill(std::string_view pattern, const std::string& type, const std::string& name,
                 const std::string& count, const std::string& countName)
{
    std::string text;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern[i] != '@') {
            text += pattern[i++];
            continue;
        }
        std::size_t end = i + 1;
        while (end < pattern.size() && pattern[end] >= 'a' && pattern[end] <= 'z') {
            ++end;
        }
        const std::string_view key = pattern.substr(i + 1, end - i - 1);
        text += key == "type" ? type : key == "name" ? name : key == "n" ? count : countName;
        i = end;
    }
    return text;
}

}  // namespace

std::string ElementText(const float* point, int dimension, const std::string& type, const char* suffix)
{
    std::string text;
    if (dimension > 1) {
        text += type.empty() ? "{" : type + "(";
    }
    for (int axis = 0; axis < dimension; ++axis) {
        if (axis > 0) {
            text += ", ";
        }
        text += FloatLiteralText(point[axis]);
        text += suffix;
    }
    if (dimension > 1) {
        text += type.empty() ? "}" : ")";
    }
    return text;
}

void WriteShaderTable(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates)
{
    const ShaderSyntax& syntax = SyntaxOf(request.language);
    const std::string type = request.dimension == 1   ? syntax.scalar
                             : request.dimension == 2 ? syntax.vector2
                                                      : syntax.vector3;
    const std::string count = std::to_string(request.count);
    const std::string countName = CountConstantName(request.name);
    auto fill = [&](const char* pattern) { return Fill(pattern, type, request.name, count, countName); };

    AddLine(writer, "// " + RegenerateCommand(request));
    AddLine(writer, fill(syntax.opening));
    const std::size_t dimension = static_cast<std::size_t>(request.dimension);
    std::string line;
    for (std::size_t i = 0; i + dimension <= coordinates.size() && writer.channel.state == ChannelState::Open;
         i += dimension) {
        line = "    " + ElementText(coordinates.data() + i, request.dimension, type, syntax.suffix);
        if (i + dimension < coordinates.size()) {
            line += ",";
        }
        AddLine(writer, line);
    }
    AddLine(writer, fill(syntax.closing));
    AddLine(writer, fill(syntax.countLine));
}

}  // namespace quorvell::kit
