#include "kit/quoted_text.h"

namespace quorvell::kit {
namespace {

constexpr char HEX[] = "0123456789ABCDEF";

void AppendHexEscape(std::string& shown, unsigned char byte)
{
    shown += "\\x";
    shown += HEX[byte >> 4];
    shown += HEX[byte & 0xF];
}

// The length of the well-formed UTF-8 sequence at the start of `text` (its
// first byte 0x80 or more), or 0 when it is not one: no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Appends the escaped form of the character at the start of `text` and
// returns how many bytes of `text` it took.
std::size_t AppendShown(std::string& shown, std::string_view text, bool inQuotes)
{
    const unsigned char c = static_cast<unsigned char>(text.front());
    if (c >= 0x80) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            AppendHexEscape(shown, c);
            return 1;
        }
        // U+0080 to U+009F: C2 80 to C2 9F.
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F) {
            shown += "\\u00";
            shown += HEX[static_cast<unsigned char>(text[1]) >> 4];
            shown += HEX[static_cast<unsigned char>(text[1]) & 0xF];
            return 2;
        }
        shown += text.substr(0, length);
        return length;
    }
    switch (c) {
    case '\n':
        shown += "\\n";
        break;
    case '\r':
        shown += "\\r";
        break;
    case '\t':
        shown += "\\t";
        break;
    case '\\':
        shown += "\\\\";
        break;
    case '\'':
        shown += inQuotes ? "\\'" : "'";
        break;
    default:
        if (c < 0x20 || c == 0x7F) {
            AppendHexEscape(shown, c);
        } else {
            shown += static_cast<char>(c);
        }
    }
    return 1;
}

}  // namespace

std::string EscapedText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        text.remove_prefix(AppendShown(shown, text, false));
    }
    return shown;
}

std::string QuotedText(std::string_view text, std::size_t limit)
{
    std::string shown = "'";
    std::size_t taken = 0;
    while (taken < text.size() && taken < limit) {
        taken += AppendShown(shown, text.substr(taken), true);
    }
    shown += "'";
    if (taken < text.size()) {
        shown += "...";
    }
    return shown;
}

}  // namespace quorvell::kit
