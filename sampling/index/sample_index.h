#pragma once

#include <concepts>
#include <cstdint>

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

// An index that files each candidate at a place it works out once, when the
// candidate is drawn (the 2-D index: the box of its coverage mask), and is
// given that place back with every later question about the candidate:
// - Locate(p): the place of p, a function of p and the index's shape alone,
//   so valid for as long as the index lives;
// - Conflicts(p, place), Prefetch(p, place): as above;
// - Covers(place): whether the place alone settles that a candidate there
//   conflicts; once true, true for as long as the index lives (the 2-D
//   coverage mask: the search loop rejects such candidates without a test);
// - PrefetchRest(p, place): as above, asked only for candidates that Covers
//   did not settle.
template <typename Index, int Dim>
concept LocatingIndex = SampleIndex<Index, Dim> && requires(const Index& index, const LatticePoint<Dim>& point,
                                                             uint32_t place) {
    { index.Locate(point) } -> std::same_as<uint32_t>;
    { index.Covers(place) } -> std::same_as<bool>;
    { index.Conflicts(point, place) } -> std::same_as<bool>;
    index.Prefetch(point, place);
    index.PrefetchRest(point, place);
};

}  // namespace quorvell
