#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/output_format.h"
#include "output/output_channel.h"

namespace quorvell {

// A decimal integer with the limits of int32_t. Leading white space (codes 9
// to 13 and 32) is skipped, one sign may stand directly before the digits, and
// the number ends at the first non-digit. No digits read as 0; magnitudes out
// of range are clamped to INT32_MAX or INT32_MIN. Never fails.
int32_t ParseInteger(std::string_view text);

// The format whose keyword equals the whole text ("space-separated",
// "comma-separated", "cpp-code"), case-sensitive; none otherwise.
std::optional<OutputFormat> ParseOutputFormat(std::string_view text);

// The six lines of the usage text.
void PrintUsage(OutputChannel& channel);

// The program entry: checks `quorvell <d> <c> <f>` (format, then dimension,
// then count), writes the usage text or one message and returns -1, or
// generates and writes the list and returns the run's status.
int32_t RunCommandLine(int argc, const char* const* argv, OutputChannel& channel);

}  // namespace quorvell
