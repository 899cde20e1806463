/*
 * Times the generation of point sets and reports the cost per point. Each registered benchmark
 * fixes a sample type, a point count and a shape or progression, and starts every run from the
 * same seed, so iterations repeat the same work. Generate and GenerateBox2ByBuckets call the
 * samplers directly and keep their own clock, while the other benchmark functions hand their
 * options to TimeLibraryRuns. Generate alone also derives the number of candidates, by replaying
 * the random source after the timed loop.
 */
#include <chrono>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "library_run.h"
#include "quorvell/quorvell.h"
#include "sampling/linear_scan_sampler.h"
#include "sampling/sampler.h"
#include "sampling/shaped_sampler.h"

namespace quorvell {
namespace {

constexpr uint32_t SEED = 20261217u;

// The number of draws between two states of the random source.
int64_t DrawsBetween(uint32_t from, uint32_t to)
{
    RandomSource random;
    random.Seed(from);
    int64_t draws = 0;
    // Stops at the first match, so equal states give 0 and a full turn of the source is not
    // counted. The loop ends only if `to` lies on the sequence that starts at `from`.
    while (random.state != to) {
        random.Next();
        ++draws;
    }
    return draws;
}

template <typename Sample, bool Linear>
void Generate(benchmark::State& state)
{
    // Also the divisor that turns draws into candidates, one draw for each coordinate: 1 for
    // float, 2 for Point2, 3 for Point3.
    constexpr int dimension = sizeof(Sample) / sizeof(float);
    const int32_t count = static_cast<int32_t>(state.range(0));
    uint32_t finalState = 0;
    double seconds = 0.0;
    ResetPeakMemory();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        RandomSource random;
        // Seeding inside the loop gives every iteration the same set, so the last finalState
        // stands for all of them.
        random.Seed(SEED);
        std::vector<Sample> list(static_cast<std::size_t>(count));
        if constexpr (Linear) {
            GenerateSamplesByLinearScan(random, std::span(list));
        } else if (GenerateSamples(random, std::span(list)) != Status::Ok) {
            state.SkipWithError("out of memory");
        }
        benchmark::DoNotOptimize(list.data());
        finalState = random.state;
        // The clock is read before the list is destroyed, so this sum includes allocating the list
        // but not freeing it, which the benchmark library's own time does include.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The replay runs outside the timed loop. With 2000000 draws in 2-D it gives 1000000
    // candidates; if a run took 20 ms for 10000 points, that is 20 ns per candidate and 2000 ns
    // per point.
    const double candidates = static_cast<double>(DrawsBetween(SEED, finalState) / dimension);
    const double nanoseconds = seconds * 1e9 / static_cast<double>(state.iterations());
    state.counters["candidates"] = candidates;
    state.counters["ns_per_candidate"] = nanoseconds / candidates;
    state.counters["ns_per_point"] = nanoseconds / count;
    state.counters["peak_MiB"] = PeakMemoryMiB();
}

// 32768 is the full count in 1-D: one point for each value a coordinate can take.
BENCHMARK(Generate<float, false>)->Name("Indexed/1D")->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(Generate<Point2, false>)
    ->Name("Indexed/2D")
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Generate<Point3, false>)
    ->Name("Indexed/3D")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
// Every shape but the cube, through the library's entry: nanoseconds per
// point, to set beside the cube's of the same dimension.
template <typename Sample, ShapeKind Kind>
void GenerateShape(benchmark::State& state)
{
    TimeLibraryRuns<Sample>(state, SEED, ShapeOptions(Kind));
}

BENCHMARK(GenerateShape<float, ShapeKind::Periodic>)->Name("Shape/periodic/1D")->Arg(32768)->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateShape<Point2, ShapeKind::Box>)->Name("Shape/box-4x1/2D")->Arg(1000000)->Unit(benchmark::kMillisecond);
// 2-D boxes of other extents: 16:9, long along y, a ratio below 2, one over
// 16 (all through the box's grid), and 16:9 through the shapes' bucket grid
// that such boxes took before, for the ratio in one run.
void GenerateBox2(benchmark::State& state, float width, float height)
{
    GenerateOptions options = ShapeOptions(ShapeKind::Box);
    options.shape.extent[0] = width;
    options.shape.extent[1] = height;
    TimeLibraryRuns<Point2>(state, SEED, options);
}

// Calls GenerateBoxByBuckets directly, so it needs its own timing loop; extents, seed and count
// must match those of GenerateBox2 for the ratio to mean anything.
void GenerateBox2ByBuckets(benchmark::State& state, float width, float height)
{
    GenerateOptions options = ShapeOptions(ShapeKind::Box);
    options.shape.extent[0] = width;
    options.shape.extent[1] = height;
    const auto count = static_cast<std::size_t>(state.range(0));
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        RandomSource random;
        random.Seed(SEED);
        std::vector<Point2> list(count);
        if (GenerateBoxByBuckets(random, std::span(list), options) != Status::Ok) {
            state.SkipWithError("out of memory");
        }
        benchmark::DoNotOptimize(list.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // For example, 0.5 s over two runs of 1000000 points gives 250 ns.
    state.counters["ns_per_point"] = seconds * 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(count);
}

// The token 16x9 only goes into a default name that Name() replaces; the two floats are what the
// function receives.
BENCHMARK_CAPTURE(GenerateBox2, 16x9, 16.0f, 9.0f)->Name("Shape/box-16x9/2D")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GenerateBox2ByBuckets, 16x9, 16.0f, 9.0f)
    ->Name("Shape/box-16x9-buckets/2D")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GenerateBox2, 0.3x5, 0.3f, 5.0f)->Name("Shape/box-0.3x5/2D")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GenerateBox2, 1x0.7, 1.0f, 0.7f)->Name("Shape/box-1x0.7/2D")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GenerateBox2, 17x1, 17.0f, 1.0f)->Name("Shape/box-17x1/2D")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateShape<Point2, ShapeKind::Disc>)->Name("Shape/disc/2D")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateShape<Point2, ShapeKind::Periodic>)->Name("Shape/periodic/2D")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateShape<Point3, ShapeKind::Box>)->Name("Shape/box-4x1x1/3D")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateShape<Point3, ShapeKind::Ball>)->Name("Shape/ball/3D")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateShape<Point3, ShapeKind::Sphere>)->Name("Shape/sphere/3D")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateShape<Point3, ShapeKind::Hemisphere>)->Name("Shape/hemisphere/3D")->Arg(1000000)->Unit(benchmark::kMillisecond);
// Its (x, y) are the disc's set of the same seed, so Shape/disc/2D at 1000000 points is the one to
// compare it with.
BENCHMARK(GenerateShape<Point3, ShapeKind::CosineHemisphere>)
    ->Name("Shape/cosine-hemisphere/3D")
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateShape<Point3, ShapeKind::Periodic>)->Name("Shape/periodic/3D")->Arg(1000000)->Unit(benchmark::kMillisecond);

// Both progressions through the library's entry, for the ratio of their times
// per point; run with --benchmark_enable_random_interleaving=true and a few
// repetitions so that the two share the machine's state.
template <typename Sample, Progression Kind>
void GenerateProgression(benchmark::State& state)
{
    TimeLibraryRuns<Sample>(state, SEED, ShapeOptions(ShapeKind::Cube, Kind));
}

BENCHMARK(GenerateProgression<Point2, Progression::Classic>)
    ->Name("Progression/classic/2D")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateProgression<Point2, Progression::Maximal>)
    ->Name("Progression/maximal/2D")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateProgression<Point3, Progression::Classic>)
    ->Name("Progression/classic/3D")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateProgression<Point3, Progression::Maximal>)
    ->Name("Progression/maximal/3D")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// Iterations(1) holds this to a single timed run; Indexed/2D has a 20000-point case too, so the
// two can be compared.
BENCHMARK(Generate<Point2, true>)->Name("LinearScan/2D")->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quorvell

// Defines main, so it must stand outside the namespaces; the registrations above run as static
// initialisers before it starts.
BENCHMARK_MAIN();
