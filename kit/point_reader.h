#pragma once

#include <string>
#include <string_view>

#include "kit/point_list.h"

namespace quorvell::kit {

// A point list read back, or the first problem found in its text.
struct ReadResult {
    PointList list;
    std::string error;  // empty on success; otherwise one line, e.g. "line 7: 'abc' is not a number"
};

// Reads a point list in any form that `quorvell` or `quorvell-kit table`
// writes, found from the text itself:
//   plain      one point per line, coordinates separated by blanks or commas
//   array      `NAME ... = {` or `= TYPE(` up to the matching `}` or `)`: the
//              C++ array and the GLSL, HLSL, WGSL and Metal tables; each element
//              is a number (1-D) or `TYPE(x, y[, z])`; a suffix f is allowed
//   JSON       an object whose "points" is an array of numbers or of arrays, or
//              such an array alone
// Lines starting with // or # before the list are comments. Tables over
// [-1, 1] (a comment naming `--range signed`, JSON "range": "signed", or any
// negative coordinate) are mapped back to [0, 1] by (v + 1) / 2.
// Reading is one pass over the text, a line at a time; only the points are
// kept.
ReadResult ReadPointList(int fd);
ReadResult ReadPointListText(std::string_view text);

// Reads a file, or standard input for "-". Errors name the source: "FILE:
// line 7: ...", "standard input: line 7: ...", "cannot open FILE: ...".
ReadResult ReadPointListFile(const std::string& path);

}  // namespace quorvell::kit
