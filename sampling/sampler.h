#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "quorvell/quorvell.h"
#include "sampling/random_source.h"

namespace quorvell {

inline constexpr float INITIAL_MIN_DISTANCE = 0.5f;
inline constexpr double SHRINK_FACTOR = 0.75;
inline constexpr int32_t MAX_ATTEMPTS = 1000;

// Tells a run's progress callback how far it has come, every
// PROGRESS_INTERVAL samples, and sets where its search loop pauses next; false
// when the callback asks to stop. `Run` has the members progress (null when
// nobody asked), size, count and pauseAt, as every Classic run keeps them.
template <typename Run>
bool ReportProgress(Run& run)
{
    if (run.progress == nullptr) {
        run.pauseAt = run.count;
        return true;
    }
    if (run.size > 0 && !(*run.progress)(static_cast<std::size_t>(run.size))) {
        return false;
    }
    run.pauseAt = static_cast<int32_t>(
        std::min<int64_t>(run.count, int64_t{run.size} + static_cast<int64_t>(PROGRESS_INTERVAL)));
    return true;
}

// The next, smaller minimum distance after a failed search.
inline float ShrinkMinDistance(float minDistance)
{
    return static_cast<float>(static_cast<double>(minDistance) * SHRINK_FACTOR);
}

// Where a search that goes through its candidates a batch at a time stands
// after TakeSettled.
enum class BatchStep {
    Test,         // `candidate` is unsettled and must be tested
    BatchDone,    // the batch's other candidates are settled: on to the next batch
    LastAttempt,  // the search has reached its last attempt: it shrinks
};

// Moves a search, `taken` candidates into it and at candidate `next` of the
// batch first .. end - 1, over the candidates that its index's coverage has
// settled (they conflict: one attempt each, with no branch of their own) to
// the next unsettled one (the lowest bit of `unsettled`, bit i for candidate
// first + i), which it then takes. The search reaches its last attempt at
// exactly the candidate where a candidate-by-candidate loop would: that
// candidate is discarded whether it is free or not, so it is never tested.
inline BatchStep TakeSettled(unsigned first, unsigned end, uint32_t& unsettled, unsigned& next, int32_t& taken,
                             unsigned& candidate)
{
    candidate = unsettled != 0 ? first + static_cast<unsigned>(std::countr_zero(unsettled)) : end;
    const auto settled = static_cast<int32_t>(candidate - next);
    if (taken + settled >= MAX_ATTEMPTS) {
        next += static_cast<unsigned>(MAX_ATTEMPTS - taken);
        return BatchStep::LastAttempt;
    }
    taken += settled;
    next = candidate;
    if (candidate == end) {
        return BatchStep::BatchDone;
    }
    unsettled &= unsettled - 1;
    ++next;
    return ++taken >= MAX_ATTEMPTS ? BatchStep::LastAttempt : BatchStep::Test;
}

// Progressive dart throwing from the random source's current state: fills
// `out` in order. Each search draws up to MAX_ATTEMPTS candidates and keeps
// the first free one among the first MAX_ATTEMPTS - 1; a search that reaches
// its last attempt keeps nothing and shrinks the minimum distance. A candidate
// is tested only against the accepted samples that a spatial index finds near
// it, so the time grows linearly with the count; the list is the same as a
// linear scan's.
//
// The disc and the ball (options.shape) draw the same lattice points, keep
// those inside (drawing again, not counting an attempt) and place them at
// (2r - 32767) / 32767; the periodic shape draws the same lattice points and
// places them at r / 32768, with the distance across the joins; every other
// shape is the cube's.
//
// out.size() must not exceed MaxCount of the dimension (or the search would
// never end), and `options.acceptedAt` must be empty or as long as `out`; the
// caller checks both. On return the random source stands where the last
// candidate used left it. Returns Ok, OutOfMemory (the index could not be
// allocated) or Stopped (the progress callback said so).
Status GenerateSamples(RandomSource& random, std::span<float> out, const GenerateOptions& options = {});
Status GenerateSamples(RandomSource& random, std::span<Point2> out, const GenerateOptions& options = {});
Status GenerateSamples(RandomSource& random, std::span<Point3> out, const GenerateOptions& options = {});

}  // namespace quorvell
