#include "kit/seed_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "kit/generated_set.h"
#include "sampling/maximal_schedule.h"
#include "sampling/shape_lattice.h"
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
RunCheck RunBeginsWith(uint32_t seed, int dimension, Progression progression, const std::vector<uint16_t>& values,
                       std::size_t count, const std::function<void(double)>& progress)
{
    GenerateOptions options;
    options.progression = progression;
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

// The side of the boxes of a cube's first grid, the same along every axis.
template <int Dim>
int32_t CubeFirstBoxSide()
{
    int32_t side[Dim];
    FirstBoxSides(CubeLattice<Dim>{}, INITIAL_MIN_DISTANCE, side);
    return side[0];
}

// The first point of a Maximal run from `source`: a box of the first grid
// (none is covered yet), then a lattice point in it (maximal_schedule.h).
template <int Dim>
bool MaximalFirstPointIs(RandomSource source, const std::vector<uint16_t>& values)
{
    const int32_t side = CubeFirstBoxSide<Dim>();
    const int32_t perAxis = (LATTICE_SIZE + side - 1) / side;
    std::size_t boxes = 1;
    for (int axis = 0; axis < Dim; ++axis) {
        boxes *= static_cast<std::size_t>(perAxis);
    }
    std::size_t pick = PickIndex(source, boxes);
    LatticeBox<Dim> box{};
    for (int axis = 0; axis < Dim; ++axis) {
        const auto start = static_cast<int32_t>(pick % static_cast<std::size_t>(perAxis)) * side;
        pick /= static_cast<std::size_t>(perAxis);
        box.low[axis] = static_cast<uint16_t>(start);
        box.high[axis] = static_cast<uint16_t>(std::min(start + side, LATTICE_SIZE) - 1);
    }
    const LatticePoint<Dim> point = DrawInBox(source, box);
    for (int axis = 0; axis < Dim; ++axis) {
        if (point.index[axis] != values[static_cast<std::size_t>(axis)]) {
            return false;
        }
    }
    return true;
}

// The seeds (below 2^31) whose Maximal run begins with the first point of
// `values`.
template <int Dim>
std::vector<uint32_t> MaximalSeedsOfFirstPoint(const std::vector<uint16_t>& values)
{
    // The x coordinate k lies in the box from low = k - k % side, of width w;
    // its offset k - low is (v w) >> 30 for the 30 bits v of the two draws,
    // of which the first, the state's bits 16 to 30 after the run's third
    // draw, is the high half.
    const int32_t side = CubeFirstBoxSide<Dim>();
    const int32_t k = values[0];
    const int32_t low = k - k % side;
    const uint64_t width = static_cast<uint64_t>(std::min(low + side, LATTICE_SIZE) - low);
    const auto offset = static_cast<uint64_t>(k - low);
    // The smallest and largest v with (v w) >> 30 == offset.
    const uint64_t first = ((offset << 30) + width - 1) / width;
    const uint64_t last = (((offset + 1) << 30) + width - 1) / width - 1;
    std::vector<uint32_t> seeds;
    for (uint64_t high = first >> 15; high <= (last >> 15); ++high) {
        for (uint32_t bits = 0; bits < (1u << 16); ++bits) {
            const uint32_t state = static_cast<uint32_t>(high) << 16 | bits;
            uint32_t seed = state;
            for (int step = 0; step < 3; ++step) {
                seed = SeedBeforeState(seed);
            }
            if (MaximalFirstPointIs<Dim>(RandomSource{seed}, values)) {
                seeds.push_back(seed & 0x7FFFFFFFu);
            }
        }
    }
    return seeds;
}

// The seeds (below 2^31) whose Classic run begins with the first point of
// `values` (and in 1-D may go on to its second).
std::vector<uint32_t> ClassicSeedsOfFirstPoint(const std::vector<uint16_t>& values, int dimension, std::size_t count)
{
    // The first point is always the run's first candidate: its coordinates
    // are the first `dimension` draws.
    std::vector<uint32_t> seeds;
    for (uint32_t low = 0; low < (1u << 16); ++low) {
        RandomSource source{(static_cast<uint32_t>(values[0]) << 16) | low};
        bool matches = true;
        for (int axis = 1; axis < dimension && matches; ++axis) {
            matches = source.Next() == values[static_cast<std::size_t>(axis)];
        }
        if (matches && dimension == 1 && count > 1) {
            matches = SecondPointMayFollow(source, values[0], values[1]);
        }
        if (matches) {
            // Bit 31 of the state never reaches a draw; the seed below
            // 2^31 stands for both.
            seeds.push_back(SeedBeforeState((static_cast<uint32_t>(values[0]) << 16) | low) & 0x7FFFFFFFu);
        }
    }
    return seeds;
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
    constexpr std::size_t PREFIX = 16;
    for (const TableRange range : ranges) {
        const std::optional<std::vector<uint16_t>> values = LatticeValues(list.coordinates, range);
        if (!values) {
            continue;
        }
        for (const Progression progression : {Progression::Classic, Progression::Maximal}) {
            // A list of 16 points or more that a Classic run begins with is
            // not also the beginning of a Maximal run (that would take 16
            // points of 30 or more bits each alike): the Maximal seeds, slower
            // to find, are looked for only when that leaves a doubt.
            if (progression == Progression::Maximal && count >= PREFIX && search.count > 0) {
                continue;
            }
            std::vector<uint32_t> seeds;
            if (progression == Progression::Classic) {
                seeds = ClassicSeedsOfFirstPoint(*values, dimension, count);
            } else if (dimension == 1) {
                seeds = MaximalSeedsOfFirstPoint<1>(*values);
            } else if (dimension == 2) {
                seeds = MaximalSeedsOfFirstPoint<2>(*values);
            } else {
                seeds = MaximalSeedsOfFirstPoint<3>(*values);
            }
            std::sort(seeds.begin(), seeds.end());
            seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());

            const std::size_t prefix = std::min(count, PREFIX);
            for (const uint32_t seed : seeds) {
                // A list of one point is the first point of every seed found.
                RunCheck check = count == 1 ? RunCheck::Begins
                                            : RunBeginsWith(seed, dimension, progression, *values, prefix, {});
                if (check == RunCheck::Begins && count > prefix) {
                    check = RunBeginsWith(seed, dimension, progression, *values, count, progress);
                }
                if (check == RunCheck::OutOfMemory) {
                    search.outOfMemory = true;
                    search.uncheckedSeed = seed;
                    return search;
                }
                if (check == RunCheck::Begins) {
                    ++search.count;
                    if (search.first.size() < FIRST_SHOWN) {
                        search.first.push_back(SeedMatch{seed, range, progression});
                    }
                }
            }
        }
    }
    return search;
}

}  // namespace quorvell::kit
