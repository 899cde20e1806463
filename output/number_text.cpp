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
    static constexpr int LIMBS = 16;
    std::array<uint32_t, LIMBS> limbs{};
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

// A positive finite float written exactly as `digits` * 10^-fractionDigits.
// The digits are those of a BigDecimal: at most 9 per limb.
struct ExactDecimal {
    char digits[9 * BigDecimal::LIMBS];
    int size = 0;
    int fractionDigits = 0;
};

// The digits of the number, most significant first, without leading zeros.
void DecimalDigits(const BigDecimal& number, ExactDecimal& result)
{
    const std::to_chars_result top =
        std::to_chars(result.digits, result.digits + sizeof result.digits, number.limbs[number.size - 1]);
    result.size = static_cast<int>(top.ptr - result.digits);
    for (int i = number.size - 2; i >= 0; --i) {
        uint32_t value = number.limbs[i];
        for (int k = 8; k >= 0; --k) {
            result.digits[result.size + k] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        result.size += 9;
    }
}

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
    DecimalDigits(number, result);
    return result;
}

constexpr int SIGNIFICANT_DIGITS = 6;
// The coordinates k / 32767 that the sampler makes, and room for the text of
// any float (at most 13 characters).
constexpr int32_t LATTICE_VALUES = 32768;
constexpr std::size_t LATTICE_TEXT_CAPACITY = 16;

// A positive value rounded to six significant digits: digits[0] is not zero,
// and p is the power of ten of the first digit.
struct RoundedDecimal {
    char digits[SIGNIFICANT_DIGITS];
    int p = 0;
};

// Rounds from the full decimal expansion; halfway cases go away from zero,
// so the seventh digit alone decides. Works for every positive finite float.
RoundedDecimal RoundFromExpansion(float magnitude)
{
    const ExactDecimal exact = ExpandExactly(magnitude);
    RoundedDecimal rounded;
    rounded.p = exact.size - 1 - exact.fractionDigits;
    for (int i = 0; i < SIGNIFICANT_DIGITS; ++i) {
        rounded.digits[i] = i < exact.size ? exact.digits[i] : '0';
    }
    if (exact.size > SIGNIFICANT_DIGITS && exact.digits[SIGNIFICANT_DIGITS] >= '5') {
        int i = SIGNIFICANT_DIGITS - 1;
        while (i >= 0 && rounded.digits[i] == '9') {
            rounded.digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            ++rounded.digits[i];
        } else {
            // 999999 became 1000000: one more power of ten.
            rounded.digits[0] = '1';
            ++rounded.p;
        }
    }
    return rounded;
}

__extension__ typedef unsigned __int128 Wide;

// The same rounding in 128-bit integers, for the floats whose first digit
// lies at 10^-26 to 10^5 and that have a fractional part (every coordinate
// in (0, 1] among them). With v = m * 2^-s, the six digits are
// q = floor(m * 10^k / 2^s) for k = 5 - p, rounded up when the remainder is
// at least half of 2^s. Returns false for any other value.
bool RoundInIntegers(float magnitude, RoundedDecimal& rounded)
{
    const uint32_t bits = std::bit_cast<uint32_t>(magnitude);
    const uint32_t biasedExponent = (bits >> 23) & 0xFFu;
    if (biasedExponent == 0) {
        return false;
    }
    const uint64_t significand = (bits & 0x7FFFFFu) | 0x800000u;
    const int shift = 150 - static_cast<int>(biasedExponent);
    if (shift <= 0 || shift > 120) {
        return false;
    }
    static const std::array<Wide, 32> powersOfTen = [] {
        std::array<Wide, 32> powers{};
        powers[0] = 1;
        for (std::size_t i = 1; i < powers.size(); ++i) {
            powers[i] = powers[i - 1] * 10;
        }
        return powers;
    }();
    // floor(log10(2) * e) for the binary exponent e of the value, which is
    // p or p - 1; the loop below corrects it.
    const int binaryExponent = static_cast<int>(biasedExponent) - 127;
    int p = (binaryExponent * 1233) >> 12;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int k = SIGNIFICANT_DIGITS - 1 - p;
        if (k < 0 || k > 31) {
            return false;
        }
        const Wide scaled = static_cast<Wide>(significand) * powersOfTen[static_cast<std::size_t>(k)];
        const Wide one = static_cast<Wide>(1) << shift;
        uint64_t q = static_cast<uint64_t>(scaled >> shift);
        if (q >= 1000000) {
            ++p;  // the estimate of p was one too small
            continue;
        }
        if (q < 100000) {
            --p;  // one too large
            continue;
        }
        if ((scaled & (one - 1)) >= (one >> 1)) {
            ++q;
        }
        if (q == 1000000) {
            q = 100000;
            ++p;
        }
        for (int i = SIGNIFICANT_DIGITS - 1; i >= 0; --i) {
            rounded.digits[i] = static_cast<char>('0' + q % 10);
            q /= 10;
        }
        rounded.p = p;
        return true;
    }
    return false;
}

// The text of any float, worked out from its exact value.
void AppendCoordinateExactly(LineText& line, float value)
{
    if (std::isnan(value)) {
        Append(line, "nan");
        return;
    }
    if (std::isinf(value)) {
        Append(line, value < 0 ? "-inf" : "inf");
        return;
    }
    if (value == 0.0f) {
        Append(line, '0');
        return;
    }

    const float magnitude = std::fabs(value);
    RoundedDecimal rounded;
    if (!RoundInIntegers(magnitude, rounded)) {
        rounded = RoundFromExpansion(magnitude);
    }
    const char* digits = rounded.digits;
    const int p = rounded.p;

    int significant = SIGNIFICANT_DIGITS;
    while (significant > 1 && digits[significant - 1] == '0') {
        --significant;
    }

    if (std::signbit(value)) {
        Append(line, '-');
    }
    if (p < -4 || p > 5) {
        Append(line, digits[0]);
        if (significant > 1) {
            Append(line, '.');
            Append(line, std::string_view(digits + 1, static_cast<std::size_t>(significant - 1)));
        }
        Append(line, 'e');
        Append(line, p < 0 ? '-' : '+');
        const int exponent = p < 0 ? -p : p;
        Append(line, static_cast<char>('0' + exponent / 100));
        Append(line, static_cast<char>('0' + exponent / 10 % 10));
        Append(line, static_cast<char>('0' + exponent % 10));
    } else if (p >= 0) {
        const int integerDigits = p + 1;
        Append(line, std::string_view(digits, static_cast<std::size_t>(integerDigits)));
        if (significant > integerDigits) {
            Append(line, '.');
            Append(line, std::string_view(digits + integerDigits, static_cast<std::size_t>(significant - integerDigits)));
        }
    } else {
        Append(line, "0.");
        for (int zero = 0; zero < -p - 1; ++zero) {
            Append(line, '0');
        }
        Append(line, std::string_view(digits, static_cast<std::size_t>(significant)));
    }
}

}  // namespace

void AppendCoordinate(LineText& line, float value)
{
    // Every coordinate the sampler makes is one of the 32768 lattice values
    // k / 32767 (rounded to float), and a long list prints each of them many
    // times: each text is worked out once, on first use, and copied after.
    // A value is a lattice value exactly when it equals the lattice float of
    // its nearest k. The cache belongs to the thread, so concurrent writers
    // share nothing.
    struct LatticeTexts {
        char text[LATTICE_VALUES][LATTICE_TEXT_CAPACITY];
        uint8_t size[LATTICE_VALUES];  // 0: not worked out yet
    };
    static thread_local LatticeTexts cache;
    if (value >= 0.0f && value <= 1.0f) {
        const auto k = static_cast<int32_t>(static_cast<double>(value) * (LATTICE_VALUES - 1) + 0.5);
        if (static_cast<float>(static_cast<double>(k) / (LATTICE_VALUES - 1)) == value) {
            if (cache.size[k] == 0) {
                LineText text;
                AppendCoordinateExactly(text, value);
                std::memcpy(cache.text[k], text.text, text.size);
                cache.size[k] = static_cast<uint8_t>(text.size);
            }
            Append(line, std::string_view(cache.text[k], cache.size[k]));
            return;
        }
    }
    AppendCoordinateExactly(line, value);
}

std::string FormatCoordinate(float value)
{
    LineText line;
    AppendCoordinate(line, value);
    return std::string(line.View());
}

std::string FormatCount(int32_t count)
{
    LineText line;
    AppendInteger(line, count);
    return std::string(line.View());
}

}  // namespace quorvell
