#pragma once

#include <optional>
#include <string>

#include "kit/kit_commands.h"
#include "kit/point_reader.h"
#include "kit/shape_choice.h"
#include "quorvell/quorvell.h"

namespace quorvell::kit {

// A list read for `report` and `seed` as the points of a shape: the shape
// given (--shape, --extent) or declared by the list (a table's comment or
// JSON), its points in the shape's own coordinates (a table of the cube, box
// or periodic shape centred at 0 moved back), each checked against the shape.
struct ShapedList {
    ReadResult read;
    std::optional<Shape> shape;  // none: no shape given or declared
    int status = STATUS_OK;      // otherwise the error was reported
};

// Reads the list; a problem is reported on standard error (status 2 for a
// shape given wrongly, 1 for the list: a point outside its shape names its
// line).
ShapedList ReadShapedList(const std::string& input, ReadOptions options, const ShapeChoice& given);

// The name of the input in messages: "standard input", or the file name.
std::string SourceName(const std::string& input);

}  // namespace quorvell::kit
