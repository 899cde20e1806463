#pragma once

#include <cstdint>

namespace quorvell {

// Every coordinate the random source yields is one of 32768 lattice values,
// a draw r in 0..32767 divided by 32767 and rounded to float.
inline constexpr int32_t LATTICE_SIZE = 32768;
inline constexpr int32_t LATTICE_MAX = LATTICE_SIZE - 1;

// The float of each draw, exactly as RandomSource::NextCoordinate makes it.
const float* LatticeCoordinates();

// The draw that gives a lattice coordinate (the inverse of the table).
inline int32_t LatticeIndex(float coordinate)
{
    return static_cast<int32_t>(static_cast<double>(coordinate) * LATTICE_MAX + 0.5);
}

}  // namespace quorvell
