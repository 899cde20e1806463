// ParseInteger on arbitrary bytes against a model that works on the digit
// text instead of on integers: it compares the digits with the limits as
// strings to decide clamping.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/command_line.h"

namespace {

int32_t ModelParseInteger(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && std::string_view(" \t\n\v\f\r").find(text[at]) != std::string_view::npos) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::string digits;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        digits += text[at++];
    }
    // Without its leading zeros a longer text is a larger number, so sizes can be compared below;
    // no digits and all zeros both end as 0.
    const std::size_t nonZero = digits.find_first_not_of('0');
    digits = nonZero == std::string::npos ? "" : digits.substr(nonZero);
    if (digits.empty()) {
        return 0;
    }
    // The negative limit is one larger in magnitude, so -2147483648 is kept while +2147483648
    // becomes 2147483647.
    const std::string limit = negative ? "2147483648" : "2147483647";
    // Digit strings of equal length order as their numbers do, so this holds for input of any
    // length.
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
        digits = limit;
    }
    // At most ten digits remain, so stoll cannot overflow; the wider type holds 2147483648 until
    // it is negated.
    const long long magnitude = std::stoll(digits);
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // The view carries its own length, so zero bytes in the input reach both parsers.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int32_t actual = quorvell::ParseInteger(text);
    const int32_t expected = ModelParseInteger(text);
    if (actual != expected) {
        std::fprintf(stderr, "ParseInteger gave %d, the model %d\n", actual, expected);
        std::abort();
    }
    return 0;
}
