#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kit/point_list.h"
#include "quorvell/quorvell.h"

namespace quorvell::kit {

// A seed whose run begins with a list, the range the list was read in and
// the progression of the run.
struct SeedMatch {
    uint32_t seed = 0;
    TableRange range = TableRange::Unit;
    Progression progression = Progression::Classic;
};

struct SeedSearch {
    uint64_t count = 0;              // how many (seed, range) pairs produce the list
    std::vector<SeedMatch> first;    // the first few of them, by range, then seed
    bool outOfMemory = false;        // a run could not be checked: no answer
    uint32_t uncheckedSeed = 0;      // the seed whose run could not be had
};

// Every seed below 2^31 whose run of either progression begins with the list
// (every point, in order), in each of `ranges` in which the coordinates lie on the lattice
// (a list over [-1, 1] is mapped back by (v + 1) / 2). Short lists are made
// by many seeds: all of them are counted, so that an answer is given only
// when it is the one.
//
// The coordinates are mapped to their lattice values k / 32767 (text of six
// significant digits does not read back to the float, but it lies within a
// small fraction of a lattice step of it). The first draw of a run is bits 16
// to 30 of the state after one step from the seed, so the first coordinate
// fixes 15 of the 31 bits that matter: the other 16 are tried in turn, each
// state stepped back to its seed, filtered by the rest of the first point (in
// 1-D by the draws that lead to the second), then by a short prefix, and then
// checked against the whole list. A run of the Maximal progression draws a
// box of its first grid (two draws), then each coordinate in the box from two
// draws, the first of which the coordinate fixes to within a few values: the
// state after that draw is tried for each, stepped back to its seed, and
// filtered by the run's first point.
//
// `progress`, when set, is called with the fraction of a final check done.
SeedSearch FindSeeds(const PointList& list, std::span<const TableRange> ranges,
                     const std::function<void(double)>& progress = {});

// The seed whose first step gives `state`: the step state * 214013 + 2531011
// undone with the inverse of 214013 modulo 2^32.
uint32_t SeedBeforeState(uint32_t state);

}  // namespace quorvell::kit
