#include "output/number_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quorvell {
namespace {

// A non-negative integer in base 10^9, least significant limb first; large
// enough for m * 5^149 with m < 2^24, the longest exact expansion of a float.
struct BigDecimal {
    static constexpr uint32_t LIMB_BASE = 1000000000u;
    std::array<uint32_t, 16> limbs{};
    int size = 0;
};

void MultiplySmall(BigDecimal& number, uint32_t factor)
{
    uint64_t carry = 0;
    for (int i = 0; i < number.size; ++i) {
        const uint64_t product = static_cast<uint64_t>(number.limbs[i]) * factor + carry;
        number.limbs[i] = static_cast<uint32_t>(product % BigDecimal::LIMB_BASE);
        carry = product / BigDecimal::LIMB_BASE;
    }
    while (carry != 0) {
        number.limbs[number.size] = static_cast<uint32_t>(carry % BigDecimal::LIMB_BASE);
        carry /= BigDecimal::LIMB_BASE;
        ++number.size;
    }
}

// Multiplies by base^exponent, taking `chunk` factors of base at a time.
void MultiplyPower(BigDecimal& number, uint32_t base, int exponent, int chunk)
{
    uint32_t chunkFactor = 1;
    for (int i = 0; i < chunk; ++i) {
        chunkFactor *= base;
    }
    for (; exponent >= chunk; exponent -= chunk) {
        MultiplySmall(number, chunkFactor);
    }
    uint32_t rest = 1;
    for (int i = 0; i < exponent; ++i) {
        rest *= base;
    }
    MultiplySmall(number, rest);
}

// The digits of the number, most significant first, without leading zeros.
std::string DecimalDigits(const BigDecimal& number)
{
    std::string digits = std::to_string(number.limbs[number.size - 1]);
    for (int i = number.size - 2; i >= 0; --i) {
        char limb[9];
        uint32_t value = number.limbs[i];
        for (int k = 8; k >= 0; --k) {
            limb[k] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        digits.append(limb, sizeof limb);
    }
    return digits;
}

// A positive finite float written exactly as `digits` * 10^-fractionDigits.
struct ExactDecimal {
    std::string digits;
    int fractionDigits = 0;
};

ExactDecimal ExpandExactly(float magnitude)
{
    const uint32_t bits = std::bit_cast<uint32_t>(magnitude);
    const uint32_t biasedExponent = (bits >> 23) & 0xFFu;
    const uint32_t fraction = bits & 0x7FFFFFu;
    // The value is significand * 2^exponent with an integer significand.
    const uint32_t significand = biasedExponent == 0 ? fraction : (fraction | 0x800000u);
    const int exponent = biasedExponent == 0 ? -149 : static_cast<int>(biasedExponent) - 150;

    BigDecimal number;
    number.limbs[0] = significand % BigDecimal::LIMB_BASE;
    number.limbs[1] = significand / BigDecimal::LIMB_BASE;
    number.size = number.limbs[1] != 0 ? 2 : 1;

    ExactDecimal result;
    if (exponent >= 0) {
        MultiplyPower(number, 2, exponent, 29);
    } else {
        // m * 2^-k = m * 5^k / 10^k
        MultiplyPower(number, 5, -exponent, 13);
        result.fractionDigits = -exponent;
    }
    result.digits = DecimalDigits(number);
    return result;
}

constexpr int SIGNIFICANT_DIGITS = 6;

}  // namespace

std::string FormatCoordinate(float value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    if (value == 0.0f) {
        return "0";
    }

    const ExactDecimal exact = ExpandExactly(std::fabs(value));
    // p: the power of ten of the first significant digit.
    int p = static_cast<int>(exact.digits.size()) - 1 - exact.fractionDigits;

    char digits[SIGNIFICANT_DIGITS];
    for (int i = 0; i < SIGNIFICANT_DIGITS; ++i) {
        digits[i] = i < static_cast<int>(exact.digits.size()) ? exact.digits[i] : '0';
    }
    // Halfway cases go away from zero, so the seventh digit alone decides.
    const bool roundUp = exact.digits.size() > SIGNIFICANT_DIGITS && exact.digits[SIGNIFICANT_DIGITS] >= '5';
    if (roundUp) {
        int i = SIGNIFICANT_DIGITS - 1;
        while (i >= 0 && digits[i] == '9') {
            digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++digits[i];
        } else {
            // 999999 became 1000000: one more power of ten.
            digits[0] = '1';
            ++p;
        }
    }

    int significant = SIGNIFICANT_DIGITS;
    while (significant > 1 && digits[significant - 1] == '0') {
        --significant;
    }

    std::string text;
    if (std::signbit(value)) {
        text += '-';
    }
    if (p < -4 || p > 5) {
        text += digits[0];
        if (significant > 1) {
            text += '.';
            text.append(digits + 1, static_cast<std::size_t>(significant - 1));
        }
        text += 'e';
        text += p < 0 ? '-' : '+';
        const int magnitude = p < 0 ? -p : p;
        text += static_cast<char>('0' + magnitude / 100);
        text += static_cast<char>('0' + magnitude / 10 % 10);
        text += static_cast<char>('0' + magnitude % 10);
    } else if (p >= 0) {
        const int integerDigits = p + 1;
        text.append(digits, static_cast<std::size_t>(integerDigits));
        if (significant > integerDigits) {
            text += '.';
            text.append(digits + integerDigits, static_cast<std::size_t>(significant - integerDigits));
        }
    } else {
        text += "0.";
        text.append(static_cast<std::size_t>(-p - 1), '0');
        text.append(digits, static_cast<std::size_t>(significant));
    }
    return text;
}

std::string FormatCount(int32_t count)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, count);
    return std::string(buffer, result.ptr);
}

}  // namespace quorvell
