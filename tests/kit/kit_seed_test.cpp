// `quorvell-kit seed` recovers the tick count of `quorvell` runs from their
// output in every form, and `table` with that seed extends them.
#include <gtest/gtest.h>

#include "kit/kit_test_support.h"
#include "kit/point_reader.h"
#include "kit/seed_search.h"

namespace quorvell::testing {
namespace {

TEST(KitSeed, RecoversTheTickCountOfQuorvellRuns)
{
    TemporaryFolder folder;
    // 3000000000 has bit 31 set: the same set as 852516352, which is printed.
    const std::vector<std::pair<uint32_t, uint32_t>> ticks = {
        {1, 1}, {77, 77}, {123456789, 123456789}, {3000000000u, 852516352}, {2147483647, 2147483647}};
    for (const auto& [tick, seed] : ticks) {
        for (const int dimension : {1, 2, 3}) {
            const std::string d = std::to_string(dimension);
            for (const std::string format : {"space-separated", "comma-separated", "cpp-code"}) {
                const ProcessResult original = RunQuorvellAt(tick, {d, "200", format});
                ASSERT_EQ(original.exitCode, 0);
                const std::string path = WriteTextFile(folder, "run.txt", original.out);
                const ProcessResult found = RunKit({"seed", path});
                EXPECT_EQ(found.exitCode, 0) << found.err;
                EXPECT_EQ(found.out, std::to_string(seed) + "\n") << tick << " " << d << " " << format;
            }
            // The table with that seed and a larger count keeps the first points.
            const std::string shortRun = RunQuorvellAt(tick, {d, "200", "space-separated"}).out;
            const std::string extended =
                RunKit({"table", d, "1000", "--seed", std::to_string(seed), "--lang", "text"}).out;
            EXPECT_EQ(extended.substr(0, shortRun.size()), shortRun);
            EXPECT_EQ(extended, RunQuorvellAt(tick, {d, "1000", "space-separated"}).out);
        }
    }
}

// The tables of quorvell-kit itself, in every language and range, read back
// from standard input.
TEST(KitSeed, RecoversTheSeedOfEveryTable)
{
    TemporaryFolder folder;
    for (const int dimension : {1, 2, 3}) {
        for (const std::string language : {"text", "csv", "cpp", "cpp17", "glsl", "glsl100", "hlsl", "wgsl", "metal", "json"}) {
            for (const std::string range : {"unit", "signed"}) {
                const std::string seed = std::to_string(1000003 * dimension + 7);
                const ProcessResult table =
                    RunKit({"table", std::to_string(dimension), "100", "--seed", seed, "--lang", language, "--range", range});
                ProcessOptions input;
                input.stdinPath = WriteTextFile(folder, "table", table.out);
                const ProcessResult found = RunKit({"seed"}, input);
                EXPECT_EQ(found.out, seed + "\n") << dimension << " " << language << " " << range << found.err;
                EXPECT_EQ(RunKit({"seed", "-"}, input).out, seed + "\n");
            }
        }
    }
}

// Lists of the Maximal progression: the seed and the option, as `table`
// takes them, which make the list again.
TEST(KitSeed, RecoversTheSeedAndProgressionOfMaximalTables)
{
    TemporaryFolder folder;
    for (const int dimension : {1, 2, 3}) {
        for (const std::string seed : {"5", "2000000011"}) {
            const std::string d = std::to_string(dimension);
            const ProcessResult table =
                RunKit({"table", d, "40", "--seed", seed, "--lang", "glsl", "--progression", "maximal"});
            ASSERT_EQ(table.exitCode, 0) << table.err;
            const ProcessResult found = RunKit({"seed", WriteTextFile(folder, "table", table.out)});
            EXPECT_EQ(found.exitCode, 0) << found.err;
            EXPECT_EQ(found.out, seed + " --progression maximal\n") << d << " " << seed;
            EXPECT_NE(RunKit({"table", d, "40", "--seed", seed, "--lang", "glsl"}).out, table.out);
        }
    }
}

TEST(KitSeed, ListsThatNoSeedProduces)
{
    TemporaryFolder folder;
    const std::string good = RunQuorvellAt(99, {"2", "50", "space-separated"}).out;
    std::string changed = good;
    // The last point moved to another lattice point: only the final check sees it.
    const std::size_t last = changed.rfind('\n', changed.size() - 2) + 1;
    changed.replace(last, changed.size() - last, "0.500015 0.500015\n");  // 16384 / 32767
    const std::vector<std::string> lists = {
        changed,
        "0.3 0.3\n",                     // no lattice value
        "0.5 0.5\n0.5 0.5\n",             // a point twice
        "0 0\n1 1\n0 0.000030518509\n",  // the third point is too close to the first
    };
    for (const std::string& list : lists) {
        const ProcessResult run = RunKit({"seed", WriteTextFile(folder, "list", list)});
        EXPECT_EQ(run.exitCode, 1) << list;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "quorvell-kit: no seed produces this list\n") << list;
    }
}

// The search steps back from the first state with the inverse multiplier.
TEST(KitSeed, StepsBackToTheSeed)
{
    for (const uint32_t seed : {0u, 1u, 77u, 2147483647u, 4294967295u}) {
        EXPECT_EQ(kit::SeedBeforeState(seed * 214013u + 2531011u), seed);
    }
    // Every first point of 1-D has 65536 seeds below 2^31 of each
    // progression: all are counted, the Classic ones first, the smallest first.
    const kit::ReadResult one = kit::ReadPointListText("0\n");
    ASSERT_EQ(one.error, "");
    const kit::TableRange unit[] = {kit::TableRange::Unit};
    const kit::SeedSearch search = kit::FindSeeds(one.list, unit);
    EXPECT_EQ(search.count, 2 * 65536u);
    ASSERT_FALSE(search.first.empty());
    EXPECT_EQ(search.first.front().seed, SeedWithFirstDraws({0}));
}

}  // namespace
}  // namespace quorvell::testing
