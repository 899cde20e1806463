// The public library as a caller sees it: only <quorvell/quorvell.h>.
#include <quorvell/quorvell.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>

namespace quorvell {
namespace {

// A function that returns a value cannot use ASSERT, so a failed run is recorded by EXPECT and the
// vector still comes back with `count` elements. Callers can therefore compare its whole length
// even after a failure.
template <typename Point>
std::vector<Point> Points(uint32_t seed, std::size_t count, const GenerateOptions& options = {})
{
    std::vector<Point> points(count);
    EXPECT_EQ(Generate(seed, std::span(points), options), Status::Ok);
    return points;
}

template <typename Point>
void ExpectPrefixes(uint32_t seed)
{
    const std::vector<Point> whole = Points<Point>(seed, 5000);
    // Each n must stay within the 5000 points of `whole`, because std::equal takes its length from
    // the prefix alone and would read past the end of a shorter `whole`.
    for (const std::size_t n : {1u, 2u, 17u, 999u, 4000u}) {
        const std::vector<Point> prefix = Points<Point>(seed, n);
        ASSERT_TRUE(std::equal(prefix.begin(), prefix.end(), whole.begin())) << "seed " << seed << ", n " << n;
    }
}

TEST(LibraryTest, EveryShorterRunIsAPrefixOfALongerOne)
{
    // The last two seeds are above 2^31, so runs with bit 31 set are covered too.
    for (const uint32_t seed : {1u, 2708534849u, 4028364353u}) {
        ExpectPrefixes<float>(seed);
        ExpectPrefixes<Point2>(seed);
        ExpectPrefixes<Point3>(seed);
    }
}

TEST(LibraryTest, SeedsThatDifferOnlyInBit31GiveTheSameSet)
{
    for (const uint32_t seed : {0u, 7u, 20261217u, 561051201u}) {
        const uint32_t twin = seed ^ 0x80000000u;
        EXPECT_EQ(Points<float>(seed, 300), Points<float>(twin, 300)) << seed;
        EXPECT_EQ(Points<Point2>(seed, 300), Points<Point2>(twin, 300)) << seed;
        EXPECT_EQ(Points<Point3>(seed, 300), Points<Point3>(twin, 300)) << seed;
        // Flipping bit 30 instead must change the set. Without this check, a generator that
        // ignored its seed would pass the test.
        EXPECT_NE(Points<Point2>(seed, 300), Points<Point2>(seed ^ 0x40000000u, 300)) << seed;
    }
}

// The worked example: seed 1 in one dimension.
TEST(LibraryTest, ReportsTheMinimumDistanceAtWhichEachPointWasAccepted)
{
    float points[4];
    float acceptedAt[4];
    ASSERT_EQ(Generate(1, std::span(points), {.acceptedAt = acceptedAt}), Status::Ok);
    // The third point lies (32745 - 18467) / 32767 = 0.436 from its nearest neighbour: too close
    // for 0.5, far enough for 0.375. The fourth lies (18467 - 11094) / 32767 = 0.225 from its own,
    // just above 0.2109375. Those bounds are 0.5 times 0.75 and 0.5 times 0.75 cubed.
    EXPECT_EQ(std::vector<float>(points, points + 4),
              (std::vector<float>{static_cast<float>(41 / 32767.0), static_cast<float>(18467 / 32767.0),
                                  static_cast<float>(32745 / 32767.0), static_cast<float>(11094 / 32767.0)}));
    EXPECT_EQ(std::vector<float>(acceptedAt, acceptedAt + 4), (std::vector<float>{0.5f, 0.5f, 0.375f, 0.2109375f}));
}

// Address space for `count` points that is never touched: a span so long
// must be refused before anything reads or writes it.
template <typename Point>
std::span<Point> UntouchableSpan(std::size_t count)
{
    // PROT_NONE turns any read or write into a fault, so a late refusal crashes the test instead
    // of passing. MAP_NORESERVE asks for no swap to back the range, which for the cube is about 24
    // GiB. The caller has to munmap the span.
    void* memory = mmap(nullptr, count * sizeof(Point), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    EXPECT_NE(memory, MAP_FAILED);
    return std::span<Point>(static_cast<Point*>(memory), count);
}

TEST(LibraryTest, RefusesWhatCannotBeDoneBeforeAnyWork)
{
    EXPECT_EQ(MaxCount(1), 32768);
    EXPECT_EQ(MaxCount(2), 942899200);
    EXPECT_EQ(MaxCount(3), 2147483647);
    EXPECT_EQ(MaxCount(0), 0);
    EXPECT_EQ(MaxCount(4), 0);

    // The cast comes before the addition so that the sum is made in size_t; 2147483647 + 1 does
    // not fit a 32-bit int.
    const auto tooMany = [](int dimension) { return static_cast<std::size_t>(MaxCount(dimension)) + 1; };
    const std::span<float> line = UntouchableSpan<float>(tooMany(1));
    const std::span<Point2> square = UntouchableSpan<Point2>(tooMany(2));
    const std::span<Point3> cube = UntouchableSpan<Point3>(tooMany(3));
    EXPECT_EQ(Generate(1, line), Status::CountTooLarge);
    EXPECT_EQ(Generate(1, square), Status::CountTooLarge);
    EXPECT_EQ(Generate(1, cube), Status::CountTooLarge);
    munmap(line.data(), line.size_bytes());
    munmap(square.data(), square.size_bytes());
    munmap(cube.data(), cube.size_bytes());

    // An empty span is a success, not an invalid argument.
    EXPECT_EQ(Generate(1, std::span<Point2>()), Status::Ok);
    std::vector<Point2> points(10);
    // One distance short of the ten points: acceptedAt has to have room for every point.
    std::vector<float> shortAcceptedAt(9);
    EXPECT_EQ(Generate(1, std::span(points), {.acceptedAt = shortAcceptedAt}), Status::InvalidArgument);
    EXPECT_STREQ(StatusText(Status::CountTooLarge), "count too large");
    EXPECT_STREQ(StatusText(Status::Ok), "ok");
}

TEST(LibraryTest, ReportsProgressAndStopsWithAValidPrefix)
{
    // The extra 1000 points make the run end between two reports. The expected list below has no
    // entry for them, so the final count is not reported.
    constexpr std::size_t count = 3 * PROGRESS_INTERVAL + 1000;
    const std::vector<Point2> whole = Points<Point2>(5, count);

    std::vector<std::size_t> reported;
    const std::vector<Point2> watched =
        Points<Point2>(5, count, {.progress = [&](std::size_t done) {
                                   reported.push_back(done);
                                   return true;
                               }});
    EXPECT_EQ(watched, whole);
    EXPECT_EQ(reported, (std::vector<std::size_t>{PROGRESS_INTERVAL, 2 * PROGRESS_INTERVAL, 3 * PROGRESS_INTERVAL}));

    std::vector<Point2> stopped(count);
    std::size_t told = 0;
    const Status status = Generate(5, std::span(stopped), {.progress = [&](std::size_t done) {
                                                               told = done;
                                                               // Returning false at the second report ends the run
                                                               // there, with about a third of the points still to
                                                               // come.
                                                               return done < 2 * PROGRESS_INTERVAL;
                                                           }});
    EXPECT_EQ(status, Status::Stopped);
    // `told` is the length of the comparison below, so a wrong value has to end the test here.
    // Points beyond it are not looked at, as only the prefix is promised.
    ASSERT_EQ(told, 2 * PROGRESS_INTERVAL);
    EXPECT_TRUE(std::equal(stopped.begin(), stopped.begin() + static_cast<std::ptrdiff_t>(told), whole.begin()));
}

TEST(LibraryTest, ProgressionsByName)
{
    EXPECT_STREQ(ProgressionName(Progression::Classic), "classic");
    EXPECT_STREQ(ProgressionName(Progression::Maximal), "maximal");
    EXPECT_EQ(ParseProgressionName("classic"), Progression::Classic);
    EXPECT_EQ(ParseProgressionName("maximal"), Progression::Maximal);
    // Names match exactly: another case, a trailing space or newline, or a shortened name is
    // refused.
    for (const char* text : {"", "Maximal", "maximal ", "max", "classic\n"}) {
        EXPECT_EQ(ParseProgressionName(text), std::nullopt) << text;
    }
}

// The Maximal progression keeps the library's promises: prefixes, the
// minimum distance of each point, the arguments refused; Classic stays the
// default.
TEST(LibraryTest, MaximalProgressionKeepsThePromises)
{
    const GenerateOptions maximal{.progression = Progression::Maximal};
    for (const uint32_t seed : {1u, 2708534849u}) {
        const std::vector<Point2> whole = Points<Point2>(seed, 1500, maximal);
        for (const std::size_t n : {1u, 17u, 1000u}) {
            const std::vector<Point2> prefix = Points<Point2>(seed, n, maximal);
            ASSERT_TRUE(std::equal(prefix.begin(), prefix.end(), whole.begin())) << seed << ", n " << n;
        }
        EXPECT_EQ(Points<Point3>(seed, 200, maximal), Points<Point3>(seed ^ 0x80000000u, 200, maximal));
        // The two progressions must differ for the same seed; otherwise the option could be
        // ignored and the prefix checks above would still pass.
        EXPECT_NE(Points<Point2>(seed, 200, maximal), Points<Point2>(seed, 200));
        EXPECT_EQ(Points<Point2>(seed, 200, {.progression = Progression::Classic}), Points<Point2>(seed, 200));
    }
    std::vector<float> line(500);
    std::vector<float> acceptedAt(500);
    ASSERT_EQ(Generate(3, std::span(line), {.acceptedAt = acceptedAt, .progression = Progression::Maximal}),
              Status::Ok);
    EXPECT_EQ(acceptedAt.front(), 0.5f);
    // Sorted when read backwards means that the distances never grow from first to last; equal
    // neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(acceptedAt.rbegin(), acceptedAt.rend()));

    std::vector<Point2> points(10);
    EXPECT_EQ(Generate(1, std::span(points), {.progression = static_cast<Progression>(7)}), Status::InvalidArgument);
    // Every shape takes it; the start of each shape's distance is its own.
    ASSERT_EQ(Generate(1, std::span(points), {.shape = {ShapeKind::Disc}, .progression = Progression::Maximal}),
              Status::Ok);
    for (const Point2& point : points) {
        // Widening one factor to double makes the products and the sum double, so float rounding
        // cannot push a point near the rim to 1.
        EXPECT_LT(double{point.x} * point.x + double{point.y} * point.y, 1.0);
    }
    std::vector<Point3> directions(300);
    std::vector<float> directionsAt(300);
    ASSERT_EQ(Generate(5, std::span(directions),
                       {.acceptedAt = directionsAt, .shape = {ShapeKind::Hemisphere}, .progression = Progression::Maximal}),
              Status::Ok);
    // The hemisphere starts at 1, where the line above starts at 0.5.
    EXPECT_EQ(directionsAt.front(), 1.0f);
    for (const Point3& direction : directions) {
        EXPECT_NEAR(double{direction.x} * direction.x + double{direction.y} * direction.y +
                        double{direction.z} * direction.z, 1.0, 1e-6);
        EXPECT_GT(direction.z, 0.0f);
    }
}

// Chi-square of how `values` (each in [0, 1]) fall into `cells` equal cells.
double ChiSquare(const std::vector<double>& values, int cells)
{
    std::vector<int> hits(static_cast<std::size_t>(cells), 0);
    for (const double value : values) {
        // A value of exactly 1 would index one past the end: with 64 cells, 1.0 * 64 is 64, which
        // the clamp brings back to 63.
        ++hits[static_cast<std::size_t>(std::min(cells - 1, static_cast<int>(value * cells)))];
    }
    const double expected = static_cast<double>(values.size()) / cells;
    double sum = 0.0;
    for (const int hit : hits) {
        sum += (hit - expected) * (hit - expected) / expected;
    }
    return sum;
}

Point2 FirstPoint(uint32_t seed)
{
    Point2 point{};
    EXPECT_EQ(Generate(seed, std::span(&point, 1)), Status::Ok);
    return point;
}

// A cell of an 8 x 8 grid over the square, as a place in [0, 1].
double CellOf(double x, double y)
{
    // Adding 0.5 aims at the middle of the cell, so that ChiSquare with 64 cells truncates back to
    // the same cell. For x = 0.3 and y = 0.6, column 2 and row 4 give cell 34; 34.5 / 64 times 64
    // truncates to 34. A coordinate of 1 is kept in the last row or column.
    return (std::min(7.0, std::floor(y * 8)) * 8 + std::min(7.0, std::floor(x * 8)) + 0.5) / 64.0;
}

// Frames 0 to 255 put their first points all over the square, and a frame's
// first point says nothing of the next frame's. Seeds 0 to 255 do neither: the
// first draw moves by about 3 of 32768 steps per unit of seed. The bounds are
// the chi-square of 63 degrees of freedom that chance exceeds once in 10^4.
TEST(LibraryTest, FrameSeedsSpreadTheFirstPointsOfNeighbouringFrames)
{
    constexpr double CHI_SQUARE_BOUND = 115.0;
    std::vector<double> framed;
    std::vector<double> plain;
    for (uint32_t frame = 0; frame < 256; ++frame) {
        const Point2 point = FirstPoint(FrameSeed(frame));
        framed.push_back(CellOf(point.x, point.y));
        // Seeds 0 to 255 have first draws from 38 to 871, so x stays below 1/8 and only the 8
        // cells of the first column can be hit. Even 32 hits in each of them give a chi-square of
        // 1792, beyond the 1150 asked for below.
        const Point2 unmixed = FirstPoint(frame);
        plain.push_back(CellOf(unmixed.x, unmixed.y));
    }
    EXPECT_LT(ChiSquare(framed, 64), CHI_SQUARE_BOUND);
    EXPECT_GT(ChiSquare(plain, 64), 10 * CHI_SQUARE_BOUND);

    std::vector<double> pairs;
    for (uint32_t frame = 0; frame < 1024; ++frame) {
        // The two x values of neighbouring frames serve as one point of the square. If they are
        // unrelated, the 1024 pairs fill the 64 cells evenly, about 16 in each; a link between
        // them would crowd some cells.
        pairs.push_back(CellOf(FirstPoint(FrameSeed(frame)).x, FirstPoint(FrameSeed(frame + 1)).x));
    }
    EXPECT_LT(ChiSquare(pairs, 64), CHI_SQUARE_BOUND);
}

// A bijection of the 31 bits that matter: no two frames share a seed, bit 31
// of the frame is ignored, and every seed is below 2^31.
TEST(LibraryTest, FrameSeedIsABijectionOf31Bits)
{
    std::vector<uint32_t> seeds;
    // The first 2^20 frames stand in for all 2^31, which would take too much memory to hold and
    // sort.
    for (uint32_t frame = 0; frame < (1u << 20); ++frame) {
        seeds.push_back(FrameSeed(frame));
    }
    for (const uint32_t frame : {0u, 1u, 12345u, 0x7FFFFFFFu}) {
        EXPECT_EQ(FrameSeed(frame | 0x80000000u), FrameSeed(frame));
    }
    EXPECT_LT(*std::max_element(seeds.begin(), seeds.end()), 0x80000000u);
    // Sorting puts equal seeds side by side, where adjacent_find can see them. The order of frames
    // is lost, so this must come last.
    std::sort(seeds.begin(), seeds.end());
    EXPECT_EQ(std::adjacent_find(seeds.begin(), seeds.end()), seeds.end());
}


// Runs share nothing: sets made on several threads at once equal the same
// sets made one after another. Run under ThreadSanitizer in CI.
TEST(LibraryTest, ThreadsGenerateAtOnce)
{
    struct Job {
        uint32_t seed;
        int dimension;
        std::size_t count;
        std::vector<float> coordinates;
    };
    std::vector<Job> jobs;
    for (uint32_t i = 0; i < 6; ++i) {
        // The dimensions cycle through 1, 2 and 3. The one-dimensional jobs are i = 0 and i = 3,
        // with 20000 and 23000 points, which stay under that dimension's limit of 32768.
        jobs.push_back({1000u + i, static_cast<int>(i % 3) + 1, 20000 + 1000 * i, {}});
    }
    const auto work = [](Job& job) {
        const auto flatten = [&job](const auto& points) {
            // The size is in floats, not points: 21000 points of two coordinates need 42000. This
            // relies on the point types holding nothing but floats.
            job.coordinates.resize(points.size() * sizeof(points[0]) / sizeof(float));
            std::memcpy(job.coordinates.data(), points.data(), job.coordinates.size() * sizeof(float));
        };
        if (job.dimension == 1) {
            flatten(Points<float>(job.seed, job.count));
        } else if (job.dimension == 2) {
            flatten(Points<Point2>(job.seed, job.count));
        } else {
            flatten(Points<Point3>(job.seed, job.count));
        }
    };
    // The copy is taken while the coordinates are still empty, so both lists do the same work from
    // the same start.
    std::vector<Job> alone = jobs;
    for (Job& job : alone) {
        work(job);
    }
    std::vector<std::thread> threads;
    for (Job& job : jobs) {
        // std::thread copies its arguments, so std::ref is needed for each thread to fill its own
        // element of `jobs`. The vector must not grow while they run, or the references would
        // dangle.
        threads.emplace_back(work, std::ref(job));
    }
    for (std::thread& thread : threads) {
        // Joining comes before any coordinates are read, and destroying a thread that was not
        // joined would end the program.
        thread.join();
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i].coordinates, alone[i].coordinates) << "job " << i;
    }
}

}  // namespace
}  // namespace quorvell
