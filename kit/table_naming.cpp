#include <array>
#include <cctype>
#include <string_view>

#include "kit/table_languages.h"

namespace quorvell::kit {
namespace {

// Words that the languages keep for themselves and that a table name might
// plausibly be: types, qualifiers and statements of C++, GLSL, HLSL, WGSL and
// Metal.
constexpr std::array<std::string_view, 48> KEYWORDS = {
    "array",  "bool",    "break",  "case",   "const",    "constant", "continue", "default",
    "device", "do",      "double", "else",   "enum",     "f16",      "f32",      "false",
    "float",  "float2",  "float3", "float4", "fn",       "for",      "half",     "i32",
    "if",     "in",      "inout",  "int",    "let",      "out",      "return",   "sampler",
    "static", "struct",  "switch", "texture", "true",    "u32",      "uint",     "uniform",
    "var",    "vec2",    "vec2f",  "vec3",   "vec3f",    "vec4",     "void",     "while",
};

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}

const char* LanguageKeyword(TableLanguage language)
{
    switch (language) {
    case TableLanguage::Text:
        return "text";
    case TableLanguage::Csv:
        return "csv";
    case TableLanguage::Cpp:
        return "cpp";
    case TableLanguage::Glsl:
        return "glsl";
    case TableLanguage::Hlsl:
        return "hlsl";
    case TableLanguage::Wgsl:
        return "wgsl";
    case TableLanguage::Metal:
        return "metal";
    case TableLanguage::Json:
        return "json";
    }
    return "text";
}

}  // namespace

std::string IdentifierProblem(const std::string& name)
{
    if (name.empty() || !IsLetter(name.front())) {
        return "must begin with a letter";
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!IsLetter(c) && !IsDigit(c) && c != '_') {
            return "may hold only letters, digits and underscores";
        }
        if (c == '_' && i > 0 && name[i - 1] == '_') {
            return "may not hold two underscores in a row";
        }
    }
    if (name.starts_with("gl_")) {
        return "may not begin with gl_";
    }
    for (const std::string_view keyword : KEYWORDS) {
        if (name == keyword) {
            return "is a keyword of a shading language";
        }
    }
    return {};
}

std::string CountConstantName(const std::string& name)
{
    std::string constant;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool wordStart =
            i > 0 && IsUpper(c) &&
            (IsLower(name[i - 1]) || IsDigit(name[i - 1]) ||
             (IsUpper(name[i - 1]) && i + 1 < name.size() && IsLower(name[i + 1])));
        if (wordStart && constant.back() != '_') {
            constant += '_';
        }
        constant += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (constant.back() != '_') {
        constant += '_';
    }
    return constant + "COUNT";
}

std::string RegenerateCommand(const TableRequest& request)
{
    std::string command = "quorvell-kit table " + std::to_string(request.dimension) + " " +
                          std::to_string(request.count) + " --seed " + std::to_string(request.seed) + " --lang " +
                          LanguageKeyword(request.language);
    if (request.range == TableRange::Signed) {
        command += " --range signed";
    }
    if (request.nameGiven) {
        command += " --name " + request.name;
    }
    return command;
}

}  // namespace quorvell::kit
