#include "kit/seed_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "kit/generated_set.h"
#include "sampling/random_source.h"

namespace quorvell::kit {
namespace {

constexpr uint32_t MULTIPLIER = 214013u;
constexpr uint32_t INCREMENT = 2531011u;

// Newton's iteration x <- x (2 - a x) doubles the number of correct low bits;
// an odd a is its own inverse modulo 8 (3 bits), so four steps give 48 >= 32.
constexpr uint32_t InverseModulo2To32(uint32_t a)
{
    uint32_t x = a;
    for (int i = 0; i < 4; ++i) {
        x *= 2u - a * x;
    }
    return x;
}

constexpr uint32_t INVERSE_MULTIPLIER = InverseModulo2To32(MULTIPLIER);
static_assert(MULTIPLIER * INVERSE_MULTIPLIER == 1u);

constexpr int LATTICE_MAX = 32767;
// Six significant digits are off by at most 5e-7 in [0.1, 1] (less below), and
// a table over [-1, 1] halves that on the way back: far inside a tenth of a
// lattice step (3.05e-6).
constexpr double LATTICE_TOLERANCE = 0.1;

// The lattice values of the coordinates, or none when one is off the lattice.
std::optional<std::vector<uint16_t>> LatticeValues(const std::vector<double>& coordinates, TableRange range)
{
    std::vector<uint16_t> values;
    values.reserve(coordinates.size());
    for (const double given : coordinates) {
        const double coordinate = range == TableRange::Signed ? (given + 1.0) / 2.0 : given;
        const double scaled = coordinate * LATTICE_MAX;
        const double nearest = std::nearbyint(scaled);
        if (!(nearest >= 0.0 && nearest <= LATTICE_MAX) || std::fabs(scaled - nearest) > LATTICE_TOLERANCE) {
            return std::nullopt;
        }
        values.push_back(static_cast<uint16_t>(nearest));
    }
    return values;
}

uint16_t LatticeValue(float coordinate)
{
    return static_cast<uint16_t>(std::nearbyint(static_cast<double>(coordinate) * LATTICE_MAX));
}

enum class RunCheck { Begins, Differs, OutOfMemory };

// Whether the run of `seed` begins with the first `count` points of `values`.
RunCheck RunBeginsWith(uint32_t seed, int dimension, const std::vector<uint16_t>& values, std::size_t count,
                       const std::function<void(double)>& progress)
{
    GenerateOptions options;
    if (progress) {
        options.progress = [&](std::size_t done) {
            progress(static_cast<double>(done) / static_cast<double>(count));
            return true;
        };
    }
    const GeneratedSet set = GenerateSet(seed, dimension, count, options);
    if (set.status != Status::Ok) {
        return RunCheck::OutOfMemory;
    }
    const std::span<const float> coordinates = Coordinates(set);
    for (std::size_t i = 0; i < coordinates.size(); ++i) {
        if (LatticeValue(coordinates[i]) != values[i]) {
            return RunCheck::Differs;
        }
    }
    return RunCheck::Begins;
}

// In 1-D the first point fixes only 15 bits, leaving 65536 seeds; the second
// point settles nearly all of them without a run. The second point of a run is
// the first of the next 999 draws (a search's 1000th candidate is never kept)
// that lies farther than the starting minimum distance 0.5 from the first:
// lattice values 16384 or more apart (16383 / 32767 is 1.5e-5 below 0.5, far
// beyond any rounding of the floats). Returns false only when the run's second
// point is known and differs; when no draw qualifies, the search shrinks its
// distance and the seed is left to the check by Generate.
bool SecondPointMayFollow(RandomSource source, int first, int second)
{
    constexpr int ATTEMPTS = 999;
    constexpr int FARTHER_THAN_HALF = 16384;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const int draw = source.Next();
        if (std::abs(draw - first) >= FARTHER_THAN_HALF) {
            return draw == second;
        }
    }
    return true;
}

}  // namespace

uint32_t SeedBeforeState(uint32_t state)
{
    return (state - INCREMENT) * INVERSE_MULTIPLIER;
}

SeedSearch FindSeeds(const PointList& list, std::span<const TableRange> ranges,
                     const std::function<void(double)>& progress)
{
    SeedSearch search;
    const int dimension = list.dimension;
    const std::size_t count = PointCount(list);
    if (count == 0 || dimension < 1 || dimension > 3 || static_cast<int64_t>(count) > MaxCount(dimension)) {
        return search;
    }
    constexpr std::size_t FIRST_SHOWN = 8;
    for (const TableRange range : ranges) {
        const std::optional<std::vector<uint16_t>> values = LatticeValues(list.coordinates, range);
        if (!values) {
            continue;
        }
        // The first point is always the run's first candidate: its
        // coordinates are the first `dimension` draws.
        std::vector<uint32_t> seeds;
        for (uint32_t low = 0; low < (1u << 16); ++low) {
            RandomSource source{(static_cast<uint32_t>((*values)[0]) << 16) | low};
            bool matches = true;
            for (int axis = 1; axis < dimension && matches; ++axis) {
                matches = source.Next() == (*values)[static_cast<std::size_t>(axis)];
            }
            if (matches && dimension == 1 && count > 1) {
                matches = SecondPointMayFollow(source, (*values)[0], (*values)[1]);
            }
            if (matches) {
                // Bit 31 of the state never reaches a draw; the seed below
                // 2^31 stands for both.
                seeds.push_back(SeedBeforeState((static_cast<uint32_t>((*values)[0]) << 16) | low) & 0x7FFFFFFFu);
            }
        }
        std::sort(seeds.begin(), seeds.end());

        constexpr std::size_t PREFIX = 16;
        const std::size_t prefix = std::min(count, PREFIX);
        for (const uint32_t seed : seeds) {
            // A list of one point is the first draws of every seed found.
            RunCheck check = count == 1 ? RunCheck::Begins : RunBeginsWith(seed, dimension, *values, prefix, {});
            if (check == RunCheck::Begins && count > prefix) {
                check = RunBeginsWith(seed, dimension, *values, count, progress);
            }
            if (check == RunCheck::OutOfMemory) {
                search.outOfMemory = true;
                search.uncheckedSeed = seed;
                return search;
            }
            if (check == RunCheck::Begins) {
                ++search.count;
                if (search.first.size() < FIRST_SHOWN) {
                    search.first.push_back(SeedMatch{seed, range});
                }
            }
        }
    }
    return search;
}

}  // namespace quorvell::kit
