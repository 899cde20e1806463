#include "sampling/linear_scan_sampler.h"

#include "sampling/conflict_test.h"
#include "sampling/sampler.h"

namespace quorvell {
namespace {

// Coordinates are drawn in the order x, y, z.
template <typename Sample>
Sample DrawCandidate(RandomSource& random);

template <>
float DrawCandidate<float>(RandomSource& random)
{
    return random.NextCoordinate();
}

template <>
Point2 DrawCandidate<Point2>(RandomSource& random)
{
    Point2 candidate{};
    candidate.x = random.NextCoordinate();
    candidate.y = random.NextCoordinate();
    return candidate;
}

template <>
Point3 DrawCandidate<Point3>(RandomSource& random)
{
    Point3 candidate{};
    candidate.x = random.NextCoordinate();
    candidate.y = random.NextCoordinate();
    candidate.z = random.NextCoordinate();
    return candidate;
}

template <typename Sample>
bool ConflictsWithAny(const PointList<Sample>& list, const Sample& candidate, float minDistance)
{
    for (int32_t i = 0; i < list.size; ++i) {
        if (Conflicts(candidate, list.samples[i], minDistance)) {
            return true;
        }
    }
    return false;
}

template <typename Sample>
void GenerateProgressively(RandomSource& random, PointList<Sample>& list, int32_t count, float* acceptedAt)
{
    float minDistance = INITIAL_MIN_DISTANCE;
    while (list.size < count) {
        for (int32_t attempts = 1;; ++attempts) {
            const Sample candidate = DrawCandidate<Sample>(random);
            if (attempts >= MAX_ATTEMPTS) {
                // The last candidate of a search is discarded whether it is
                // free or not, so it need not be tested.
                minDistance = ShrinkMinDistance(minDistance);
                break;
            }
            if (!ConflictsWithAny(list, candidate, minDistance)) {
                if (acceptedAt != nullptr) {
                    acceptedAt[list.size] = minDistance;
                }
                list.samples[list.size] = candidate;
                ++list.size;
                break;
            }
        }
    }
}

}  // namespace

void GenerateSamplesByLinearScan(RandomSource& random, PointList<float>& list, int32_t count, float* acceptedAt)
{
    GenerateProgressively(random, list, count, acceptedAt);
}

void GenerateSamplesByLinearScan(RandomSource& random, PointList<Point2>& list, int32_t count, float* acceptedAt)
{
    GenerateProgressively(random, list, count, acceptedAt);
}

void GenerateSamplesByLinearScan(RandomSource& random, PointList<Point3>& list, int32_t count, float* acceptedAt)
{
    GenerateProgressively(random, list, count, acceptedAt);
}

}  // namespace quorvell
