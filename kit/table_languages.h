#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kit/point_list.h"
#include "kit/text_output.h"

namespace quorvell::kit {

enum class TableLanguage { Text, Csv, Cpp, Glsl, Hlsl, Wgsl, Metal, Json };

inline constexpr const char* DEFAULT_TABLE_NAME = "PoissonDisc";

struct TableRequest {
    int dimension = 2;
    int32_t count = 0;
    uint32_t seed = 0;
    TableLanguage language = TableLanguage::Text;
    TableRange range = TableRange::Unit;
    std::string name = DEFAULT_TABLE_NAME;
    bool nameGiven = false;
};

// Why `name` cannot name an array in every language, or empty when it can:
// a letter, then letters, digits and underscores, no two underscores in a row,
// not beginning with gl_ (GLSL's) and no keyword of the languages.
std::string IdentifierProblem(const std::string& name);

// The name of the count constant: the array name in capitals with an
// underscore between words, and _COUNT ("PoissonDisc" gives
// POISSON_DISC_COUNT, "Taps" TAPS_COUNT).
std::string CountConstantName(const std::string& name);

// The command line that writes the table again, e.g.
// "quorvell-kit table 2 64 --seed 7 --lang glsl".
std::string RegenerateCommand(const TableRequest& request);

// The writers, one per kind of language. `coordinates` hold the points
// (already over the requested range), each point's coordinates together.
void WritePlainTable(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates);
void WriteShaderTable(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates);
void WriteJsonTable(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates);

}  // namespace quorvell::kit
