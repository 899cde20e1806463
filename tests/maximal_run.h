#pragma once

// One Maximal run of the fast path or of its linear-scan reference, with what
// the tests compare: the samples, the distance each was accepted at and the
// random source's state after the run.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "quorvell/quorvell.h"
#include "sampling/linear_scan_sampler.h"
#include "sampling/maximal_sampler.h"

namespace quorvell {

template <typename Sample>
struct MaximalRun {
    std::vector<Sample> samples;
    std::vector<float> acceptedAt;
    uint32_t finalState = 0;
};

template <typename Sample, bool Linear>
MaximalRun<Sample> RunMaximal(const Shape& shape, uint32_t seed, std::size_t count)
{
    MaximalRun<Sample> run;
    run.samples.resize(count);
    run.acceptedAt.resize(count);
    RandomSource random;
    random.Seed(seed);
    if constexpr (Linear) {
        GenerateMaximalSamplesByLinearScan(random, std::span(run.samples), std::span(run.acceptedAt), shape);
    } else {
        EXPECT_EQ(GenerateMaximalSamples(random, std::span(run.samples), {.acceptedAt = run.acceptedAt, .shape = shape}),
                  Status::Ok);
    }
    run.finalState = random.state;
    return run;
}

}  // namespace quorvell
