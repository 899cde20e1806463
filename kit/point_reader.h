#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/point_list.h"

namespace quorvell::kit {

// How to read a list: where its coordinates lie and, in a file of several
// tables, which one.
struct ReadOptions {
    // The range given on the command line; none: the one the list declares
    // (a comment naming `--range signed`, JSON "range": "signed"), else [0, 1].
    std::optional<TableRange> range;
    // With no range given or declared, take coordinates anywhere in [-1, 1]
    // and leave the range to the caller (ReadResult::rangeDeclared): `seed`
    // tries both.
    bool eitherRange = false;
    // The table of this name (the array or constant the code declares).
    std::optional<std::string> table;
    // The coordinates are a shape's own (a disc's, a box's): any finite value
    // is taken, and the caller checks the points against the shape. A list
    // whose comment or JSON names a shape other than the cube is read so too.
    bool shapeCoordinates = false;
};

// Where the points' lines lie: from point `point` on, point i is on line
// `line` + (i - point), until the next mark.
struct LineMark {
    std::size_t point = 0;
    std::size_t line = 0;
};

// A point list read back, or the first problem found in its text.
struct ReadResult {
    PointList list;
    bool rangeDeclared = false;  // list.range was given or declared, not assumed
    std::string error;  // empty on success; otherwise one line, e.g. "line 7: 'abc' is not a number"
    // The shape the text declares: a comment naming `--shape NAME` and
    // `--extent 2x1` (a table's regenerating command), or JSON "shape":
    // "NAME" and "extent": [2, 1]; empty when none.
    std::string shapeDeclared;
    std::string extentDeclared;
    std::vector<LineMark> lines;  // a mark where the points stop being one a line
};

// The line that point `index` of a list read ends on.
std::size_t LineOfPoint(const ReadResult& result, std::size_t index);

// Reads a point list in any form that `quorvell` or `quorvell-kit` writes,
// found from the text itself:
//   plain      one point per line, coordinates separated by blanks or commas
//   array      `NAME ... = {` or `= TYPE(` up to the matching `}` or `)`: the
//              C++ array and the GLSL, HLSL, WGSL and Metal tables; each element
//              is a number (1-D) or `TYPE(x, y[, z])`; a suffix f is allowed
//   JSON       an object whose "points" is an array of numbers or of arrays, or
//              such an array alone
// Lines starting with // or # are comments. After the list only closing
// brackets, semicolons, comments and count constants (`... = 16;`) may
// follow; a second list is an error unless `table` names the one to read.
// Every coordinate must lie in the range (else an error naming its line).
// Reading is one pass over the text; only the points are kept, and no line
// or element may be longer than any that a list holds (an error at once).
ReadResult ReadPointList(int fd, const ReadOptions& options = {});
ReadResult ReadPointListText(std::string_view text, const ReadOptions& options = {});

// Reads a file, or standard input for "-" (waited on when it is
// non-blocking). Errors name the source: "FILE: line 7: ...", "standard
// input: line 7: ...", "cannot open FILE: ...", the file name escaped.
ReadResult ReadPointListFile(const std::string& path, const ReadOptions& options = {});

}  // namespace quorvell::kit
