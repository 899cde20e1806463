#pragma once

#include <string>

namespace quorvell::kit {

// The shortest decimal text that reads back to exactly `value` (std::to_chars
// without a precision): "0.5", "0.46604815", "3.0518e-05", "1", "-1".
std::string ShortestFloatText(float value);

// The shortest text as a floating-point literal of a shading language: a
// decimal point is added when the text has none ("1" gives "1.0", "1e-05"
// gives "1.0e-05"), so that GLSL, HLSL, WGSL and Metal read a float, never an
// integer. Adding ".0" changes no digit, so the literal still reads back to
// exactly `value`.
std::string FloatLiteralText(float value);

// A number for reports: six significant digits ("%.6g").
std::string ReportNumberText(double value);

}  // namespace quorvell::kit
