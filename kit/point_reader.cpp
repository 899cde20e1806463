#include "kit/point_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "kit/huge_pages.h"
#include "kit/quoted_text.h"

namespace quorvell::kit {
namespace {

// No line of a list is anywhere near this long (a comment naming a file is
// the longest); longer text is refused as soon as it is seen, so that a
// stream without line ends (/dev/zero) is not gathered into memory.
constexpr std::size_t MAX_LINE = 1 << 16;
// One element of an array, `vec3(x, y, z)` with long numbers.
constexpr std::size_t MAX_ELEMENT = 4096;

enum class Form {
    Unknown,  // nothing but blank lines and comments so far
    Plain,    // one point per line
    Code,     // outside a list: before it, between lists, after it
    Body,     // inside a list
};

// Where the coordinates may lie.
enum class Domain { Unit, Signed, Either, Shape };

// The coordinates read so far, in blocks of a fixed size, joined into one
// array of the exact size at the end. A vector that doubles as it grows
// holds its old and its new array at once while it copies, up to twice the
// list (10^7 points in 2-D: 268 MB for a list of 160 MB); the blocks are
// never copied while the list grows, and each is freed as soon as it is
// copied into the array, whose pages are touched only as they are written:
// the list plus one block at most. A block is one 2 MiB page, which the
// kernel can give at once (huge_pages.h) from the second block on; the
// first is taken 4 KiB at a time as it is written, so a short list takes
// little.
struct CoordinateBlocks {
    static constexpr std::size_t BLOCK = std::size_t{1} << 18;  // 2 MiB of coordinates
    static constexpr std::align_val_t ALIGNMENT{std::size_t{1} << 21};
    struct Release {
        void operator()(double* block) const { ::operator delete(block, ALIGNMENT); }
    };
    std::vector<std::unique_ptr<double, Release>> blocks;
    std::size_t size = 0;
};

void AddCoordinate(CoordinateBlocks& coordinates, double value)
{
    const std::size_t at = coordinates.size % CoordinateBlocks::BLOCK;
    if (at == 0) {
        // Memory that runs out is the new handler's to report.
        auto* block = static_cast<double*>(
            ::operator new(CoordinateBlocks::BLOCK * sizeof(double), CoordinateBlocks::ALIGNMENT));
        coordinates.blocks.emplace_back(block);
        if (coordinates.size > 0) {
            AdviseHugePages(block, CoordinateBlocks::BLOCK * sizeof(double));
        }
    }
    coordinates.blocks.back().get()[at] = value;
    ++coordinates.size;
}

std::vector<double> JoinCoordinates(CoordinateBlocks& coordinates)
{
    std::vector<double> joined;
    joined.reserve(coordinates.size);
    AdviseHugePages(joined.data(), coordinates.size * sizeof(double));
    for (std::unique_ptr<double, CoordinateBlocks::Release>& block : coordinates.blocks) {
        const std::size_t taken = std::min(CoordinateBlocks::BLOCK, coordinates.size - joined.size());
        joined.insert(joined.end(), block.get(), block.get() + taken);
        block.reset();
    }
    coordinates.blocks.clear();
    coordinates.size = 0;
    return joined;
}

struct Reader {
    ReadOptions options;
    Form form = Form::Unknown;
    // The range declared since the last list ended: a comment of a table
    // made by quorvell-kit, or JSON "range": "signed".
    std::optional<TableRange> declared;
    std::string shapeDeclared;  // "--shape NAME" or JSON "shape"
    std::string extentDeclared;
    std::vector<LineMark> lines;
    std::size_t line = 0;     // the line being read, from 1
    PointList list;  // the coordinates are kept in `coordinates` until the end
    CoordinateBlocks coordinates;
    bool rangeDeclared = false;
    bool domainSet = false;
    Domain domain = Domain::Unit;
    std::string error;
    std::vector<double> point;  // the coordinates of the element being read

    // Code: the text since the last list (or the start), the current line's
    // text (for what may follow a list), a comment being skipped.
    std::string prelude;
    bool preludeHasEquals = false;
    bool preludeHasPoints = false;  // the JSON key "points"
    bool preludeBlank = true;
    std::string lineText;
    bool lineHasText = false;
    bool inComment = false;
    std::string comment;
    std::size_t commentLength = 0;
    bool pendingSlash = false;  // a '/' whose next character decides
    bool lineBegun = false;     // a character of the current line was read

    // Body: the element being gathered. In a fill function (GLSL ES 1.00:
    // `void FillTaps() { Taps[0] = vec2(x, y); ... }`) the elements are
    // assignments, separated by semicolons, to `fillName[0]`, `[1]`, ...
    bool assignments = false;
    std::string fillName;
    std::size_t elements = 0;
    int depth = 0;  // brackets open inside the current element
    std::string element;
    std::size_t elementLine = 0;

    // Lists seen, the names of the first few, whether the current one is kept.
    int lists = 0;
    std::vector<std::string> names;
    bool keep = true;
    bool found = false;
    // The first line after a list that is not allowed there.
    std::size_t strayLine = 0;
    std::string stray;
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

bool FailTooLong(Reader& reader, const char* what, std::size_t limit)
{
    return Fail(reader, reader.line,
                std::string(what) + " longer than " + std::to_string(limit) + " bytes: no point list holds one");
}

// A comment naming the kit's command line declares the range of the table
// after it; so does JSON "range" (the kit's JSON, with "dimension", declares
// [0, 1] by leaving it out).
void CheckRangeDeclared(Reader& reader, std::string_view text)
{
    if (text.find("--range signed") != std::string_view::npos ||
        text.find("\"range\": \"signed\"") != std::string_view::npos) {
        reader.declared = TableRange::Signed;
    } else if (!reader.declared && (text.find("quorvell-kit table ") != std::string_view::npos ||
                                    text.find("quorvell-kit format ") != std::string_view::npos ||
                                    text.find("\"dimension\": ") != std::string_view::npos)) {
        reader.declared = TableRange::Unit;
    }
}

// The word after `key` in `text` (up to a blank, quote, comma or bracket), or
// empty.
std::string WordAfter(std::string_view text, std::string_view key)
{
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) {
        return {};
    }
    std::size_t end = at + key.size();
    while (end < text.size() && !IsBlank(text[end]) && text[end] != '"' && text[end] != ',' && text[end] != ']') {
        ++end;
    }
    return std::string(text.substr(at + key.size(), end - at - key.size()));
}

// The numbers of a JSON array after `key` ("extent": [2, 1]) joined by x.
std::string JsonExtentAfter(std::string_view text, std::string_view key)
{
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::size_t open = text.find('[', at);
    const std::size_t close = text.find(']', at);
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return {};
    }
    std::string extent;
    for (const char c : text.substr(open + 1, close - open - 1)) {
        if (c == ',') {
            extent += 'x';
        } else if (!IsBlank(c)) {
            extent += c;
        }
    }
    return extent;
}

// A comment naming the kit's command line, or the kit's JSON, declares the
// shape of the table after it (nothing for the cube).
void CheckShapeDeclared(Reader& reader, std::string_view text)
{
    for (const std::string_view key : {std::string_view("--shape "), std::string_view("\"shape\": \"")}) {
        if (std::string shape = WordAfter(text, key); !shape.empty()) {
            reader.shapeDeclared = std::move(shape);
        }
    }
    if (std::string extent = WordAfter(text, "--extent "); !extent.empty()) {
        reader.extentDeclared = std::move(extent);
    }
    if (std::string extent = JsonExtentAfter(text, "\"extent\": "); !extent.empty()) {
        reader.extentDeclared = std::move(extent);
    }
}

bool IsComment(std::string_view text)
{
    return text.starts_with("//") || text.starts_with("#");
}

// The range of the list being opened: given, declared, or assumed.
void SetDomain(Reader& reader)
{
    if (!reader.keep) {
        return;
    }
    reader.domainSet = true;
    if (reader.options.range) {
        reader.rangeDeclared = true;
        reader.list.range = *reader.options.range;
    } else if (reader.declared) {
        reader.rangeDeclared = true;
        reader.list.range = *reader.declared;
    } else {
        reader.rangeDeclared = false;
        reader.list.range = TableRange::Unit;
    }
    const bool shaped =
        reader.options.shapeCoordinates || (!reader.shapeDeclared.empty() && reader.shapeDeclared != "cube");
    reader.domain = shaped                                          ? Domain::Shape
                    : reader.list.range == TableRange::Signed ? Domain::Signed
                    : !reader.rangeDeclared && reader.options.eitherRange ? Domain::Either
                                                                         : Domain::Unit;
}

// One coordinate: a decimal number, optionally signed, optionally with the
// float suffix f of C++ and Metal, within the list's range.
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
        return Fail(reader, line, QuotedText(text) + " is out of range");
    }
    if (result.ec != std::errc() || result.ptr != end) {
        return Fail(reader, line, QuotedText(text) + " is not a number");
    }
    if (!std::isfinite(value)) {
        return Fail(reader, line, QuotedText(text) + " is not a finite number");
    }
    if (!reader.keep) {
        return true;
    }
    switch (reader.domain) {
    case Domain::Unit:
        if (!(value >= 0.0 && value <= 1.0)) {
            return Fail(reader, line,
                        QuotedText(text) + " is outside [0, 1]" +
                            (value >= -1.0 && value < 0.0 ? "; a list over [-1, 1] needs --range signed" : ""));
        }
        break;
    case Domain::Signed:
    case Domain::Either:
        if (!(value >= -1.0 && value <= 1.0)) {
            return Fail(reader, line, QuotedText(text) + " is outside [-1, 1]");
        }
        break;
    case Domain::Shape:
        break;  // the caller checks each point against its shape
    }
    return true;
}

// Adds the point in reader.point, checking its dimension against the list's.
bool AddPoint(Reader& reader, std::size_t line)
{
    if (!reader.keep) {
        return true;
    }
    const int dimension = static_cast<int>(reader.point.size());
    if (reader.list.dimension == 0) {
        if (dimension < 1 || dimension > 3) {
            return Fail(reader, line, std::to_string(dimension) + " coordinates; a point has 1, 2 or 3");
        }
        reader.list.dimension = dimension;
    } else if (dimension != reader.list.dimension) {
        return Fail(reader, line,
                    std::to_string(dimension) + (dimension == 1 ? " coordinate" : " coordinates") +
                        ", but the points before have " + std::to_string(reader.list.dimension));
    }
    const std::size_t index = reader.coordinates.size / static_cast<std::size_t>(dimension);
    if (reader.lines.empty() || reader.lines.back().line + (index - reader.lines.back().point) != line) {
        reader.lines.push_back(LineMark{index, line});
    }
    for (const double value : reader.point) {
        AddCoordinate(reader.coordinates, value);
    }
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
    std::string_view text = Trim(reader.element);
    const std::size_t line = reader.elementLine;
    if (text.empty()) {
        return true;  // after a trailing comma
    }
    if (reader.assignments) {
        const std::string target = reader.fillName + "[" + std::to_string(reader.elements) + "]";
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || Trim(text.substr(0, equals)) != target) {
            return Fail(reader, line, QuotedText(text) + " is not an assignment to " + QuotedText(target));
        }
        text = Trim(text.substr(equals + 1));
    }
    ++reader.elements;
    const std::size_t open = text.find_first_of("([{");
    if (open == std::string_view::npos) {
        return ParseCoordinates(reader, line, text);
    }
    const char closer = text[open] == '(' ? ')' : (text[open] == '[' ? ']' : '}');
    if (text.back() != closer) {
        return Fail(reader, line, QuotedText(text) + " is not a point");
    }
    return ParseCoordinates(reader, line, text.substr(open + 1, text.size() - open - 2));
}

// The name a list is declared under: the last identifier before the `=` of
// its declaration, past any `[N]` or `: TYPE` ("const vec2 Taps[16] =" and
// "const Taps =" give Taps); empty for JSON.
std::string ListName(std::string_view prelude)
{
    const std::size_t equals = prelude.rfind('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    std::string_view declaration = prelude.substr(0, equals);
    const std::size_t lineStart = declaration.find_last_of(";\n{}");
    if (lineStart != std::string_view::npos) {
        declaration.remove_prefix(lineStart + 1);
    }
    for (const char cut : {'[', ':'}) {
        const std::size_t at = declaration.find(cut);
        if (at != std::string_view::npos) {
            declaration = declaration.substr(0, at);
        }
    }
    declaration = Trim(declaration);
    std::size_t start = declaration.size();
    while (start > 0) {
        const char c = declaration[start - 1];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            break;
        }
        --start;
    }
    return std::string(declaration.substr(start));
}

std::string NamesShown(const std::vector<std::string>& names)
{
    std::string shown;
    for (const std::string& name : names) {
        shown += (shown.empty() ? "" : ", ") + QuotedText(name);
    }
    return shown;
}

// The name a fill function fills: "void FillTaps()" just before its `{`
// gives Taps; empty for anything else.
std::string FilledName(std::string_view prelude)
{
    const std::size_t start = prelude.find_last_of(";}");
    const std::string_view last = Trim(start == std::string_view::npos ? prelude : prelude.substr(start + 1));
    constexpr std::string_view OPENING = "void Fill";
    if (!last.starts_with(OPENING) || !last.ends_with("()")) {
        return {};
    }
    return std::string(Trim(last.substr(OPENING.size(), last.size() - OPENING.size() - 2)));
}

bool OpenList(Reader& reader, std::string fillName = {})
{
    CheckRangeDeclared(reader, reader.prelude);
    CheckShapeDeclared(reader, reader.prelude);
    const std::string name = fillName.empty() ? ListName(reader.prelude) : fillName;
    reader.assignments = !fillName.empty();
    reader.fillName = fillName;
    reader.elements = 0;
    ++reader.lists;
    constexpr std::size_t NAMES_SHOWN = 8;
    if (reader.names.size() < NAMES_SHOWN && !name.empty()) {
        reader.names.push_back(name);
    }
    if (reader.options.table) {
        reader.keep = name == *reader.options.table;
        if (reader.keep && reader.found) {
            return Fail(reader, reader.line, "a second table named " + QuotedText(name) + " begins here");
        }
        reader.found = reader.found || reader.keep;
    } else if (reader.lists > 1) {
        std::string problem = "a second list begins here, but a file is read as one list";
        problem += name.empty() || reader.names.size() < 2
                       ? " (JSON: one array of points, not one array per line)"
                       : "; choose a table with --table NAME (here: " + NamesShown(reader.names) + ")";
        return Fail(reader, reader.line, problem);
    }
    SetDomain(reader);
    reader.strayLine = 0;
    reader.form = Form::Body;
    reader.depth = 0;
    reader.element.clear();
    reader.lineText.clear();
    return true;
}

void ClearPrelude(Reader& reader)
{
    reader.prelude.clear();
    reader.preludeHasEquals = false;
    reader.preludeHasPoints = false;
    reader.preludeBlank = true;
}

void CloseList(Reader& reader)
{
    reader.form = Form::Code;
    ClearPrelude(reader);
    reader.declared.reset();
    reader.lineText.clear();
    reader.keep = true;
}

// What may stand on a line after a list: closing brackets and separators,
// or a count constant ("const int TAPS_COUNT = 16;").
bool MayFollowList(std::string_view text)
{
    text = Trim(text);
    if (text.find_first_not_of("}]);, \t\r\v\f") == std::string_view::npos) {
        return true;
    }
    if (!text.ends_with(";")) {
        return false;
    }
    text.remove_suffix(1);
    const std::size_t equals = text.rfind('=');
    if (equals == std::string_view::npos || equals == 0 || text[equals - 1] == '=') {
        return false;
    }
    const std::string_view value = Trim(text.substr(equals + 1));
    return !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
}

bool AppendBounded(Reader& reader, std::string& text, char c, std::size_t limit, const char* what)
{
    if (text.size() >= limit) {
        return FailTooLong(reader, what, limit);
    }
    text += c;
    return true;
}

// The text before a list is kept for its last declaration only: a long
// stretch of code before it keeps its last part.
void AppendToPrelude(Reader& reader, char c)
{
    if (reader.prelude.size() >= MAX_LINE) {
        reader.prelude.erase(0, MAX_LINE / 2);
    }
    reader.prelude += c;
}

void EndCodeLine(Reader& reader)
{
    if (reader.inComment) {
        CheckRangeDeclared(reader, reader.comment);
        CheckShapeDeclared(reader, reader.comment);
        reader.inComment = false;
        reader.comment.clear();
    }
    if (reader.form == Form::Code) {
        if (reader.lists > 0 && reader.strayLine == 0 && !MayFollowList(reader.lineText)) {
            reader.strayLine = reader.line;
            reader.stray = reader.lineText;
        }
        AppendToPrelude(reader, '\n');
    } else if (reader.form == Form::Body && !reader.element.empty() && reader.element.back() != ' ') {
        AppendBounded(reader, reader.element, ' ', MAX_ELEMENT, "an element");
    }
    reader.lineText.clear();
    reader.lineHasText = false;
}


// One character of code (outside or inside a list), not a line end.
bool ReadCodeCharacter(Reader& reader, char c)
{
    if (reader.inComment) {
        if (++reader.commentLength > MAX_LINE) {
            return FailTooLong(reader, "a comment", MAX_LINE);
        }
        if (reader.comment.size() < MAX_LINE) {
            reader.comment += c;
        }
        return true;
    }
    if (reader.pendingSlash) {
        reader.pendingSlash = false;
        if (c == '/') {
            reader.inComment = true;
            reader.commentLength = 2;
            return true;
        }
        if (!ReadCodeCharacter(reader, '/')) {
            return false;
        }
    } else if (c == '/') {
        reader.pendingSlash = true;
        return true;
    }
    if (reader.form == Form::Code) {
        if (c == '#' && !reader.lineHasText) {
            reader.inComment = true;
            reader.commentLength = 1;
            return true;
        }
        reader.lineHasText = reader.lineHasText || !IsBlank(c);
        if (c == '{') {
            std::string filled = FilledName(reader.prelude);
            if (!filled.empty()) {
                return OpenList(reader, std::move(filled));
            }
        }
        const bool opens = ((c == '{' || c == '(') && reader.preludeHasEquals) ||
                           (c == '[' && (reader.preludeHasPoints || reader.preludeBlank));
        if (opens) {
            return OpenList(reader);
        }
        if (!AppendBounded(reader, reader.lineText, c, MAX_LINE, "a line")) {
            return false;
        }
        AppendToPrelude(reader, c);
        // The `=` of the declaration that the list belongs to, not one of a
        // statement before it (`const int COUNT = 3;` before a fill function).
        reader.preludeHasEquals = (reader.preludeHasEquals || c == '=') && c != ';' && c != '}';
        reader.preludeBlank = reader.preludeBlank && IsBlank(c);
        reader.preludeHasPoints = reader.preludeHasPoints || reader.prelude.ends_with("\"points\"");
        return true;
    }
    // Inside the list.
    if (c == ')' || c == ']' || c == '}') {
        if (reader.depth == 0) {
            if (!ParseElement(reader)) {
                return false;
            }
            reader.element.clear();
            CloseList(reader);
            reader.lineHasText = true;
            return true;
        }
        --reader.depth;
    } else if (c == '(' || c == '[' || c == '{') {
        ++reader.depth;
    } else if (c == (reader.assignments ? ';' : ',') && reader.depth == 0) {
        if (!ParseElement(reader)) {
            return false;
        }
        reader.element.clear();
        return true;
    }
    if (IsBlank(c)) {
        // Blanks only separate: one stands for any run of them.
        if (reader.element.empty() || reader.element.back() == ' ') {
            return true;
        }
        c = ' ';
    }
    if (reader.element.empty()) {
        reader.elementLine = reader.line;
    }
    return AppendBounded(reader, reader.element, c, MAX_ELEMENT, "an element");
}

// Code text, which may hold line ends; `reader.line` is the line being read.
void ReadCode(Reader& reader, std::string_view text)
{
    for (const char c : text) {
        if (!reader.error.empty()) {
            return;
        }
        if (c == '\n') {
            if (reader.pendingSlash) {
                reader.pendingSlash = false;
                ReadCodeCharacter(reader, '/');
            }
            EndCodeLine(reader);
            ++reader.line;
            reader.lineBegun = false;
        } else {
            reader.lineBegun = true;
            ReadCodeCharacter(reader, c);
        }
    }
}

bool ReadPlainLine(Reader& reader, std::string_view trimmed)
{
    if (trimmed.empty()) {
        return true;
    }
    if (!reader.domainSet) {
        SetDomain(reader);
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
        if (reader.point.size() > 3) {
            break;
        }
        position = end;
        while (position < trimmed.size() && IsBlank(trimmed[position])) {
            ++position;
        }
    }
    return AddPoint(reader, reader.line);
}

bool LooksLikeCode(std::string_view trimmed)
{
    return !trimmed.empty() &&
           (trimmed.front() == '{' || trimmed.front() == '[' || trimmed.find('=') != std::string_view::npos);
}

// One whole line while the form is Unknown or Plain; `ended`: a line end
// followed it.
void ReadLine(Reader& reader, std::string_view text, bool ended)
{
    ++reader.line;
    const std::string_view trimmed = Trim(text);
    if (reader.form == Form::Unknown) {
        if (trimmed.empty() || IsComment(trimmed)) {
            CheckRangeDeclared(reader, trimmed);
            CheckShapeDeclared(reader, trimmed);
            return;
        }
        reader.form = LooksLikeCode(trimmed) ? Form::Code : Form::Plain;
    }
    if (reader.form == Form::Plain) {
        ReadPlainLine(reader, trimmed);
        return;
    }
    ReadCode(reader, text);
    if (ended) {
        ReadCode(reader, "\n");
    }
}

// Feeds `text` to the reader: code a character at a time, plain lines whole
// (an unfinished last line is kept in `carry`).
void FeedText(Reader& reader, std::string& carry, std::string_view text)
{
    while (!text.empty() && reader.error.empty()) {
        if (reader.form == Form::Code || reader.form == Form::Body) {
            // The line being read was counted when it began.
            if (!carry.empty()) {
                std::string begun;
                begun.swap(carry);
                ReadCode(reader, begun);
            }
            ReadCode(reader, text);
            return;
        }
        const std::size_t newline = text.find('\n');
        const std::string_view part = text.substr(0, newline);
        if (carry.size() + part.size() > MAX_LINE) {
            // A line of code (one-line JSON) is read as it comes; any other
            // line this long is no line of a list.
            std::string begun;
            begun.swap(carry);
            const std::size_t taken = std::min(part.size(), MAX_LINE + 1 - begun.size());
            begun += part.substr(0, taken);
            ++reader.line;
            if (reader.form == Form::Unknown && !IsComment(Trim(begun)) && LooksLikeCode(Trim(begun))) {
                reader.form = Form::Code;
                ReadCode(reader, begun);
                ReadCode(reader, text.substr(taken));
                return;
            }
            FailTooLong(reader, "a line", MAX_LINE);
            return;
        }
        if (newline == std::string_view::npos) {
            carry += text;
            return;
        }
        if (carry.empty()) {
            ReadLine(reader, text.substr(0, newline), true);
        } else {
            carry += part;
            ReadLine(reader, carry, true);
            carry.clear();
        }
        text.remove_prefix(newline + 1);
    }
}

ReadResult Finish(Reader& reader, std::string& carry)
{
    if (reader.error.empty()) {
        if (reader.form == Form::Code || reader.form == Form::Body) {
            if (!carry.empty()) {
                std::string begun;
                begun.swap(carry);
                ReadCode(reader, begun);
            }
            if (reader.pendingSlash) {
                reader.pendingSlash = false;
                ReadCodeCharacter(reader, '/');
            }
            if (reader.lineBegun) {
                EndCodeLine(reader);
            } else if (reader.line > 1) {
                --reader.line;  // the text ended with a line end: no line follows it
            }
        } else if (!carry.empty()) {
            ReadLine(reader, carry, false);
        }
    }
    ReadResult result;
    if (reader.error.empty()) {
        if (reader.form == Form::Body || (reader.form == Form::Code && reader.lists == 0)) {
            Fail(reader, reader.line, "the list does not end");
        } else if (reader.options.table && reader.form == Form::Plain) {
            reader.error = "--table: a plain list has no tables to choose from";
        } else if (reader.options.table && !reader.found) {
            reader.error = "no table named " + QuotedText(*reader.options.table) +
                           (reader.names.empty() ? std::string() : " (here: " + NamesShown(reader.names) + ")");
        } else if (reader.strayLine != 0) {
            Fail(reader, reader.strayLine, QuotedText(Trim(reader.stray)) + " follows the end of the list");
        } else if (reader.coordinates.size == 0) {
            reader.error = "no points";
        }
    }
    if (!reader.error.empty()) {
        result.error = reader.error;
        return result;
    }
    result.rangeDeclared = reader.rangeDeclared;
    result.list = std::move(reader.list);
    result.list.coordinates = JoinCoordinates(reader.coordinates);
    result.shapeDeclared = std::move(reader.shapeDeclared);
    result.extentDeclared = std::move(reader.extentDeclared);
    result.lines = std::move(reader.lines);
    return result;
}

}  // namespace

std::size_t LineOfPoint(const ReadResult& result, std::size_t index)
{
    const auto after = std::upper_bound(result.lines.begin(), result.lines.end(), index,
                                        [](std::size_t value, const LineMark& mark) { return value < mark.point; });
    if (after == result.lines.begin()) {
        return 0;
    }
    const LineMark& mark = *std::prev(after);
    return mark.line + (index - mark.point);
}

ReadResult ReadPointListText(std::string_view text, const ReadOptions& options)
{
    Reader reader;
    reader.options = options;
    std::string carry;
    FeedText(reader, carry, text);
    return Finish(reader, carry);
}

ReadResult ReadPointList(int fd, const ReadOptions& options)
{
    Reader reader;
    reader.options = options;
    std::string carry;
    std::vector<char> buffer(1 << 16);
    while (reader.error.empty()) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by the parent: wait for input.
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, -1);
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
    return Finish(reader, carry);
}

ReadResult ReadPointListFile(const std::string& path, const ReadOptions& options)
{
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReadResult failed;
        failed.error = "cannot open " + EscapedText(path) + ": " + std::strerror(errno);
        return failed;
    }
    ReadResult result = ReadPointList(fd, options);
    if (!standardInput) {
        ::close(fd);
    }
    if (!result.error.empty()) {
        result.error.insert(0, (standardInput ? std::string("standard input") : EscapedText(path)) + ": ");
    }
    return result;
}

}  // namespace quorvell::kit
