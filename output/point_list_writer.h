#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/output_format.h"
#include "quorvell/quorvell.h"
#include "output/output_channel.h"

namespace quorvell {

// The text of one point line in a format; empty for an unknown format. (The
// writers below build the same text without allocating.)
std::string PointLineText(OutputFormat format, float sample);
std::string PointLineText(OutputFormat format, const Point2& sample);
std::string PointLineText(OutputFormat format, const Point3& sample);

// A coordinate as a C++ float literal: its number text and the suffix "f".
// Text with neither a decimal point nor an exponent ("0", "1") gains ".0", so
// that the literal compiles ("0.0f", "1.0f").
std::string CppFloatLiteral(float value);

// The header line of the array definition; empty for an unknown dimension.
std::string_view ArrayHeaderText(int32_t dimension);

// Writers of whole lines. WritePointLine writes nothing, not even a newline,
// for an unknown format; WriteArrayHeader nothing for an unknown dimension.
void WriteArrayHeader(OutputChannel& channel, int32_t dimension);
void WritePointLine(OutputChannel& channel, OutputFormat format, float sample);
void WritePointLine(OutputChannel& channel, OutputFormat format, const Point2& sample);
void WritePointLine(OutputChannel& channel, OutputFormat format, const Point3& sample);
// Writes "};" and "const int POISSON_DISC_COUNT = <count>;".
void WriteArrayFooter(OutputChannel& channel, int32_t count);

}  // namespace quorvell
