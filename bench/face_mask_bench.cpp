// The marks of the sphere's and hemisphere's coverage mask on their own, as
// a run of 10^6 points makes them: the run's own samples, each phase's
// minimum distance (from the run's acceptedAt), and for each phase the grid
// made afresh and filled with every earlier sample (InsertAll: a mark each),
// then the phase's new samples marked one by one in list order. Nanoseconds
// per point of the run, to set beside the whole run's.
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "quorvell/quorvell.h"
#include "sampling/index/face_mask.h"
#include "sampling/index/shape_grid.h"
#include "sampling/shape.h"

namespace quorvell {
namespace {

constexpr uint32_t SEED = 20261217u;

struct Phase {
    float distance;
    int32_t begin;  // the first sample accepted at this distance
    int32_t end;
};

struct Run {
    std::vector<Point3> samples;
    std::vector<Phase> phases;
};

Run MakeRun(ShapeKind kind, int32_t count)
{
    Run run;
    run.samples.resize(static_cast<std::size_t>(count));
    std::vector<float> acceptedAt(static_cast<std::size_t>(count));
    GenerateOptions options;
    options.shape.kind = kind;
    options.acceptedAt = std::span(acceptedAt);
    if (Generate(SEED, std::span(run.samples), options) != Status::Ok) {
        run.samples.clear();
        return run;
    }
    for (int32_t i = 0; i < count; ++i) {
        const float distance = acceptedAt[static_cast<std::size_t>(i)];
        if (run.phases.empty() || run.phases.back().distance != distance) {
            run.phases.push_back({distance, i, i});
        }
        run.phases.back().end = i + 1;
    }
    return run;
}

template <bool UPPER>
const Run& RunOf(int32_t count)
{
    static const Run run = MakeRun(UPPER ? ShapeKind::Hemisphere : ShapeKind::Sphere, count);
    return run;
}

// Which marks a benchmark times: the rebuilds' (InsertAll over the earlier
// samples, buckets and marks) or the new samples' (CoverAroundOnFaces in list
// order).
enum class Marks { Rebuilds, NewSamples };

template <bool UPPER, Marks WHICH>
void ReplayMarks(benchmark::State& state)
{
    const auto count = static_cast<int32_t>(state.range(0));
    const Run& run = RunOf<UPPER>(count);
    if (run.samples.empty()) {
        state.SkipWithError("the run failed");
        return;
    }
    const SphereRules<UPPER> rules;
    ShapeGrid<SphereRules<UPPER>> grid;
    double seconds = 0.0;
    for (auto _ : state) {
        for (const Phase& phase : run.phases) {
            if (!ResetShapeGrid(grid, rules, phase.distance, count)) {
                state.SkipWithError("out of memory");
                return;
            }
            const auto start = std::chrono::steady_clock::now();
            if constexpr (WHICH == Marks::Rebuilds) {
                if (!InsertAll(grid, run.samples.data(), phase.begin)) {
                    state.SkipWithError("out of memory");
                    return;
                }
            } else {
                for (int32_t i = phase.begin; i < phase.end; ++i) {
                    CoverAroundOnFaces(grid.faceMask, run.samples[static_cast<std::size_t>(i)]);
                }
            }
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(grid.faceMask.words.get());
        }
    }
    state.counters["ns_per_point"] = seconds * 1e9 / static_cast<double>(state.iterations()) / count;
}

BENCHMARK(ReplayMarks<false, Marks::Rebuilds>)->Name("Marks/sphere/rebuilds")->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReplayMarks<false, Marks::NewSamples>)->Name("Marks/sphere/new")->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReplayMarks<true, Marks::Rebuilds>)->Name("Marks/hemisphere/rebuilds")->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReplayMarks<true, Marks::NewSamples>)->Name("Marks/hemisphere/new")->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The marks alone, with the mask's words in the caches: 64 samples marked
// over and over into one mask of a 10^6-point run's last distances.
void MarksInCache(benchmark::State& state)
{
    FaceMask mask;
    if (!ResetFaceMask(mask, 0.003f, 1000000)) {
        state.SkipWithError("out of memory");
        return;
    }
    const SphereRules<false> rules;
    RandomSource random;
    random.Seed(SEED);
    std::vector<Point3> samples;
    for (int i = 0; i < 64; ++i) {
        samples.push_back(rules.Draw(random));
    }
    for (auto _ : state) {
        for (const Point3& sample : samples) {
            CoverAroundOnFaces(mask, sample);
        }
        benchmark::DoNotOptimize(mask.words.get());
    }
    state.counters["ns_per_mark"] = benchmark::Counter(static_cast<double>(samples.size()) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(MarksInCache)->Name("Marks/sphere/in-cache");

}  // namespace
}  // namespace quorvell
