#pragma once

#include <concepts>

#include "sampling/lattice.h"

namespace quorvell {

// What the search loop asks of a spatial index over the accepted samples of
// one minimum distance:
// - Conflicts(p): whether some accepted sample conflicts with the candidate p,
//   exactly as the conflict test decides (the index only narrows the search);
// - Insert(p): p was accepted; false when the index could not grow to hold
//   it (out of memory);
// - Prefetch(p): p will be tested soon; fetch what its test reads first (may
//   do nothing);
// - PrefetchRest(p): p will be tested sooner, and what Prefetch(p) fetched
//   has arrived; fetch what else its test will read (may do nothing).
// The indexes: OccupancyIndex (1-D, lattice_occupancy.h), GridIndex (2-D,
// grid_index.h) and BucketIndex (3-D, bucket_grid.h).
template <typename Index, int Dim>
concept SampleIndex = requires(Index index, const Index& constIndex, const LatticePoint<Dim>& point) {
    { constIndex.Conflicts(point) } -> std::same_as<bool>;
    { index.Insert(point) } -> std::same_as<bool>;
    constIndex.Prefetch(point);
    constIndex.PrefetchRest(point);
};

}  // namespace quorvell
