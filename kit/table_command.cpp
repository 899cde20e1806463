/*
 * Carries out the table command: it turns the options into a request, generates the points and
 * writes them to standard output in the chosen language. The request gathers what the writers
 * state about the table, while a second set of options steers the generator, so shape and
 * progression go into both. Every check of the options that needs no points comes before
 * generation, and nothing reaches standard output until the whole set exists. The last step only
 * picks a writer by language; it takes a finished request and coordinates, so it also serves
 * tables whose points were not generated here.
 */
#include <chrono>
#include <cstdint>
#include <string>

#include <sys/random.h>

#include "kit/generated_set.h"
#include "kit/kit_commands.h"
#include "kit/progress_bar.h"
#include "kit/quoted_text.h"
#include "kit/shape_choice.h"
#include "kit/text_output.h"
#include "output/number_text.h"

namespace quorvell::kit {
namespace {

// A seed from the operating system's random source, below 2^31 (bit 31 never
// matters); the clock when that source fails.
uint32_t RandomSeed()
{
    uint32_t seed = 0;
    // A short read counts as a failure too, so the seed never mixes bytes from the source with
    // leftover zeros.
    if (::getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
        seed = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return seed & 0x7FFFFFFFu;
}

}  // namespace

int RunTable(const TableOptions& options)
{
    TableRequest request;
    request.dimension = options.dimension;
    request.count = options.count;
    request.language = options.language;
    request.range = options.range;
    request.progression = options.progression;
    // The name is checked only when given: a text table passes with the default name, but an
    // explicit one is refused.
    if (options.name) {
        const std::string problem = NameOptionProblem(*options.name, options.language);
        if (!problem.empty()) {
            ReportError(problem);
            return STATUS_BAD_USAGE;
        }
        request.name = *options.name;
        request.nameGiven = true;
    }
    const ShapeInDimension shape = ResolveShape(options.shape, options.dimension);
    if (!shape.problem.empty()) {
        ReportError(shape.problem);
        return STATUS_BAD_USAGE;
    }
    request.shape = shape.shape;
    if (options.range == TableRange::Signed && !SignedRangeApplies(shape.shape.kind)) {
        ReportError(std::string("--range signed: ") + ShapePhrase(shape.shape.kind) +
                    " is centred at 0 already; signed applies to the cube, box and periodic shapes");
        return STATUS_BAD_USAGE;
    }
    GenerateOptions generateOptions;
    generateOptions.shape = shape.shape;
    generateOptions.progression = options.progression;
    // The limit depends on the generator's options, so shape and progression must be set before
    // this call.
    const int64_t limit = MaxCount(options.dimension, generateOptions);
    if (options.count > limit) {
        ReportError("count: at most " + std::to_string(limit) + " points in " + std::to_string(options.dimension) +
                    "-D" + (shape.shape.kind == ShapeKind::Cube ? "" : std::string(" for ") + ShapePhrase(shape.shape.kind)));
        return STATUS_BAD_USAGE;
    }
    const bool seedGiven = options.seed.has_value() || options.frame.has_value();
    request.frame = options.frame;
    // A frame wins over a seed given with it, and the seed is dereferenced only when there is no
    // frame, where seedGiven means it has a value. The mask applies to all three sources, so the
    // seed stated is the one generated from: 0x80000007 becomes 7.
    request.seed = (options.frame ? FrameSeed(*options.frame) : seedGiven ? *options.seed : RandomSeed()) & 0x7FFFFFFFu;
    const bool plain = options.language == TableLanguage::Text || options.language == TableLanguage::Csv;
    // A drawn seed is unknown to the caller; for text and csv it goes to standard error, apart
    // from the table's own output.
    if (!seedGiven && plain) {
        WriteStandardError("seed " + std::to_string(request.seed));
    }

    ProgressBar bar = StartProgress("generating");
    generateOptions.progress = [&](std::size_t done) {
        ShowProgress(bar, static_cast<double>(done) / static_cast<double>(options.count));
        return true;
    };
    GeneratedSet set = GenerateSet(request.seed, request.dimension, static_cast<std::size_t>(request.count),
                                   generateOptions);
    EndProgress(bar);
    if (set.status == Status::ShapeMismatch) {
        // The library decides which shapes each progression fills; its word
        // stands.
        ReportError(std::string("--progression ") + ProgressionName(options.progression) + " with --shape " +
                    ShapeName(shape.shape.kind) + ": " + StatusText(set.status) + " (the library makes no " +
                    ProgressionName(options.progression) + " sets of " + ShapePhrase(shape.shape.kind) + " yet)");
        return STATUS_BAD_USAGE;
    }
    if (set.status != Status::Ok) {
        ReportError("not enough memory for " + FormatCount(request.count) + " points");
        return STATUS_BAD_INPUT;
    }
    if (request.range == TableRange::Signed) {
        // Centred at 0: 2u - e for a box edge e, 2u - 1 in the unit cube.
        const std::span<float> coordinates = Coordinates(set);
        const std::size_t dimension = static_cast<std::size_t>(request.dimension);
        for (std::size_t i = 0; i < coordinates.size(); ++i) {
            // Coordinates lie point after point, so i % dimension is the axis. With extent 2 by 1,
            // the point (1.5, 0.25) becomes (1, -0.5). The change is made in the set itself, which
            // the writer reads below.
            const float edge = request.shape.kind == ShapeKind::Box ? request.shape.extent[i % dimension] : 1.0f;
            coordinates[i] = 2.0f * coordinates[i] - edge;
        }
    }

    LineWriter writer = StandardOutputWriter();
    WriteTable(writer, request, Coordinates(set));
    return FinishLines(writer, "standard output");
}

std::string NameOptionProblem(const std::string& name, TableLanguage language)
{
    if (!HasArrayName(language)) {
        return std::string("--name: the ") + LanguageKeyword(language) + " language has no array name";
    }
    const std::string problem = IdentifierProblem(name, language);
    // The problem is a phrase that completes "it ...", not a sentence of its own.
    if (!problem.empty()) {
        return "--name: " + QuotedText(name) + " is not a valid name in " + LanguageKeyword(language) + ": it " +
               problem;
    }
    return {};
}

void WriteTable(LineWriter& writer, const TableRequest& request, std::span<const float> coordinates)
{
    // Every language has a case and there is no default, so a compiler can warn when a new one is
    // left out; without a case it would write nothing.
    switch (request.language) {
    case TableLanguage::Text:
    case TableLanguage::Csv:
    case TableLanguage::Cpp:
        WritePlainTable(writer, request, coordinates);
        break;
    case TableLanguage::Cpp17:
        WriteCppHeaderTable(writer, request, coordinates);
        break;
    case TableLanguage::Glsl100:
        WriteGlsl100Table(writer, request, coordinates);
        break;
    case TableLanguage::Glsl:
    case TableLanguage::Hlsl:
    case TableLanguage::Wgsl:
    case TableLanguage::Metal:
        WriteShaderTable(writer, request, coordinates);
        break;
    case TableLanguage::Json:
        WriteJsonTable(writer, request, coordinates);
        break;
    }
}

}  // namespace quorvell::kit
