#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvell::kit {

// Text from outside (a file name, a name given on the command line, a piece of
// an input file) made safe to show in a one-line message: every byte that a
// terminal could act on, or that would split the line, is written as an
// escape, so the message shows what the text holds and does nothing else.
//   \n \r \t \\          themselves
//   \xNN                 other bytes below 0x20, 0x7F, and bytes that are not
//                        part of well-formed UTF-8
//   \u0080 ... \u009F    the C1 control characters, which some terminals obey
// Well-formed UTF-8 otherwise passes through unchanged.
std::string EscapedText(std::string_view text);

// EscapedText between single quotes (a quote inside written \'), cut after
// about `limit` bytes of the text with "..." after the closing quote, at a
// character boundary: 'abc', 'a very long te'...
std::string QuotedText(std::string_view text, std::size_t limit = 40);

}  // namespace quorvell::kit
