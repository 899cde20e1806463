#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace quorvell::testing {

// An independent model of the coordinate text, on the C library: "%.6g" is
// exact but rounds halfway cases to even and writes two exponent digits. A
// halfway case is seen in the full expansion ("%.120e" holds every digit of a
// float); it is moved one double ulp away from zero first, which rounds it up
// without crossing any other six-digit boundary. Then the exponent is widened
// to three digits. For finite floats only.
inline std::string ModelCoordinateText(float value)
{
    char expansion[160];
    std::snprintf(expansion, sizeof expansion, "%.120e", static_cast<double>(value));
    const std::string digits = expansion;
    const std::size_t point = digits.find('.');
    const std::size_t e = digits.find('e');
    const std::string fraction = digits.substr(point + 1, e - point - 1);
    const bool halfway = fraction[5] == '5' && fraction.find_first_not_of('0', 6) == std::string::npos;

    double shown = static_cast<double>(value);
    if (halfway) {
        shown = std::nextafter(shown, value < 0 ? -INFINITY : INFINITY);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", shown);
    std::string result = text;
    const std::size_t exponent = result.find('e');
    if (exponent != std::string::npos) {
        const std::string magnitude = result.substr(exponent + 2);
        result = result.substr(0, exponent + 2) + std::string(3 - magnitude.size(), '0') + magnitude;
    }
    return result == "-0" ? "0" : result;
}

}  // namespace quorvell::testing
