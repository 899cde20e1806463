// The library's public entry points: argument checks around the sampler.
#include "quorvell/quorvell.h"

#include "sampling/maximal_sampler.h"
#include "sampling/random_source.h"
#include "sampling/sampler.h"
#include "sampling/shaped_sampler.h"
#include "sampling/shape.h"

namespace quorvell {
namespace {

// Shared body of the three Generate overloads. It turns away bad arguments before any draw is
// made, then seeds a fresh random source, so a call depends only on its arguments, and picks the
// sampler.
template <typename Sample>
Status GenerateFromSeed(uint32_t seed, std::span<Sample> out, const GenerateOptions& options)
{
    // The sample type alone gives the dimension: float is 1, Point2 (8 bytes) 2 and Point3 (12
    // bytes) 3.
    constexpr int dimension = sizeof(Sample) / sizeof(float);
    if (!ShapeFits(options.shape, dimension)) {
        return Status::ShapeMismatch;
    }
    if (out.size() > static_cast<uint64_t>(ShapeMaxCount(options.shape, dimension))) {
        return Status::CountTooLarge;
    }
    // An empty acceptedAt passes; otherwise it needs exactly one entry for each output point.
    if (!options.acceptedAt.empty() && options.acceptedAt.size() != out.size()) {
        return Status::InvalidArgument;
    }
    if (options.progression != Progression::Classic && options.progression != Progression::Maximal) {
        return Status::InvalidArgument;
    }
    RandomSource random;
    random.Seed(seed);
    switch (options.progression) {
    case Progression::Classic:
        // The classic progression has a separate sampler for the cube; the Maximal one takes every
        // shape through the options.
        if (options.shape.kind != ShapeKind::Cube) {
            return GenerateShapedSamples(random, out, options);
        }
        return GenerateSamples(random, out, options);
    case Progression::Maximal:
        return GenerateMaximalSamples(random, out, options);
    }
    return Status::InvalidArgument;
}

}  // namespace

// A value outside the enum leaves the switch and gets the fallback text, so the result is never
// null.
const char* StatusText(Status status) noexcept
{
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::CountTooLarge:
        return "count too large";
    case Status::OutOfMemory:
        return "out of memory";
    case Status::Stopped:
        return "stopped";
    case Status::InvalidArgument:
        return "invalid argument";
    case Status::ShapeMismatch:
        return "shape mismatch";
    }
    return "unknown status";
}

int64_t MaxCount(int dimension) noexcept
{
    return ShapeMaxCount(Shape{}, dimension);
}

int64_t MaxCount(int dimension, const GenerateOptions& options) noexcept
{
    return ShapeMaxCount(options.shape, dimension);
}

// Being noexcept, these overloads would end the program if an exception escaped, so failures have
// to travel as a Status.
Status Generate(uint32_t seed, std::span<float> out, const GenerateOptions& options) noexcept
{
    return GenerateFromSeed(seed, out, options);
}

Status Generate(uint32_t seed, std::span<Point2> out, const GenerateOptions& options) noexcept
{
    return GenerateFromSeed(seed, out, options);
}

Status Generate(uint32_t seed, std::span<Point3> out, const GenerateOptions& options) noexcept
{
    return GenerateFromSeed(seed, out, options);
}

}  // namespace quorvell
