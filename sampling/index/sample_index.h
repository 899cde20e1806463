#pragma once

#include <concepts>

#include "sampling/lattice.h"

namespace quorvell {

// What the search loop asks of a spatial index over the accepted samples of
// one minimum distance:
// - Conflicts(p): whether some accepted sample conflicts with the candidate p,
//   exactly as the conflict test decides (the index only narrows the search);
// - Insert(p): p was accepted;
// - Prefetch(p): p will be tested soon; fetch what its test reads (may do
//   nothing).
// The indexes: OccupancyIndex (1-D, lattice_occupancy.h) and GridIndex (2-D
// and 3-D, grid_index.h).
template <typename Index, int Dim>
concept SampleIndex = requires(Index index, const Index& constIndex, const LatticePoint<Dim>& point) {
    { constIndex.Conflicts(point) } -> std::same_as<bool>;
    index.Insert(point);
    constIndex.Prefetch(point);
};

}  // namespace quorvell
