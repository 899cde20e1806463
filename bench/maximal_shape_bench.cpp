// The Maximal progression in every shape beside the cube of the same
// dimension, per point:
//   quorvell_bench --benchmark_filter='Maximal/' --benchmark_enable_random_interleaving=true
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "quorvell/quorvell.h"

namespace quorvell {
namespace {

constexpr uint32_t MAXIMAL_SEED = 20261217u;

template <typename Sample, ShapeKind Kind>
void GenerateMaximalShape(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    GenerateOptions options;
    options.shape.kind = Kind;
    options.progression = Progression::Maximal;
    if constexpr (Kind == ShapeKind::Box) {
        options.shape.extent[0] = 4.0f;
    }
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<Sample> list(count);
        if (quorvell::Generate(MAXIMAL_SEED, std::span(list), options) != Status::Ok) {
            state.SkipWithError("out of memory");
        }
        benchmark::DoNotOptimize(list.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ns_per_point"] = seconds * 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(count);
}

#define QUORVELL_MAXIMAL_BENCHMARK(Sample, Kind, name, count) \
    BENCHMARK(GenerateMaximalShape<Sample, Kind>)->Name("Maximal/" name)->Arg(count)->Unit(benchmark::kMillisecond)

QUORVELL_MAXIMAL_BENCHMARK(float, ShapeKind::Cube, "cube/1D", 32768);
QUORVELL_MAXIMAL_BENCHMARK(float, ShapeKind::Periodic, "periodic/1D", 32768);
QUORVELL_MAXIMAL_BENCHMARK(Point2, ShapeKind::Cube, "cube/2D", 100000);
QUORVELL_MAXIMAL_BENCHMARK(Point2, ShapeKind::Box, "box-4x1/2D", 100000);
QUORVELL_MAXIMAL_BENCHMARK(Point2, ShapeKind::Disc, "disc/2D", 100000);
QUORVELL_MAXIMAL_BENCHMARK(Point2, ShapeKind::Periodic, "periodic/2D", 100000);
QUORVELL_MAXIMAL_BENCHMARK(Point3, ShapeKind::Cube, "cube/3D", 100000);
QUORVELL_MAXIMAL_BENCHMARK(Point3, ShapeKind::Box, "box-4x1x1/3D", 100000);
QUORVELL_MAXIMAL_BENCHMARK(Point3, ShapeKind::Ball, "ball/3D", 100000);
QUORVELL_MAXIMAL_BENCHMARK(Point3, ShapeKind::Sphere, "sphere/3D", 100000);
QUORVELL_MAXIMAL_BENCHMARK(Point3, ShapeKind::Hemisphere, "hemisphere/3D", 100000);
QUORVELL_MAXIMAL_BENCHMARK(Point3, ShapeKind::CosineHemisphere, "cosine-hemisphere/3D", 100000);
QUORVELL_MAXIMAL_BENCHMARK(Point3, ShapeKind::Periodic, "periodic/3D", 100000);

}  // namespace
}  // namespace quorvell
