#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvell/quorvell.h"

namespace quorvell::kit {

// The shape asked for on the command line (`--shape NAME [--extent 2x1]`),
// before the dimension is known.
struct ShapeChoice {
    std::optional<ShapeKind> kind;  // none: not given
    std::optional<std::string> extent;
};

// The shape of a choice in a dimension, or the reason it cannot be had there,
// one line for the user: "--shape disc: a disc set is 2-D, not 3-D",
// "--extent 2x1: the box is 3-D and needs three edge lengths, e.g. 4x1x1".
// No choice is the cube.
struct ShapeInDimension {
    Shape shape;
    std::string problem;  // empty when `shape` is good
};
ShapeInDimension ResolveShape(const ShapeChoice& choice, int dimension);

// The choice given on the command line when it names a shape or extent;
// otherwise the shape that the list's own text names (a table's comment or
// JSON), when it is one; otherwise none.
std::optional<ShapeChoice> ChosenOrNamedShape(const ShapeChoice& given, const std::string& shapeHint,
                                              const std::string& extentHint);

// The dimensions (a mask of bits 1 to 3) in which the library makes a shape.
unsigned ShapeDimensions(ShapeKind kind);

// A box's extents as the command line writes them: "2x1", "4x1x1.5", each the
// shortest text of the float.
std::string ExtentText(const Shape& shape, int dimension);

// The shape's words for a regenerating command: "" for the cube, " --shape
// disc", " --shape box --extent 2x1".
std::string ShapeArguments(const Shape& shape, int dimension);

// Whether `--range signed` applies: the cube, box and periodic shapes lie in
// [0, 1] (the box in [0, e]); the others are centred at 0 already.
bool SignedRangeApplies(ShapeKind kind);

// "the disc", "a cube", ... for messages: ShapeName with an article.
std::string ShapePhrase(ShapeKind kind);

}  // namespace quorvell::kit
