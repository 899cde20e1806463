// The Maximal progression in every shape beside the cube of the same
// dimension, per point:
//   quorvell_bench --benchmark_filter='Maximal/' --benchmark_enable_random_interleaving=true
#include <cstdint>

#include <benchmark/benchmark.h>

#include "library_run.h"
#include "quorvell/quorvell.h"

namespace quorvell {
namespace {

// Fixed and shared by every row, so repeated runs time the same work and the shapes differ only in
// their options, sample type and count.
constexpr uint32_t MAXIMAL_SEED = 20261217u;

// The shape is a template argument, which gives each row its own function to register; the
// progression is fixed to Maximal.
template <typename Sample, ShapeKind Kind>
void GenerateMaximalShape(benchmark::State& state)
{
    TimeLibraryRuns<Sample>(state, MAXIMAL_SEED, ShapeOptions(Kind, Progression::Maximal));
}

// The prefix is joined to name by literal concatenation, so name must be a string literal. The
// count reaches TimeLibraryRuns as state.range(0), the number of points per iteration.
#define QUORVELL_MAXIMAL_BENCHMARK(Sample, Kind, name, count) \
    BENCHMARK(GenerateMaximalShape<Sample, Kind>)->Name("Maximal/" name)->Arg(count)->Unit(benchmark::kMillisecond)

QUORVELL_MAXIMAL_BENCHMARK(float, ShapeKind::Cube, "cube/1D", 32768);
QUORVELL_MAXIMAL_BENCHMARK(float, ShapeKind::Periodic, "periodic/1D", 32768);
QUORVELL_MAXIMAL_BENCHMARK(Point2, ShapeKind::Cube, "cube/2D", 100000);
// ShapeOptions makes the first side of a box 4 long, hence the 4x1 in the name.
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
