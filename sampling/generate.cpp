// The library's public entry points: argument checks around the sampler.
#include "quorvell/quorvell.h"

#include "sampling/lattice.h"
#include "sampling/random_source.h"
#include "sampling/sampler.h"

namespace quorvell {
namespace {

// The number of distinct 2-D candidates that one period (2^32 draws) of the
// random source yields: it takes two draws per candidate, so a run sees only
// 2^31 candidate positions, and these cover this many of the 2^30 lattice
// pairs, whatever the seed (counted by tests/tools/count_limit_sweep).
constexpr int64_t REACHABLE_PAIRS = 942899200;

template <typename Sample>
Status GenerateFromSeed(uint32_t seed, std::span<Sample> out, const GenerateOptions& options)
{
    constexpr int dimension = sizeof(Sample) / sizeof(float);
    if (out.size() > static_cast<uint64_t>(MaxCount(dimension))) {
        return Status::CountTooLarge;
    }
    if (!options.acceptedAt.empty() && options.acceptedAt.size() != out.size()) {
        return Status::InvalidArgument;
    }
    RandomSource random;
    random.Seed(seed);
    return GenerateSamples(random, out, options);
}

}  // namespace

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
    }
    return "unknown status";
}

int64_t MaxCount(int dimension) noexcept
{
    switch (dimension) {
    case 1:
        // Equal samples always conflict, so each lattice value holds one.
        return LATTICE_SIZE;
    case 2:
        return REACHABLE_PAIRS;
    case 3:
        // Counts are 32-bit; one period yields 2^31 distinct triples.
        return INT32_MAX;
    default:
        return 0;
    }
}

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
