#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvell::kit {

// A count, a seed or a dimension as the kit reads it: one or more decimal
// digits and nothing else, leading zeros allowed ("010" is 10, as `quorvell`
// reads it), no sign, no blanks, no base prefix ("0x10" is no number), no
// empty text. None when the text is not such a number or its value is
// outside [low, high].
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t low, uint64_t high);

}  // namespace quorvell::kit
