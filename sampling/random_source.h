#pragma once

#include <cstdint>

namespace quorvell {

// Maps a 15-bit draw onto [0, 1]: 0 gives 0.0 and 32767 gives exactly 1.0.
inline constexpr double COORDINATE_DIVISOR = 32767.0;

// Linear congruential generator with a 32-bit state. Its draws are bits 16 to
// 30 of each new state, so they range over 0..32767.
struct RandomSource {
    uint32_t state = 1;

    void Seed(uint32_t seed) { state = seed; }

    int32_t Next()
    {
        state = state * 214013u + 2531011u;  // wraps modulo 2^32
        return DrawOf(state);
    }

    // The next N draws at once, exactly as N calls of Next make them, from
    // the states of NextStates, so the N draws do not wait on each other.
    template <int N>
    void NextDraws(int32_t (&draws)[N])
    {
        uint32_t states[N];
        NextStates(states);
        for (int i = 0; i < N; ++i) {
            draws[i] = DrawOf(states[i]);
        }
    }

    // The N states that follow the current one, as N calls of Next leave
    // them (the draw of each is DrawOf it), and the source moves on to the
    // last. Each is the current state times the multiplier raised to its
    // step, plus the increment of that step (STEP_CONSTANTS, worked out at
    // compile time): the N multiplications do not wait on each other, where
    // N calls of Next would be a chain of N.
    template <int N>
    void NextStates(uint32_t (&states)[N]);

    // The draw of a state: bits 16 to 30.
    static int32_t DrawOf(uint32_t state) { return static_cast<int32_t>((state >> 16) & 0x7FFFu); }

    // Undoes the last draw: steps the state back by one (0xB9B33155 is the
    // inverse of 214013 modulo 2^32).
    void Back() { state = (state - 2531011u) * 0xB9B33155u; }

    // One draw scaled to a float in [0, 1]. The quotient is formed in double
    // and rounded once to float; there are 32768 distinct results.
    float NextCoordinate() { return static_cast<float>(static_cast<double>(Next()) / COORDINATE_DIVISOR); }
};

// For steps 1..N: the multiplier and the increment that take a state that
// many draws on (modulo 2^32), entry step - 1.
template <int N>
struct StepConstants {
    uint32_t multiplier[N];
    uint32_t increment[N];
};

template <int N>
inline constexpr StepConstants<N> STEP_CONSTANTS = [] {
    StepConstants<N> steps{};
    uint32_t multiplier = 1;
    uint32_t increment = 0;
    for (int i = 0; i < N; ++i) {
        multiplier *= 214013u;
        increment = increment * 214013u + 2531011u;
        steps.multiplier[i] = multiplier;
        steps.increment[i] = increment;
    }
    return steps;
}();

template <int N>
void RandomSource::NextStates(uint32_t (&states)[N])
{
    const uint32_t from = state;
    for (int i = 0; i < N; ++i) {
        states[i] = from * STEP_CONSTANTS<N>.multiplier[i] + STEP_CONSTANTS<N>.increment[i];
    }
    state = states[N - 1];
}

// The state `steps` draws before `state`.
inline uint32_t StepBack(uint32_t state, int steps)
{
    RandomSource source{state};
    for (int i = 0; i < steps; ++i) {
        source.Back();
    }
    return source.state;
}

}  // namespace quorvell
