// Counts the distinct candidates that one run can ever draw, by walking a
// whole period of the random source, and checks them against the library's
// MaxCount, for the cube and for the shapes that keep some of the cube's
// candidates (the disc and the ball). Not part of the test suite: it takes
// about four minutes and 128 MiB. Its output:
//   1-D: 32768 distinct candidates in a period; MaxCount(1) = 32768
//   2-D: 942899200 distinct candidates from seed 0; MaxCount(2) = 942899200
//        740505807 of them in the disc
//   (942899200 for seeds 1, 2745024 and 20261217 too; in the disc, 740505873
//   for seeds 1 and 20261217, 740505807 for 2745024: the disc's limit is the
//   smaller)
//   3-D: 1124316138 of the 2^31 triples in the ball; MaxCount(3, ball) = 1124316138
//   count limits confirmed
//
// The source's period is 2^32 draws. A 1-D candidate is one draw, so a run
// sees every state and every 15-bit value. A 2-D candidate is two draws, so
// a run sees only the 2^31 states of one parity of its position in the
// period: which pairs it can draw depends on whether the seed lies at an even
// or an odd step of the cycle. Both classes are counted. (3-D candidates take
// three draws and so walk the whole period; bit 31 of the state never reaches
// a draw, which leaves 2^31 distinct triples, more than a 32-bit count.)
#include <algorithm>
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

// The square of the disc's and the ball's radius in odd draws 2k - 32767.
constexpr int64_t RADIUS_SQUARED = int64_t{32767} * 32767;

int64_t Odd(uint32_t draw)
{
    return 2 * int64_t{draw} - 32767;
}

struct PairCounts {
    int64_t distinct;
    int64_t inDisc;  // of those, the pairs whose odd draws lie in the unit disc
};

// Distinct (x, y) pairs among the 2^31 candidates of a run seeded with `seed`.
PairCounts DistinctPairs(uint32_t seed)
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
    PairCounts counts{0, 0};
    for (uint32_t pair = 0; pair < (uint32_t{1} << 30); ++pair) {
        if (((seen[pair >> 6] >> (pair & 63)) & 1u) != 0) {
            ++counts.distinct;
            const int64_t x = Odd(pair & 0x7FFFu);
            const int64_t y = Odd(pair >> 15);
            counts.inDisc += x * x + y * y <= RADIUS_SQUARED ? 1 : 0;
        }
    }
    return counts;
}

// The triples inside the ball among the 2^31 distinct triples of a period:
// a triple is fixed by the low 31 bits of the state before it.
int64_t TriplesInBall()
{
    int64_t count = 0;
    for (uint64_t state = 0; state < (uint64_t{1} << 31); ++state) {
        quorvell::RandomSource random;
        random.Seed(static_cast<uint32_t>(state));
        const int64_t x = Odd(static_cast<uint32_t>(random.Next()));
        const int64_t y = Odd(static_cast<uint32_t>(random.Next()));
        const int64_t z = Odd(static_cast<uint32_t>(random.Next()));
        count += x * x + y * y + z * z <= RADIUS_SQUARED ? 1 : 0;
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
    quorvell::GenerateOptions disc;
    disc.shape.kind = quorvell::ShapeKind::Disc;
    int64_t fewestInDisc = INT64_MAX;
    for (const uint32_t seed : {0u, 1u, step.state, 20261217u}) {
        const PairCounts pairs = DistinctPairs(seed);
        std::printf("2-D: %lld distinct candidates from seed %u; MaxCount(2) = %lld\n",
                    static_cast<long long>(pairs.distinct), seed, static_cast<long long>(quorvell::MaxCount(2)));
        std::printf("     %lld of them in the disc\n", static_cast<long long>(pairs.inDisc));
        ok = ok && pairs.distinct == quorvell::MaxCount(2);
        fewestInDisc = std::min(fewestInDisc, pairs.inDisc);
    }
    std::printf("disc: MaxCount(2, disc) = %lld\n", static_cast<long long>(quorvell::MaxCount(2, disc)));
    ok = ok && fewestInDisc == quorvell::MaxCount(2, disc);
    quorvell::GenerateOptions ball;
    ball.shape.kind = quorvell::ShapeKind::Ball;
    const int64_t inBall = TriplesInBall();
    std::printf("3-D: %lld of the 2^31 triples in the ball; MaxCount(3, ball) = %lld\n", static_cast<long long>(inBall),
                static_cast<long long>(quorvell::MaxCount(3, ball)));
    ok = ok && inBall == quorvell::MaxCount(3, ball);
    std::printf(ok ? "count limits confirmed\n" : "MISMATCH\n");
    return ok ? 0 : 1;
}
