/*
 * Builds the tables that turn lattice indices into float coordinates, and pairs each with its
 * steps per unit of distance. Each table is a function-local static, filled on the first call and
 * kept to the end of the program, so callers may hold the pointers. The language runs each
 * initializer once, even when several threads make the first call together.
 */
#include "sampling/lattice.h"

#include <array>

#include "sampling/random_source.h"

namespace quorvell {

const float* LatticeCoordinates()
{
    static const std::array<float, LATTICE_SIZE> table = [] {
        std::array<float, LATTICE_SIZE> values{};
        for (int32_t r = 0; r < LATTICE_SIZE; ++r) {
            values[static_cast<std::size_t>(r)] = static_cast<float>(static_cast<double>(r) / COORDINATE_DIVISOR);
        }
        return values;
    }();
    return table.data();
}

const float* SignedLatticeCoordinates()
{
    static const std::array<float, LATTICE_SIZE> table = [] {
        std::array<float, LATTICE_SIZE> values{};
        for (int32_t r = 0; r < LATTICE_SIZE; ++r) {
            values[static_cast<std::size_t>(r)] =
                static_cast<float>(static_cast<double>(2 * r - LATTICE_MAX) / COORDINATE_DIVISOR);
        }
        return values;
    }();
    return table.data();
}

const float* PeriodicLatticeCoordinates()
{
    static const std::array<float, 3 * LATTICE_SIZE> table = [] {
        std::array<float, 3 * LATTICE_SIZE> values{};
        for (int32_t k = -LATTICE_SIZE; k < 2 * LATTICE_SIZE; ++k) {
            values[static_cast<std::size_t>(k + LATTICE_SIZE)] = static_cast<float>(k) / static_cast<float>(LATTICE_SIZE);
        }
        return values;
    }();
    // Slot 0 holds k = -32768, so the pointer is moved on by 32768: entry -1 reads slot 32767,
    // which holds -1 / 32768.
    return table.data() + LATTICE_SIZE;
}

LatticeScale CubeLatticeScale()
{
    return LatticeScale{LatticeCoordinates(), static_cast<double>(LATTICE_MAX)};
}

LatticeScale SignedLatticeScale()
{
    return LatticeScale{SignedLatticeCoordinates(), static_cast<double>(LATTICE_MAX) / 2.0};
}

LatticeScale PeriodicLatticeScale()
{
    return LatticeScale{PeriodicLatticeCoordinates(), static_cast<double>(LATTICE_SIZE)};
}

}  // namespace quorvell
