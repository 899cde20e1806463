// report's and seed's whole path, from the text to the answer, on small
// inputs: the prefix quality against a test of every pair, and every seed
// that seed finds remaking the list. Inputs beginning with 0xFF are read as
// a table to make (seed, dimension, count, language, range), whose seed must
// be found again.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "kit/generated_set.h"
#include "kit/point_reader.h"
#include "kit/prefix_quality.h"
#include "kit/seed_search.h"
#include "kit/table_languages.h"

namespace {

using quorvell::kit::TableLanguage;
using quorvell::kit::TableRange;

// Longer lists are read but not measured or searched. CheckQuality compares every pair, and does
// so again for each row, so 300 points already cost about 45,000 distances for the steps and
// 90,000 for a row of that length.
constexpr std::size_t MOST_POINTS = 300;

// Aborts in every build, unlike assert, which NDEBUG removes; the fuzzer takes the abort as a
// crash and keeps the input.
void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "report_seed_fuzz: %s\n", what);
        std::abort();
    }
}

double DistanceSquared(const quorvell::kit::PointList& list, std::size_t a, std::size_t b)
{
    const std::size_t d = static_cast<std::size_t>(list.dimension);
    double sum = 0.0;
    for (std::size_t axis = 0; axis < d; ++axis) {
        // Coordinates lie flat, point after point: in 3-D, point 2 starts at index 6.
        const double difference = list.coordinates[a * d + axis] - list.coordinates[b * d + axis];
        sum += difference * difference;
    }
    return sum;
}

// The smallest distance of every prefix and the rows' means, by every pair.
void CheckQuality(quorvell::kit::PointList list)
{
    // The copy must be taken before the measuring call, which may reorder the list it is given;
    // the reference loops below rely on the original order too.
    const quorvell::kit::PointList original = list;
    const quorvell::kit::PrefixQuality quality = quorvell::kit::MeasurePrefixQuality(list);
    Check(list.coordinates == original.coordinates, "the list was not put back in order");
    const std::size_t count = quorvell::kit::PointCount(list);
    std::vector<quorvell::kit::DistanceStep> steps;
    double smallest = INFINITY;
    // Point i completes the prefix of i + 1 points, so only its distances to earlier points can
    // lower the smallest. Nearest squares of 0.25, 0.36 and 0.04 for i = 1, 2, 3 give the steps
    // {2, 0.5} and {4, 0.2}.
    for (std::size_t i = 1; i < count; ++i) {
        double nearest = INFINITY;
        for (std::size_t j = 0; j < i; ++j) {
            nearest = std::min(nearest, DistanceSquared(list, i, j));
        }
        // An equal distance adds no step. The first pair always adds one, even if its squared
        // distance overflows to infinity and so is not below the starting value.
        if (nearest < smallest || i == 1) {
            smallest = nearest;
            steps.push_back({i + 1, std::sqrt(nearest)});
        }
    }
    Check(quality.steps.size() == steps.size(), "another number of steps");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Compared without tolerance, so the kit's distances must round exactly as DistanceSquared
        // and the square root here do.
        Check(quality.steps[i].n == steps[i].n && quality.steps[i].distance == steps[i].distance, "another step");
    }
    for (const quorvell::kit::PrefixRow& row : quality.rows) {
        double sum = 0.0;
        for (std::size_t i = 0; i < row.n; ++i) {
            double nearest = INFINITY;
            // Unlike in the steps, a point's nearest neighbour may come later in the prefix, so j
            // runs over the whole row.
            for (std::size_t j = 0; j < row.n; ++j) {
                if (j != i) {
                    nearest = std::min(nearest, DistanceSquared(list, i, j));
                }
            }
            sum += std::sqrt(nearest);
        }
        const double mean = sum / static_cast<double>(row.n);
        // The tolerance is relative, to absorb sums rounded in another order. With a mean of 0
        // (every point duplicated) it is 0 too, and <= still accepts an exact match.
        Check(std::fabs(row.meanNearestDistance - mean) <= 1e-12 * mean, "another mean nearest distance");
    }
}

// Every seed found remakes the list: its lattice values are the list's.
void CheckSeeds(const quorvell::kit::ReadResult& read, std::optional<uint32_t> made)
{
    std::vector<TableRange> ranges = {read.list.range};
    if (!read.rangeDeclared) {
        // Without a declared range the numbers may fit either one, so both are searched.
        ranges = {TableRange::Unit, TableRange::Signed};
    }
    const quorvell::kit::SeedSearch search = quorvell::kit::FindSeeds(read.list, ranges);
    Check(!search.outOfMemory, "no memory for a small list");
    // The search counts all matches but keeps at most 8: a count of 20 must come with 8 entries.
    Check(search.first.size() == std::min<uint64_t>(search.count, 8), "matches and count disagree");
    const std::size_t count = quorvell::kit::PointCount(read.list);
    for (const quorvell::kit::SeedMatch& match : search.first) {
        // A match may be a run of either progression: it must make the list in its own.
        quorvell::GenerateOptions options;
        options.progression = match.progression;
        const quorvell::kit::GeneratedSet set =
            quorvell::kit::GenerateSet(match.seed, read.list.dimension, count, options);
        const std::span<const float> values = quorvell::kit::Coordinates(set);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double given = read.list.coordinates[i];
            // Brings a signed coordinate back to the unit range that GenerateSet yields: -0.5
            // becomes 0.25.
            const double unit = match.range == TableRange::Signed ? (given + 1.0) / 2.0 : given;
            // Loose enough for decimals rounded in the text, yet below half a lattice step
            // (1/32767, about 3.05e-5), so a neighbouring lattice value fails.
            Check(std::fabs(unit - values[i]) < 1e-5, "a seed found does not make the list");
        }
    }
    if (made) {
        Check(search.count >= 1, "the seed that made the list was not found");
        // A short list can be made by several seeds, and then the first match need not be the one
        // used. The mask repeats MadeTable's, which drops the top bit: 0x80000001 is found as 1.
        if (search.count == 1) {
            Check(search.first[0].seed == (*made & 0x7FFFFFFFu), "another seed found");
        }
    }
}

// Needs at least 8 bytes, which the caller checks; bytes from data[8] on are optional. `seed`
// returns all 32 bits, unmasked.
std::string MadeTable(const uint8_t* data, std::size_t size, uint32_t& seed)
{
    seed = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 | static_cast<uint32_t>(data[3]) << 16 |
           static_cast<uint32_t>(data[4]) << 24;
    quorvell::kit::TableRequest request;
    request.dimension = 1 + data[5] % 3;
    // Gives 1 to 40 points: a byte of 85 asks for 6.
    request.count = 1 + data[6] % 40;
    request.seed = seed & 0x7FFFFFFFu;
    request.language = quorvell::kit::TABLE_LANGUAGES[data[7] % std::size(quorvell::kit::TABLE_LANGUAGES)];
    request.range = size > 8 && data[8] % 2 == 1 ? TableRange::Signed : TableRange::Unit;
    const quorvell::kit::GeneratedSet set =
        quorvell::kit::GenerateSet(request.seed, request.dimension, static_cast<std::size_t>(request.count));
    std::vector<float> values(quorvell::kit::Coordinates(set).begin(), quorvell::kit::Coordinates(set).end());
    if (request.range == TableRange::Signed) {
        for (float& value : values) {
            value = 2.0f * value - 1.0f;
        }
    }
    // One memory file serves every call, so a long fuzzing run does not use up descriptors.
    static const int fd = memfd_create("report_seed_fuzz", 0);
    // Truncating drops the previous table but leaves the file offset where it was, so the rewind
    // is needed as well.
    Check(fd >= 0 && ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0, "no memory file");
    quorvell::kit::LineWriter writer{quorvell::OutputChannel{fd, quorvell::ChannelState::Open, 0}, {}};
    quorvell::kit::WriteTable(writer, request, values);
    // Must come before the offset is read, or lines still held by the writer would be missing from
    // the text.
    quorvell::kit::FlushLines(writer);
    const off_t written = lseek(fd, 0, SEEK_CUR);
    std::string text(static_cast<std::size_t>(written), '\0');
    Check(pread(fd, text.data(), text.size(), 0) == written, "cannot read the memory file");
    // The fuzzer's remaining bytes may damage the table.
    if (size > 12) {
        // The remainder is taken over size + 1 so that the insertion can also fall at the very end
        // of the text.
        const std::size_t at = (static_cast<std::size_t>(data[9]) << 8 | data[10]) % (text.size() + 1);
        text.insert(at, reinterpret_cast<const char*>(data + 11), std::min<std::size_t>(size - 11, 8));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::optional<uint32_t> made;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (size >= 8 && data[0] == 0xFF) {
        uint32_t seed = 0;
        text = MadeTable(data, size, seed);
        // Must agree with the size above which MadeTable inserts bytes: a damaged table may no
        // longer lead back to its seed, so none is expected then.
        if (size <= 12) {
            made = seed;
        }
    }
    quorvell::kit::ReadOptions report;
    const quorvell::kit::ReadResult forReport = quorvell::kit::ReadPointListText(text, report);
    if (forReport.error.empty() && quorvell::kit::PointCount(forReport.list) <= MOST_POINTS) {
        CheckQuality(forReport.list);
    }
    quorvell::kit::ReadOptions seed;
    // Set for the seed search only, so the same text is read twice and may be accepted by one
    // reading and refused by the other.
    seed.eitherRange = true;
    const quorvell::kit::ReadResult forSeed = quorvell::kit::ReadPointListText(text, seed);
    // Arbitrary or damaged text may be refused; an undamaged table may not.
    Check(!made || forSeed.error.empty(), "a table made by the kit was not read");
    if (forSeed.error.empty() && quorvell::kit::PointCount(forSeed.list) <= MOST_POINTS) {
        CheckSeeds(forSeed, made);
    }
    return 0;
}
