#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorvell {

// The text of one line, built in place. Nothing here allocates: a message
// must still be written when memory has run out, and a point line costs no
// trip to the heap. The longest line of the program (a 3-D code line, or the
// count-limit message) is well under the capacity; text beyond it is dropped.
struct LineText {
    static constexpr std::size_t CAPACITY = 128;
    char text[CAPACITY];
    std::size_t size = 0;

    std::string_view View() const { return {text, size}; }
};

inline void Append(LineText& line, std::string_view piece)
{
    const std::size_t room = LineText::CAPACITY - line.size;
    const std::size_t taken = piece.size() < room ? piece.size() : room;
    std::memcpy(line.text + line.size, piece.data(), taken);
    line.size += taken;
}

inline void Append(LineText& line, char c)
{
    if (line.size < LineText::CAPACITY) {
        line.text[line.size++] = c;
    }
}

// The decimal digits of an integer, with a minus sign only when it is negative.
inline void AppendInteger(LineText& line, int64_t value)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    Append(line, std::string_view(digits, static_cast<std::size_t>(end.ptr - digits)));
}

}  // namespace quorvell
