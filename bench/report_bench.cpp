// quorvell-kit report's measurement on 10^6 points: a progressive set, and
// the inputs that once made it quadratic (one far outlier, dense clusters,
// many repeats), each phase alone and the whole; every input should take
// about as long as the progressive set.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kit/generated_set.h"
#include "kit/nearest_distance_tree.h"
#include "kit/prefix_quality.h"
#include "kit/smallest_distance_steps.h"

namespace quorvell {
namespace {

enum Input { PROGRESSIVE, OUTLIER, CLUSTERS, REPEATS, UNIFORM };

kit::PointList MakeInput(Input input, std::size_t count)
{
    const kit::GeneratedSet set = kit::GenerateSet(7, 2, count);
    kit::PointList list{2, std::vector<double>(kit::Coordinates(set).begin(), kit::Coordinates(set).end())};
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    switch (input) {
    case PROGRESSIVE:
        break;
    case OUTLIER:
        // The set squeezed into a corner a thousandth wide, then one point far off.
        for (double& value : list.coordinates) {
            value *= 1e-3;
        }
        list.coordinates[list.coordinates.size() - 2] = 1.0;
        list.coordinates[list.coordinates.size() - 1] = 1.0;
        break;
    case CLUSTERS: {
        // 99.5% in 20 clusters of sigma 1e-3, the rest uniform, in random order.
        std::normal_distribution<double> spread(0.0, 1e-3);
        for (std::size_t i = 0; i < count; ++i) {
            double* point = &list.coordinates[2 * i];
            if (i % 200 == 0) {
                point[0] = unit(random);
                point[1] = unit(random);
            } else {
                const double centre = 0.1 + 0.04 * static_cast<double>(random() % 20);
                point[0] = std::clamp(centre + spread(random), 0.0, 1.0);
                point[1] = std::clamp(centre + spread(random), 0.0, 1.0);
            }
        }
        break;
    }
    case REPEATS:
        // Each point of a set of a thousand, a thousand times.
        for (std::size_t i = 0; i < list.coordinates.size(); ++i) {
            list.coordinates[i] = list.coordinates[i % 2000];
        }
        break;
    case UNIFORM:
        for (double& value : list.coordinates) {
            value = unit(random);
        }
        break;
    }
    return list;
}

void Steps(benchmark::State& state)
{
    const kit::PointList list = MakeInput(static_cast<Input>(state.range(0)), 1000000);
    std::vector<kit::DistanceStep> steps;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kit::SmallestDistanceSteps(list, steps));
    }
    state.counters["ns_per_point"] =
        benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void MeanNearest(benchmark::State& state)
{
    kit::PointList list = MakeInput(static_cast<Input>(state.range(0)), 1000000);
    std::vector<std::size_t> counts;
    for (std::size_t n = 2; n < 1000000; n *= 2) {
        counts.push_back(n);
    }
    counts.push_back(1000000);
    std::vector<double> means;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kit::MeanNearestDistances(list, counts, means));
    }
    state.counters["ns_per_point"] =
        benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void WholeReport(benchmark::State& state)
{
    kit::PointList list = MakeInput(static_cast<Input>(state.range(0)), 1000000);
    for (auto _ : state) {
        const kit::PrefixQuality quality = kit::MeasurePrefixQuality(list);
        benchmark::DoNotOptimize(quality.rows.data());
    }
    state.counters["ns_per_point"] =
        benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Inputs(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("input")->DenseRange(PROGRESSIVE, UNIFORM)->Unit(benchmark::kMillisecond);
}

BENCHMARK(Steps)->Apply(Inputs);
BENCHMARK(MeanNearest)->Apply(Inputs);
BENCHMARK(WholeReport)->Apply(Inputs);

}  // namespace
}  // namespace quorvell
