#pragma once

// Times whole runs of the library's Generate, per point, for the benchmarks
// that compare shapes and progressions.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quorvell/quorvell.h"

namespace quorvell {

// Resets the process's peak resident set to what it holds now.
inline void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident set since the last reset, in MiB.
inline double PeakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0.0;
}

// The options of a shape; the box is 4 long on its first axis, 1 on the others.
inline GenerateOptions ShapeOptions(ShapeKind kind, Progression progression = Progression::Classic)
{
    GenerateOptions options;
    options.shape.kind = kind;
    options.progression = progression;
    if (kind == ShapeKind::Box) {
        options.shape.extent[0] = 4.0f;
    }
    return options;
}

// Each iteration generates state.range(0) samples of `seed` with `options`;
// the counters give the time per point and the peak resident set.
template <typename Sample>
void TimeLibraryRuns(benchmark::State& state, uint32_t seed, const GenerateOptions& options)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    double seconds = 0.0;
    ResetPeakMemory();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<Sample> list(count);
        if (quorvell::Generate(seed, std::span(list), options) != Status::Ok) {
            state.SkipWithError("out of memory");
        }
        benchmark::DoNotOptimize(list.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ns_per_point"] = seconds * 1e9 / static_cast<double>(state.iterations()) / static_cast<double>(count);
    state.counters["peak_MiB"] = PeakMemoryMiB();
}

}  // namespace quorvell
