/*
 * Decides whether a table's name can be used in the chosen language, derives the other names that
 * go with it, and rebuilds the command line that describes a table. IdentifierProblem tests the
 * spelling first, then holds the name and the names made from it against the language's word
 * lists. It returns an empty string for a usable name and otherwise a phrase that opens with a
 * verb, so that a caller can put the name in front. Nothing here keeps state between calls.
 */
#include <cctype>
#include <span>
#include <string_view>
#include <vector>

#include "kit/shape_choice.h"
#include "kit/table_languages.h"

namespace quorvell::kit {
namespace {

// The words each language keeps for itself: its keywords, reserved words and
// built-in type names, as each language defines them (kit/reserved_names/).
constexpr std::string_view GLSL_WORDS[] = {
#include "kit/reserved_names/glsl.inc"
};
constexpr std::string_view HLSL_WORDS[] = {
#include "kit/reserved_names/hlsl.inc"
};
constexpr std::string_view CPP_WORDS[] = {
#include "kit/reserved_names/cpp.inc"
};
constexpr std::string_view WGSL_WORDS[] = {
#include "kit/reserved_names/wgsl.inc"
};
constexpr std::string_view METAL_WORDS[] = {
#include "kit/reserved_names/metal.inc"
};

// GLSL and HLSL compilers refuse longer names; no table needs one.
constexpr std::size_t LONGEST_NAME = 1024;

struct WordList {
    const char* language;  // as the message names it
    std::span<const std::string_view> words;
};

// Metal is C++ with words of its own: both lists apply.
std::vector<WordList> WordListsOf(TableLanguage language)
{
    switch (language) {
    case TableLanguage::Cpp:
    case TableLanguage::Cpp17:
        return {{"C++", CPP_WORDS}};
    case TableLanguage::Glsl:
    case TableLanguage::Glsl100:
        return {{"GLSL", GLSL_WORDS}};
    case TableLanguage::Hlsl:
        return {{"HLSL", HLSL_WORDS}};
    case TableLanguage::Wgsl:
        return {{"WGSL", WGSL_WORDS}};
    case TableLanguage::Metal:
        // WordProblem stops at the first match, so a word found in both lists is reported as
        // Metal's.
        return {{"Metal", METAL_WORDS}, {"C++ (Metal is built on C++)", CPP_WORDS}};
    // Text, CSV and JSON land here and have no words to check. A new language with named arrays
    // needs its own case, or its reserved words would pass.
    default:
        return {};
    }
}

// Plain ASCII ranges: the locale has no say, and a byte of a multi-byte UTF-8 character is not a
// letter.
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

// Why one name (the table's, or one made from it) cannot be used.
std::string WordProblem(std::string_view word, TableLanguage language)
{
    if (word.size() > LONGEST_NAME) {
        return "is longer than " + std::to_string(LONGEST_NAME) + " characters";
    }
    for (const WordList& list : WordListsOf(language)) {
        for (const std::string_view reserved : list.words) {
            if (word == reserved) {
                return std::string("is a reserved word or built-in type name of ") + list.language;
            }
        }
    }
    return {};
}

}  // namespace

const char* LanguageKeyword(TableLanguage language)
{
    switch (language) {
    case TableLanguage::Text:
        return "text";
    case TableLanguage::Csv:
        return "csv";
    case TableLanguage::Cpp:
        return "cpp";
    case TableLanguage::Cpp17:
        return "cpp17";
    case TableLanguage::Glsl:
        return "glsl";
    case TableLanguage::Glsl100:
        return "glsl100";
    case TableLanguage::Hlsl:
        return "hlsl";
    case TableLanguage::Wgsl:
        return "wgsl";
    case TableLanguage::Metal:
        return "metal";
    case TableLanguage::Json:
        return "json";
    }
    // Reached by a value that has no case above; leaving out a default lets the compiler warn
    // about a missing one.
    return "text";
}

bool HasArrayName(TableLanguage language)
{
    return language != TableLanguage::Text && language != TableLanguage::Csv && language != TableLanguage::Json;
}

std::string IdentifierProblem(const std::string& name, TableLanguage language)
{
    // Testing for empty first keeps front() off an empty string. CountConstantName needs this too,
    // since it reads the last character of what it has built.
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
    if (name.starts_with("gl_") || name.starts_with("GL_")) {
        return "may not begin with gl_ or GL_ (GLSL keeps them)";
    }
    if (name == "main") {
        return "is the name of a shader's or a program's entry point";
    }
    std::string problem = WordProblem(name, language);
    if (!problem.empty()) {
        return problem;
    }
    // The made names must be usable as well, and they are longer: 1020 lower-case letters pass on
    // their own, but _COUNT brings them to 1026, over the 1024 allowed.
    const std::string countName = CountConstantName(name);
    problem = WordProblem(countName, language);
    if (!problem.empty()) {
        return "gives the count constant " + countName + ", which " + problem;
    }
    // GLSL ES 1.00 has no array constructor, so a function name made from the table's name has to
    // pass there too.
    if (language == TableLanguage::Glsl100) {
        const std::string fill = FillFunctionName(name);
        problem = WordProblem(fill, language);
        if (!problem.empty()) {
            return "gives the function " + fill + ", which " + problem;
        }
    }
    return {};
}

std::string FillFunctionName(const std::string& name)
{
    return "Fill" + name;
}

// Joins the words of the name with underscores, in capitals. A capital opens a new word after a
// lower-case letter or a digit, or between a capital and a lower-case letter: blueNoise gives
// BLUE_NOISE_COUNT, and RGBTable gives RGB_TABLE_COUNT. The name must not be empty.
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
        // toupper is undefined for a negative char, hence the cast.
        constant += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // A name that already ends in an underscore gets no second one: points_ gives POINTS_COUNT.
    if (constant.back() != '_') {
        constant += '_';
    }
    return constant + "COUNT";
}

std::string RegenerateCommand(const TableRequest& request)
{
    // For a list read from elsewhere the count is no argument, so it follows a colon as a remark:
    // ": 1 point" or ": 12 points".
    if (request.source) {
        std::string command = "quorvell-kit format " + *request.source + " --lang " + LanguageKeyword(request.language);
        if (request.range == TableRange::Signed) {
            command += " --range signed";
        }
        if (request.nameGiven) {
            command += " --name " + request.name;
        }
        return command + ": " + std::to_string(request.count) + (request.count == 1 ? " point" : " points");
    }
    // ShapeArguments is joined straight to the count, so any text it returns must open with its
    // own space. A frame takes the place of the seed.
    std::string command = "quorvell-kit table " + std::to_string(request.dimension) + " " +
                          std::to_string(request.count) + ShapeArguments(request.shape, request.dimension) +
                          (request.frame ? " --frame " + std::to_string(*request.frame)
                                         : " --seed " + std::to_string(request.seed)) +
                          " --lang " + LanguageKeyword(request.language);
    if (request.range == TableRange::Signed) {
        command += " --range signed";
    }
    if (request.progression != Progression::Classic) {
        command += std::string(" --progression ") + ProgressionName(request.progression);
    }
    if (request.nameGiven) {
        command += " --name " + request.name;
    }
    return command;
}

}  // namespace quorvell::kit
