// Counts the distinct candidates that one run can ever draw, by walking a
// whole period of the random source, and checks them against the library's
// MaxCount. Not part of the test suite: it takes about three minutes and
// 128 MiB. Its output:
//   1-D: 32768 distinct candidates in a period; MaxCount(1) = 32768
//   2-D: 942899200 distinct candidates from seed 0; MaxCount(2) = 942899200
//   (the same for seeds 1, 2745024 and 20261217)
//   count limits confirmed
//
// The source's period is 2^32 draws. A 1-D candidate is one draw, so a run
// sees every state and every 15-bit value. A 2-D candidate is two draws, so
// a run sees only the 2^31 states of one parity of its position in the
// period: which pairs it can draw depends on whether the seed lies at an even
// or an odd step of the cycle. Both classes are counted. (3-D candidates take
// three draws and so walk the whole period; bit 31 of the state never reaches
// a draw, which leaves 2^31 distinct triples, more than a 32-bit count.)
#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "quorvell/quorvell.h"
#include "sampling/random_source.h"

namespace {

// Distinct values among the draws of a whole period, from seed 0.
int64_t DistinctSingles()
{
    std::vector<uint64_t> seen(32768 / 64, 0);
    quorvell::RandomSource random;
    random.Seed(0);
    for (uint64_t step = 0; step < (uint64_t{1} << 32); ++step) {
        const int32_t draw = random.Next();
        seen[static_cast<std::size_t>(draw) >> 6] |= uint64_t{1} << (draw & 63);
    }
    int64_t count = 0;
    for (const uint64_t word : seen) {
        count += std::popcount(word);
    }
    return count;
}

// Distinct (x, y) pairs among the 2^31 candidates of a run seeded with `seed`.
int64_t DistinctPairs(uint32_t seed)
{
    std::vector<uint64_t> seen((uint64_t{1} << 30) / 64, 0);
    quorvell::RandomSource random;
    random.Seed(seed);
    for (uint64_t candidate = 0; candidate < (uint64_t{1} << 31); ++candidate) {
        const uint32_t x = static_cast<uint32_t>(random.Next());
        const uint32_t y = static_cast<uint32_t>(random.Next());
        const uint32_t pair = (y << 15) | x;
        seen[pair >> 6] |= uint64_t{1} << (pair & 63);
    }
    int64_t count = 0;
    for (const uint64_t word : seen) {
        count += std::popcount(word);
    }
    return count;
}

}  // namespace

int main()
{
    bool ok = true;
    const int64_t singles = DistinctSingles();
    std::printf("1-D: %lld distinct candidates in a period; MaxCount(1) = %lld\n", static_cast<long long>(singles),
                static_cast<long long>(quorvell::MaxCount(1)));
    ok = ok && singles == quorvell::MaxCount(1);
    // The period passes through every state, so seed 1 and its successor lie
    // at steps of opposite parity: between them they cover both classes.
    quorvell::RandomSource step;
    step.Seed(1);
    step.Next();
    for (const uint32_t seed : {0u, 1u, step.state, 20261217u}) {
        const int64_t pairs = DistinctPairs(seed);
        std::printf("2-D: %lld distinct candidates from seed %u; MaxCount(2) = %lld\n", static_cast<long long>(pairs),
                    seed, static_cast<long long>(quorvell::MaxCount(2)));
        ok = ok && pairs == quorvell::MaxCount(2);
    }
    std::printf(ok ? "count limits confirmed\n" : "MISMATCH\n");
    return ok ? 0 : 1;
}
