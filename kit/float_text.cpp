/*
 * Turns numbers into text in local buffers, either as the shortest exact form, which the literal
 * form extends, or rounded for reports.
 */
#include "kit/float_text.h"

#include <charconv>
#include <cstdio>

namespace quorvell::kit {

std::string ShortestFloatText(float value)
{
    // 32 characters hold any float's shortest text ("-1.1754944e-38" is 14).
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // std::to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(buffer, result.ptr);
}

std::string FloatLiteralText(float value)
{
    std::string text = ShortestFloatText(value);
    if (text.find('.') == std::string::npos) {
        const std::size_t exponent = text.find('e');
        // The point must come before any exponent, or at the end without one.
        text.insert(exponent == std::string::npos ? text.size() : exponent, ".0");
    }
    return text;
}

std::string ReportNumberText(double value)
{
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

}  // namespace quorvell::kit
