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
bool ConflictsWithAny(std::span<const Sample> accepted, const Sample& candidate, float minDistance)
{
    for (const Sample& sample : accepted) {
        if (Conflicts(candidate, sample, minDistance)) {
            return true;
        }
    }
    return false;
}

template <typename Sample>
void GenerateProgressively(RandomSource& random, std::span<Sample> out, std::span<float> acceptedAt)
{
    float minDistance = INITIAL_MIN_DISTANCE;
    std::size_t size = 0;
    while (size < out.size()) {
        for (int32_t attempts = 1;; ++attempts) {
            const Sample candidate = DrawCandidate<Sample>(random);
            if (attempts >= MAX_ATTEMPTS) {
                // The last candidate of a search is discarded whether it is
                // free or not, so it need not be tested.
                minDistance = ShrinkMinDistance(minDistance);
                break;
            }
            if (!ConflictsWithAny(std::span<const Sample>(out.first(size)), candidate, minDistance)) {
                if (!acceptedAt.empty()) {
                    acceptedAt[size] = minDistance;
                }
                out[size] = candidate;
                ++size;
                break;
            }
        }
    }
}

}  // namespace

void GenerateSamplesByLinearScan(RandomSource& random, std::span<float> out, std::span<float> acceptedAt)
{
    GenerateProgressively(random, out, acceptedAt);
}

void GenerateSamplesByLinearScan(RandomSource& random, std::span<Point2> out, std::span<float> acceptedAt)
{
    GenerateProgressively(random, out, acceptedAt);
}

void GenerateSamplesByLinearScan(RandomSource& random, std::span<Point3> out, std::span<float> acceptedAt)
{
    GenerateProgressively(random, out, acceptedAt);
}

}  // namespace quorvell
