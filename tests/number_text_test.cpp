/*
 * Checks the text that floats and integer counts are turned into. Hand-written cases pin the
 * rounding and notation rules, then sweeps compare FormatCoordinate with ModelCoordinateText over
 * the sampler's whole grid and over random floats. The grid sweep also passes each value through
 * PointLineText in the three output formats, so a line can't drift from the bare number. The
 * random sweeps use one generator with a fixed seed, so a failure repeats on the next run.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "coordinate_text_model.h"
#include "output/number_text.h"
#include "output/point_list_writer.h"

namespace quorvell {
namespace {

using testing::ModelCoordinateText;

struct CoordinateCase {
    float value;
    const char* expected;
};

TEST(FormatCoordinateTest, WritesSixSignificantDigitsInGeneralNotation)
{
    // The notation is chosen after rounding to six digits: exponents appear below 0.0001 and from
    // 1000000 up, with at least three exponent digits. So 123456.5 stays plain as 123457, while
    // 999999.5 rounds up to 1000000 and becomes 1e+006.
    const CoordinateCase cases[] = {
        {0.0f, "0"},
        {1.0f, "1"},
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {static_cast<float>(1.0 / 32767.0), "3.05185e-005"},
        {static_cast<float>(2.0 / 32767.0), "6.1037e-005"},  // sixth digit, a zero, dropped
        {static_cast<float>(3.0 / 32767.0), "9.15555e-005"},
        {static_cast<float>(4.0 / 32767.0), "0.000122074"},
        {static_cast<float>(32766.0 / 32767.0), "0.999969"},
        {static_cast<float>(41.0 / 32767.0), "0.00125126"},
        {0.466048f, "0.466048"},
        {0.0980255f, "0.0980255"},
        // Rounding that reaches the next power of ten takes its notation.
        {0.00009999996f, "0.0001"},
        {0.9999996f, "1"},
        // Exactly halfway: away from zero.
        {0.001953125f, "0.00195313"},
        {-0.001953125f, "-0.00195313"},
        {2.5f, "2.5"},
        {123456.5f, "123457"},  // halfway at the seventh digit
        {1234567.0f, "1.23457e+006"},
        {999999.5f, "1e+006"},
        {100000.0f, "100000"},
        {0.0001f, "0.0001"},
        {0.00001f, "1e-005"},
        {-0.25f, "-0.25"},
        {std::numeric_limits<float>::max(), "3.40282e+038"},
        {std::numeric_limits<float>::min(), "1.17549e-038"},
        {std::numeric_limits<float>::denorm_min(), "1.4013e-045"},
    };
    for (const CoordinateCase& c : cases) {
        EXPECT_EQ(FormatCoordinate(c.value), c.expected) << "value: " << c.value;
    }
}

TEST(FormatCoordinateTest, WritesNonFiniteValuesByName)
{
    EXPECT_EQ(FormatCoordinate(std::numeric_limits<float>::infinity()), "inf");
    EXPECT_EQ(FormatCoordinate(-std::numeric_limits<float>::infinity()), "-inf");
    EXPECT_EQ(FormatCoordinate(std::numeric_limits<float>::quiet_NaN()), "nan");
}

TEST(FormatCoordinateTest, MatchesTheModelForEveryCoordinateTheSamplerProducesInEveryFormat)
{
    for (int r = 0; r <= 32767; ++r) {
        // The division is done in double and narrowed once; dividing in float could round to a
        // neighbouring value and test other inputs.
        const float value = static_cast<float>(static_cast<double>(r) / 32767.0);
        const std::string model = ModelCoordinateText(value);
        ASSERT_EQ(FormatCoordinate(value), model) << "draw " << r;
        ASSERT_EQ(PointLineText(OutputFormat::SpaceSeparated, value), model) << "draw " << r;
        ASSERT_EQ(PointLineText(OutputFormat::CommaSeparated, value), model) << "draw " << r;
        // The code form is a float literal: a point or exponent is added where
        // the text has neither (only 0 and 1 among these values).
        const bool literal = model.find_first_of(".e") != std::string::npos;
        // Draw 0 has the model text "0" and must give a tab and "0.0f,"; draw 1 already has a
        // point and only gains the "f,".
        ASSERT_EQ(PointLineText(OutputFormat::CppCode, value), "\t" + model + (literal ? "" : ".0") + "f,")
            << "draw " << r;
        ASSERT_EQ(literal, r != 0 && r != 32767) << "draw " << r;
    }
}

TEST(FormatCoordinateTest, MatchesTheModelOnRandomFiniteFloats)
{
    std::mt19937 generator(12345);
    int checked = 0;
    while (checked < 200000) {
        // Raw bits reach negative, subnormal and extreme values alike, which a uniform draw over a
        // range would hardly touch.
        const float value = std::bit_cast<float>(static_cast<uint32_t>(generator()));
        if (!std::isfinite(value)) {
            // Infinities and NaNs are skipped without being counted, so the loop still compares
            // 200000 finite values.
            continue;
        }
        // The bits identify the failing float exactly, where a short decimal could stand for
        // several.
        ASSERT_EQ(FormatCoordinate(value), ModelCoordinateText(value)) << "bits " << std::bit_cast<uint32_t>(value);
        ++checked;
    }
    // Values from 1e-26 to 1e6, where the text is worked out in integers.
    std::uniform_real_distribution<double> exponent(-26.0, 6.0);
    for (int i = 0; i < 200000; ++i) {
        // Drawing the exponent uniformly gives each power of ten an equal share; drawing the value
        // itself would leave almost all samples near the top.
        const float value = static_cast<float>(std::pow(10.0, exponent(generator)));
        ASSERT_EQ(FormatCoordinate(value), ModelCoordinateText(value)) << "bits " << std::bit_cast<uint32_t>(value);
    }
}

TEST(FormatCountTest, WritesPlainDecimalDigits)
{
    EXPECT_EQ(FormatCount(1), "1");
    EXPECT_EQ(FormatCount(25000), "25000");
    EXPECT_EQ(FormatCount(0), "0");
    EXPECT_EQ(FormatCount(-7), "-7");
    EXPECT_EQ(FormatCount(2147483647), "2147483647");
    // The smallest value has no positive int32_t counterpart, so a formatter that negates first in
    // that type would overflow here.
    EXPECT_EQ(FormatCount(INT32_MIN), "-2147483648");
}

}  // namespace
}  // namespace quorvell
