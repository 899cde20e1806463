/*
 * Reads a point list, settles its shape and checks every point against it, reporting the first
 * failure to the user and returning it as a status. The order matters: the shape can be resolved
 * only once the list's dimension is known, and points are checked only after centred values are
 * mapped back.
 */
#include "kit/shaped_list.h"

#include "kit/quoted_text.h"
#include "kit/shape_measure.h"
#include "kit/text_output.h"

namespace quorvell::kit {

std::string SourceName(const std::string& input)
{
    return input == "-" ? std::string("standard input") : EscapedText(input);
}

ShapedList ReadShapedList(const std::string& input, ReadOptions options, const ShapeChoice& given)
{
    ShapedList shaped;
    const bool shapeGiven = given.kind.has_value() || given.extent.has_value();
    // Must be set before the read, since the reader gets its options there.
    options.shapeCoordinates = options.shapeCoordinates || shapeGiven;
    shaped.read = ReadPointListFile(input, options);
    ReadResult& read = shaped.read;
    if (!read.error.empty()) {
        ReportError(read.error);
        shaped.status = STATUS_BAD_INPUT;
        return shaped;
    }
    const std::optional<ShapeChoice> choice = ChosenOrNamedShape(given, read.shapeDeclared, read.extentDeclared);
    // With no shape given or recognised, the list is returned as read, with no point checked.
    if (!choice) {
        return shaped;
    }
    const ShapeInDimension resolved = ResolveShape(*choice, read.list.dimension);
    if (!resolved.problem.empty()) {
        ReportError(shapeGiven ? resolved.problem
                               : SourceName(input) + ": the list declares its shape: " + resolved.problem);
        // The status follows the source of the shape: bad usage for the command line, bad input
        // for the list.
        shaped.status = shapeGiven ? STATUS_BAD_USAGE : STATUS_BAD_INPUT;
        return shaped;
    }
    shaped.shape = resolved.shape;
    if (read.list.range == TableRange::Signed && SignedRangeApplies(resolved.shape.kind)) {
        UncentreList(resolved.shape, read.list);
        // Marks the values as mapped back, so they are not taken for centred ones again.
        read.list.range = TableRange::Unit;
    }
    if (const std::optional<PointOutside> outside = FindPointOutside(resolved.shape, read.list); outside) {
        ReportError(SourceName(input) + ": line " + std::to_string(LineOfPoint(read, outside->index)) + ": " +
                    outside->reason);
        shaped.status = STATUS_BAD_INPUT;
    }
    return shaped;
}

}  // namespace quorvell::kit
