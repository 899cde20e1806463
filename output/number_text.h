#pragma once

#include <cstdint>
#include <string>

#include "output/line_text.h"

namespace quorvell {

// The number text of a coordinate: general notation with six significant
// digits, taken from the exact value of the float and rounded to nearest with
// halfway cases away from zero. Positional when the rounded value's decimal
// exponent p lies in -4..5 ("0.000122074", "0.5", "1"), otherwise exponent
// notation with a three-digit exponent ("3.05185e-005"); trailing zeros of the
// fraction are removed, and the point with them when nothing follows it.
// Zero is "0"; non-finite values are "inf", "-inf" and "nan". At most 13
// characters ("-1.17549e-038").
void AppendCoordinate(LineText& line, float value);
std::string FormatCoordinate(float value);

// The decimal digits of a count, with a minus sign only when it is negative.
std::string FormatCount(int32_t count);

}  // namespace quorvell
