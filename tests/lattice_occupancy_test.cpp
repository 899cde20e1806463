#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "sampling/conflict_test.h"
#include "sampling/index/lattice_occupancy.h"
#include "sampling/lattice.h"

namespace quorvell {
namespace {

// Whether any sample conflicts with the candidate, asked of every sample: on
// the line by the conflict test, around the periodic line by the shorter
// number of steps.
bool ConflictsWithAny(const std::vector<int32_t>& samples, int32_t index, float minDistance, bool wrapped)
{
    const float* coordinates = LatticeCoordinates();
    for (const int32_t sample : samples) {
        if (sample == index) {
            return true;
        }
        if (wrapped) {
            const int32_t steps = std::abs(sample - index);
            const int32_t shorter = std::min(steps, LATTICE_SIZE - steps);
            if (static_cast<float>(shorter) / static_cast<float>(LATTICE_SIZE) <= minDistance) {
                return true;
            }
        } else if (Conflicts(coordinates[index], coordinates[sample], minDistance)) {
            return true;
        }
    }
    return false;
}

// The nearest sample on each side is found however far it lies: few samples
// at the ends of the line and at the edges of its words and groups of words,
// and random sets from 1 to 300 samples; every candidate of the line is
// asked, at distances from a few steps to half the line.
TEST(LatticeOccupancyTest, AnswersAsEverySampleWould)
{
    std::vector<std::vector<int32_t>> sets = {
        {}, {0}, {LATTICE_MAX}, {0, LATTICE_MAX}, {63, 64}, {4095, 4096}, {4096 * 3 + 17}, {1, 32766, 16384},
    };
    std::mt19937 random(12345);
    for (const int count : {1, 2, 5, 40, 300}) {
        std::vector<int32_t> set;
        std::uniform_int_distribution<int32_t> index(0, LATTICE_MAX);
        for (int i = 0; i < count; ++i) {
            set.push_back(index(random));
        }
        sets.push_back(set);
    }
    for (const std::vector<int32_t>& samples : sets) {
        LatticeOccupancy occupancy;
        for (const int32_t sample : samples) {
            MarkOccupied(occupancy, sample);
        }
        for (const float minDistance : {0.0001f, 0.003f, 0.05f, 0.3f, 0.5f}) {
            for (int32_t candidate = 0; candidate < LATTICE_SIZE; ++candidate) {
                ASSERT_EQ(ConflictsInOccupancy(occupancy, candidate, minDistance),
                          ConflictsWithAny(samples, candidate, minDistance, false))
                    << samples.size() << " samples, distance " << minDistance << ", candidate " << candidate;
                ASSERT_EQ(ConflictsInWrappedOccupancy(occupancy, candidate, minDistance),
                          ConflictsWithAny(samples, candidate, minDistance, true))
                    << samples.size() << " samples, distance " << minDistance << ", candidate " << candidate;
            }
        }
    }
}

}  // namespace
}  // namespace quorvell
