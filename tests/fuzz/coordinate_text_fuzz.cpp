// FormatCoordinate on every finite float bit pattern against the model built
// on the C library's exact expansion.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coordinate_text_model.h"
#include "output/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 4) {
        return 0;
    }
    uint32_t bits = 0;
    std::memcpy(&bits, data, 4);
    const float value = std::bit_cast<float>(bits);
    if (!std::isfinite(value)) {
        return 0;
    }
    const std::string actual = quorvell::FormatCoordinate(value);
    const std::string expected = quorvell::testing::ModelCoordinateText(value);
    if (actual != expected) {
        std::fprintf(stderr, "bits %08x: FormatCoordinate gave %s, the model %s\n", bits, actual.c_str(),
                     expected.c_str());
        std::abort();
    }
    return 0;
}
