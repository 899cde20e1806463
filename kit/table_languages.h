#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kit/point_list.h"
#include "kit/text_output.h"
#include "quorvell/quorvell.h"

namespace quorvell::kit {

enum class TableLanguage { Text, Csv, Cpp, Cpp17, Glsl, Glsl100, Hlsl, Wgsl, Metal, Json };

inline constexpr TableLanguage TABLE_LANGUAGES[] = {
    TableLanguage::Text,    TableLanguage::Csv,  TableLanguage::Cpp,  TableLanguage::Cpp17, TableLanguage::Glsl,
    TableLanguage::Glsl100, TableLanguage::Hlsl, TableLanguage::Wgsl, TableLanguage::Metal, TableLanguage::Json,
};

// The keyword of `--lang` ("glsl100").
const char* LanguageKeyword(TableLanguage language);

// Whether the language's tables have a name (text, csv and json have none).
bool HasArrayName(TableLanguage language);

inline constexpr const char* DEFAULT_TABLE_NAME = "PoissonDisc";

struct TableRequest {
    int dimension = 2;
    int32_t count = 0;
    uint32_t seed = 0;
    TableLanguage language = TableLanguage::Text;
    TableRange range = TableRange::Unit;
    Shape shape = {};
    std::string name = DEFAULT_TABLE_NAME;
    bool nameGiven = false;
    // The frame number whose seed this is (`--frame`), stated in place of the seed.
    std::optional<uint32_t> frame;
    // A list read from elsewhere (`format`): where it came from, escaped for
    // one line ("'kernel.txt'", "standard input"), stated in place of the seed.
    // Its numbers are then the shortest text in every language, text, csv and
    // cpp included, since a six-digit text would not read back to them.
    std::optional<std::string> source;
    Progression progression = Progression::Classic;
};

// Why `name` cannot name a table in `language`, or empty when it can: a
// letter, then letters, digits and underscores, no two underscores in a row,
// not beginning with gl_ or GL_ (GLSL's), not main, and neither the name nor
// the names made from it (the count constant, GLSL ES 1.00's fill function)
// longer than 1024 characters or a reserved word or built-in type name of the
// language (kit/reserved_names/).
std::string IdentifierProblem(const std::string& name, TableLanguage language);

// The name of the count constant: the array name in capitals with an
// underscore between words, and _COUNT ("PoissonDisc" gives
// POISSON_DISC_COUNT, "Taps" TAPS_COUNT).
std::string CountConstantName(const std::string& name);

// The function that fills a GLSL ES 1.00 table ("FillPoissonDisc").
std::string FillFunctionName(const std::string& name);

// The command line that writes the table again, e.g.
// "quorvell-kit table 2 64 --seed 7 --lang glsl", or for a shape other than
// the cube "quorvell-kit table 2 64 --shape disc --seed 7 --lang glsl".
// For a list read from elsewhere, where it came from and its count:
// "quorvell-kit format 'kernel.txt' --lang glsl: 16 points".
std::string RegenerateCommand(const TableRequest& request);

// The writers, one per kind of language. `coordinates` hold the points
// (already over the requested range), each point's coordinates together.
void WritePlainTable(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates);
void WriteShaderTable(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates);
void WriteJsonTable(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates);
void WriteCppHeaderTable(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates);
void WriteGlsl100Table(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates);

// The table of `request` in its language, whichever writer that takes.
void WriteTable(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates);

// Why `name` cannot be given with --name for `language`, as one message
// ("--name: the text language has no array name"), or empty when it can.
std::string NameOptionProblem(const std::string& name, TableLanguage language);

// One element of a table: the point's coordinates as float literals with
// `suffix`, within "type(...)" for 2-D and 3-D (or braces when `type` is
// empty); 1-D points are the bare number.
std::string ElementText(const float* point, int dimension, const std::string& type, const char* suffix);

}  // namespace quorvell::kit
