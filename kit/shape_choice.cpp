/*
 * Turns the shape words of a command line, or those a list carries, into a library shape for one
 * dimension, and writes a shape back as such words. ChosenOrNamedShape picks the source of the
 * words, and ResolveShape checks them in steps, each of which relies on the ones before. What the
 * library can make is asked of MaxCount rather than kept in a table here. A failure is returned as
 * text in `problem`, so callers must test that before they use the shape.
 */
#include "kit/shape_choice.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "kit/float_text.h"

namespace quorvell::kit {
namespace {

// The lengths of "2x1" or "4x1x1.5": positive finite decimal numbers between
// the x's; none when the text is not that.
std::optional<std::vector<float>> ParseExtent(std::string_view text)
{
    std::vector<float> lengths;
    while (true) {
        const std::size_t x = text.find('x');
        const std::string_view part = text.substr(0, x);
        float value = 0.0f;
        const char* end = part.data() + part.size();
        const std::from_chars_result result = std::from_chars(part.data(), end, value, std::chars_format::fixed);
        // from_chars also reads "-1", "inf" and "nan", so the value is tested as well as the
        // parse. Fixed format stops at the e of "1e3", which then fails the test that the whole
        // part was used.
        if (part.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value) ||
            !(value > 0.0f)) {
            return std::nullopt;
        }
        lengths.push_back(value);
        if (x == std::string_view::npos) {
            return lengths;
        }
        // After a trailing x, as in "2x", the rest is empty and the next turn rejects it.
        text.remove_prefix(x + 1);
    }
}

std::string DimensionList(unsigned mask)
{
    std::string text;
    for (int d = 1; d <= 3; ++d) {
        if ((mask & (1u << d)) == 0) {
            continue;
        }
        if (!text.empty()) {
            // No bits above d means that this is the last dimension: bits 1 to 3 give "1-D, 2-D or
            // 3-D", bits 2 and 3 give "2-D or 3-D".
            text += (mask >> (d + 1)) == 0 ? " or " : ", ";
        }
        text += std::to_string(d) + "-D";
    }
    return text;
}

}  // namespace

unsigned ShapeDimensions(ShapeKind kind)
{
    unsigned mask = 0;
    GenerateOptions options;
    options.shape.kind = kind;
    for (int d = 1; d <= 3; ++d) {
        // A shape counts as made in a dimension when the library allows at least one point there,
        // with every option but the kind at its default.
        if (MaxCount(d, options) > 0) {
            mask |= 1u << d;
        }
    }
    return mask;
}

std::string ShapePhrase(ShapeKind kind)
{
    return std::string("the ") + ShapeName(kind) + " shape";
}

ShapeInDimension ResolveShape(const ShapeChoice& choice, int dimension)
{
    ShapeInDimension resolved;
    const ShapeKind kind = choice.kind.value_or(ShapeKind::Cube);
    resolved.shape.kind = kind;
    const unsigned dimensions = ShapeDimensions(kind);
    // The mask has no bits outside 1 to 3, so past this test the dimension is one of these, which
    // bounds the writes to `extent` below.
    if ((dimensions & (1u << dimension)) == 0) {
        resolved.problem = std::string("--shape ") + ShapeName(kind) + ": " + ShapePhrase(kind) + " is " +
                           DimensionList(dimensions) + ", not " + std::to_string(dimension) + "-D";
        return resolved;
    }
    if (kind != ShapeKind::Box) {
        // An extent given without a kind ends here too, since the kind then defaulted to the cube.
        if (choice.extent) {
            resolved.problem = "--extent: only the box shape has extents (--shape box --extent 2x1)";
        }
        return resolved;
    }
    const char* example = dimension == 2 ? "2x1" : "4x1x1";
    if (!choice.extent) {
        resolved.problem = std::string("--shape box needs its edge lengths: --extent ") + example;
        return resolved;
    }
    const std::optional<std::vector<float>> lengths = ParseExtent(*choice.extent);
    if (!lengths) {
        resolved.problem = "--extent " + *choice.extent + ": not edge lengths such as " + example +
                           " (positive numbers joined by x)";
        return resolved;
    }
    if (lengths->size() != static_cast<std::size_t>(dimension)) {
        resolved.problem = "--extent " + *choice.extent + ": the box is " + std::to_string(dimension) +
                           "-D and needs " + (dimension == 2 ? "two" : "three") + " edge lengths, e.g. " + example;
        return resolved;
    }
    for (std::size_t axis = 0; axis < lengths->size(); ++axis) {
        resolved.shape.extent[axis] = (*lengths)[axis];
    }
    // Lengths can be well formed and still be refused by the library, so it is asked again with
    // the real extents.
    GenerateOptions options;
    options.shape = resolved.shape;
    if (MaxCount(dimension, options) <= 0) {
        resolved.problem = "--extent " + *choice.extent + ": the library makes no box of these edge lengths";
    }
    return resolved;
}

std::optional<ShapeChoice> ChosenOrNamedShape(const ShapeChoice& given, const std::string& shapeHint,
                                              const std::string& extentHint)
{
    // The two sources are never mixed: an extent alone on the command line is returned without a
    // kind, even if the list names one.
    if (given.kind || given.extent) {
        return given;
    }
    const std::optional<ShapeKind> named = ParseShapeName(shapeHint);
    if (!named) {
        return std::nullopt;
    }
    ShapeChoice choice;
    choice.kind = named;
    if (!extentHint.empty()) {
        choice.extent = extentHint;
    }
    return choice;
}

std::string ExtentText(const Shape& shape, int dimension)
{
    std::string text;
    for (int axis = 0; axis < dimension && axis < 3; ++axis) {
        if (axis > 0) {
            text += 'x';
        }
        text += ShortestFloatText(shape.extent[axis]);
    }
    return text;
}

std::string ShapeArguments(const Shape& shape, int dimension)
{
    // The cube needs no words because ResolveShape takes a missing choice as the cube. Other
    // shapes start with a space, so the text can be appended straight to a command.
    if (shape.kind == ShapeKind::Cube) {
        return {};
    }
    std::string text = std::string(" --shape ") + ShapeName(shape.kind);
    if (shape.kind == ShapeKind::Box) {
        text += " --extent " + ExtentText(shape, dimension);
    }
    return text;
}

bool SignedRangeApplies(ShapeKind kind)
{
    return kind == ShapeKind::Cube || kind == ShapeKind::Box || kind == ShapeKind::Periodic;
}

}  // namespace quorvell::kit
