/*
 * Times the conversion of coordinates to text at two levels: single numbers through
 * FormatCoordinate, and complete lines through PointLineText. Both take their input from the table
 * of LatticeCoordinates, so the values are ones that real output contains. Keeping the two apart
 * shows how much of a line's time goes to its numbers.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "output/number_text.h"
#include "output/point_list_writer.h"
#include "sampling/lattice.h"

namespace quorvell {
namespace {

// The number text of every coordinate the sampler can produce, in a scattered order.
void FormatLatticeCoordinates(benchmark::State& state)
{
    const float* coordinates = LatticeCoordinates();
    std::vector<float> values;
    for (int32_t i = 0; i < LATTICE_SIZE; ++i) {
        // 7919 is prime, so the indices visit each entry once unless LATTICE_SIZE is a multiple of
        // it.
        values.push_back(coordinates[(i * 7919) % LATTICE_SIZE]);
    }
    for (auto _ : state) {
        for (const float value : values) {
            std::string text = FormatCoordinate(value);
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
    state.counters["ns_per_coordinate"] = benchmark::Counter(
        static_cast<double>(values.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Whole 2-D code-format lines, as the writer builds them.
void BuildCodeLines(benchmark::State& state)
{
    const float* coordinates = LatticeCoordinates();
    for (auto _ : state) {
        for (int32_t i = 0; i < 4096; ++i) {
            // Two different multipliers keep x and y from moving together. The largest product,
            // 4095 * 104729 = 428865255, still fits int32_t.
            const Point2 sample{coordinates[(i * 7919) % LATTICE_SIZE], coordinates[(i * 104729) % LATTICE_SIZE]};
            std::string line = PointLineText(OutputFormat::CppCode, sample);
            benchmark::DoNotOptimize(line.data());
        }
    }
    // The 4096 must match the bound of the inner loop, as it is the number of lines in one
    // iteration.
    state.counters["ns_per_line"] =
        benchmark::Counter(4096.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(FormatLatticeCoordinates);
BENCHMARK(BuildCodeLines);

}  // namespace
}  // namespace quorvell
