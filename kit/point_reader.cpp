#include "kit/point_reader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace quorvell::kit {
namespace {

enum class Form {
    Unknown,  // nothing but blank lines and comments so far
    Plain,    // one point per line
    Array,    // before the opening bracket of the list
    Body,     // inside the list
    Done,     // after its closing bracket; the rest is ignored
};

struct Reader {
    Form form = Form::Unknown;
    bool signedHint = false;
    std::string prelude;  // the text before the list opens
    int depth = 0;        // brackets open inside the current element
    std::string element;
    std::size_t elementLine = 0;
    std::size_t line = 0;  // the line being read, from 1
    PointList list;
    std::string error;
    std::vector<double> point;  // the coordinates of the element being read
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool Fail(Reader& reader, std::size_t line, const std::string& problem)
{
    if (reader.error.empty()) {
        reader.error = "line " + std::to_string(line) + ": " + problem;
    }
    return false;
}

std::string Quoted(std::string_view text)
{
    constexpr std::size_t LIMIT = 40;
    std::string shown(text.substr(0, LIMIT));
    if (text.size() > LIMIT) {
        shown += "...";
    }
    return "'" + shown + "'";
}

// One coordinate: a decimal number, optionally signed, optionally with the
// float suffix f of C++ and Metal.
bool ParseCoordinate(Reader& reader, std::size_t line, std::string_view text, double& value)
{
    text = Trim(text);
    if (text.empty()) {
        return Fail(reader, line, "a coordinate is missing");
    }
    std::string_view number = text;
    if (number.size() > 1 && (number.back() == 'f' || number.back() == 'F')) {
        const char before = number[number.size() - 2];
        if ((before >= '0' && before <= '9') || before == '.') {
            number.remove_suffix(1);
        }
    }
    if (number.size() > 1 && number.front() == '+' && number[1] != '-') {
        number.remove_prefix(1);
    }
    const char* end = number.data() + number.size();
    const std::from_chars_result result = std::from_chars(number.data(), end, value);
    if (result.ec == std::errc::result_out_of_range) {
        return Fail(reader, line, Quoted(text) + " is out of range");
    }
    if (result.ec != std::errc() || result.ptr != end) {
        return Fail(reader, line, Quoted(text) + " is not a number");
    }
    if (!std::isfinite(value)) {
        return Fail(reader, line, Quoted(text) + " is not a finite number");
    }
    return true;
}

// Adds the point in reader.point, checking its dimension against the list's.
bool AddPoint(Reader& reader, std::size_t line)
{
    const int dimension = static_cast<int>(reader.point.size());
    if (reader.list.dimension == 0) {
        if (dimension < 1 || dimension > 3) {
            return Fail(reader, line,
                        std::to_string(dimension) + " coordinates; a point has 1, 2 or 3");
        }
        reader.list.dimension = dimension;
    } else if (dimension != reader.list.dimension) {
        return Fail(reader, line,
                    std::to_string(dimension) + (dimension == 1 ? " coordinate" : " coordinates") +
                        ", but the points before have " + std::to_string(reader.list.dimension));
    }
    reader.list.coordinates.insert(reader.list.coordinates.end(), reader.point.begin(), reader.point.end());
    return true;
}

// Coordinates separated by commas at the outer level: "0.5, 0.25".
bool ParseCoordinates(Reader& reader, std::size_t line, std::string_view text)
{
    reader.point.clear();
    while (true) {
        const std::size_t comma = text.find(',');
        double value = 0.0;
        if (!ParseCoordinate(reader, line, text.substr(0, comma), value)) {
            return false;
        }
        reader.point.push_back(value);
        if (reader.point.size() > 3) {
            break;  // too many: AddPoint names the problem
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return AddPoint(reader, line);
}

// One element of an array: a number (1-D), `TYPE(x, y[, z])`, `{x, y}` or `[x, y]`.
bool ParseElement(Reader& reader)
{
    const std::string_view text = Trim(reader.element);
    const std::size_t line = reader.elementLine;
    if (text.empty()) {
        return true;  // after a trailing comma
    }
    const std::size_t open = text.find_first_of("([{");
    if (open == std::string_view::npos) {
        return ParseCoordinates(reader, line, text);
    }
    const char closer = text[open] == '(' ? ')' : (text[open] == '[' ? ']' : '}');
    if (text.back() != closer) {
        return Fail(reader, line, Quoted(text) + " is not a point");
    }
    return ParseCoordinates(reader, line, text.substr(open + 1, text.size() - open - 2));
}

void CheckSignedHint(Reader& reader, std::string_view text)
{
    if (text.find("--range signed") != std::string_view::npos ||
        text.find("\"range\": \"signed\"") != std::string_view::npos) {
        reader.signedHint = true;
    }
}

bool IsComment(std::string_view text)
{
    return text.starts_with("//") || text.starts_with("#");
}

// Before the list opens: the opening bracket is the first `{` or `(` after
// an `=` (code), or the first `[` after a key "points" (JSON), or a `[` that
// begins the text.
bool ReadPrelude(Reader& reader, std::string_view text, std::size_t& position)
{
    for (; position < text.size(); ++position) {
        const char c = text[position];
        const bool opens =
            ((c == '{' || c == '(') && reader.prelude.find('=') != std::string::npos) ||
            (c == '[' && (reader.prelude.find("\"points\"") != std::string::npos ||
                          Trim(reader.prelude).empty()));
        if (opens) {
            CheckSignedHint(reader, reader.prelude);
            reader.form = Form::Body;
            reader.depth = 0;
            ++position;
            return true;
        }
        reader.prelude += c;
    }
    reader.prelude += '\n';
    return true;
}

bool ReadBody(Reader& reader, std::string_view text, std::size_t position)
{
    for (; position < text.size() && reader.form == Form::Body; ++position) {
        const char c = text[position];
        if (c == '/' && position + 1 < text.size() && text[position + 1] == '/') {
            break;  // a comment to the end of the line
        }
        if (c == ')' || c == ']' || c == '}') {
            if (reader.depth == 0) {
                reader.form = Form::Done;
                if (!ParseElement(reader)) {
                    return false;
                }
                reader.element.clear();
                continue;
            }
            --reader.depth;
        } else if (c == '(' || c == '[' || c == '{') {
            ++reader.depth;
        } else if (c == ',' && reader.depth == 0) {
            if (!ParseElement(reader)) {
                return false;
            }
            reader.element.clear();
            continue;
        }
        if (Trim(reader.element).empty() && !IsBlank(c)) {
            reader.element.clear();
            reader.elementLine = reader.line;
        }
        reader.element += c;
    }
    reader.element += ' ';
    return true;
}

bool ReadLine(Reader& reader, std::string_view text)
{
    ++reader.line;
    const std::string_view trimmed = Trim(text);
    if (reader.form == Form::Unknown) {
        if (trimmed.empty() || IsComment(trimmed)) {
            CheckSignedHint(reader, trimmed);
            return true;
        }
        const bool array = trimmed.front() == '{' || trimmed.front() == '[' ||
                           trimmed.find('=') != std::string_view::npos;
        reader.form = array ? Form::Array : Form::Plain;
    }
    switch (reader.form) {
    case Form::Plain: {
        if (trimmed.empty()) {
            return true;
        }
        if (trimmed.find(',') != std::string_view::npos) {
            return ParseCoordinates(reader, reader.line, trimmed);
        }
        // Coordinates separated by blanks.
        reader.point.clear();
        std::size_t position = 0;
        while (position < trimmed.size()) {
            std::size_t end = position;
            while (end < trimmed.size() && !IsBlank(trimmed[end])) {
                ++end;
            }
            double value = 0.0;
            if (!ParseCoordinate(reader, reader.line, trimmed.substr(position, end - position), value)) {
                return false;
            }
            reader.point.push_back(value);
            position = end;
            while (position < trimmed.size() && IsBlank(trimmed[position])) {
                ++position;
            }
        }
        return AddPoint(reader, reader.line);
    }
    case Form::Array: {
        if (IsComment(trimmed)) {
            CheckSignedHint(reader, trimmed);
            return true;
        }
        std::size_t position = 0;
        if (!ReadPrelude(reader, text, position)) {
            return false;
        }
        return reader.form == Form::Body ? ReadBody(reader, text, position) : true;
    }
    case Form::Body:
        return ReadBody(reader, text, 0);
    case Form::Unknown:
    case Form::Done:
        return true;
    }
    return true;
}

ReadResult Finish(Reader& reader)
{
    ReadResult result;
    if (reader.error.empty()) {
        if (reader.form == Form::Array || reader.form == Form::Body) {
            Fail(reader, reader.line, "the list does not end");
        } else if (PointCount(reader.list) == 0) {
            reader.error = "no points";
        }
    }
    if (!reader.error.empty()) {
        result.error = reader.error;
        return result;
    }
    bool negative = false;
    for (const double value : reader.list.coordinates) {
        negative = negative || value < 0.0;
    }
    if (reader.signedHint || negative) {
        for (double& value : reader.list.coordinates) {
            value = (value + 1.0) / 2.0;
        }
    }
    result.list = std::move(reader.list);
    return result;
}

// Feeds whole lines of `text` to the reader; keeps an unfinished last line in
// `carry`.
void FeedText(Reader& reader, std::string& carry, std::string_view text)
{
    while (!text.empty() && reader.error.empty()) {
        const std::size_t newline = text.find('\n');
        if (newline == std::string_view::npos) {
            carry += text;
            return;
        }
        if (carry.empty()) {
            ReadLine(reader, text.substr(0, newline));
        } else {
            carry += text.substr(0, newline);
            ReadLine(reader, carry);
            carry.clear();
        }
        text.remove_prefix(newline + 1);
    }
}

}  // namespace

ReadResult ReadPointListText(std::string_view text)
{
    Reader reader;
    std::string carry;
    FeedText(reader, carry, text);
    if (!carry.empty() && reader.error.empty()) {
        ReadLine(reader, carry);
    }
    return Finish(reader);
}

ReadResult ReadPointList(int fd)
{
    Reader reader;
    std::string carry;
    std::vector<char> buffer(1 << 20);
    while (reader.error.empty()) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ReadResult failed;
            failed.error = std::string("cannot read: ") + std::strerror(errno);
            return failed;
        }
        if (got == 0) {
            break;
        }
        FeedText(reader, carry, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    if (!carry.empty() && reader.error.empty()) {
        ReadLine(reader, carry);
    }
    return Finish(reader);
}

ReadResult ReadPointListFile(const std::string& path)
{
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReadResult failed;
        failed.error = "cannot open " + path + ": " + std::strerror(errno);
        return failed;
    }
    ReadResult result = ReadPointList(fd);
    if (!standardInput) {
        ::close(fd);
    }
    if (!result.error.empty()) {
        result.error.insert(0, (standardInput ? std::string("standard input") : path) + ": ");
    }
    return result;
}

}  // namespace quorvell::kit
