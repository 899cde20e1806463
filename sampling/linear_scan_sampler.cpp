#include "sampling/linear_scan_sampler.h"

#include "sampling/sampler.h"
#include "sampling/shape.h"

namespace quorvell {
namespace {

template <typename Rules>
bool ConflictsWithAny(const Rules& rules, std::span<const typename Rules::Sample> accepted,
                      const typename Rules::Sample& candidate, float minDistance)
{
    for (const typename Rules::Sample& sample : accepted) {
        if (ShapeDistance(rules, candidate, sample) <= minDistance) {
            return true;
        }
    }
    return false;
}

template <typename Rules>
void GenerateProgressively(const Rules& rules, RandomSource& random, std::span<typename Rules::Sample> out,
                           std::span<float> acceptedAt)
{
    using Sample = typename Rules::Sample;
    float minDistance = rules.StartDistance();
    std::size_t size = 0;
    while (size < out.size()) {
        for (int32_t attempts = 1;; ++attempts) {
            const Sample candidate = rules.Draw(random);
            if (attempts >= MAX_ATTEMPTS) {
                // The last candidate of a search is discarded whether it is
                // free or not, so it need not be tested.
                minDistance = ShrinkMinDistance(minDistance);
                break;
            }
            if (!ConflictsWithAny(rules, std::span<const Sample>(out.first(size)), candidate, minDistance)) {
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

template <typename Sample>
void GenerateWithShape(RandomSource& random, std::span<Sample> out, std::span<float> acceptedAt, const Shape& shape)
{
    WithShapeRules<sizeof(Sample) / sizeof(float)>(
        shape, [&](const auto& rules) { GenerateProgressively(rules, random, out, acceptedAt); });
}

}  // namespace

void GenerateSamplesByLinearScan(RandomSource& random, std::span<float> out, std::span<float> acceptedAt,
                                 const Shape& shape)
{
    GenerateWithShape(random, out, acceptedAt, shape);
}

void GenerateSamplesByLinearScan(RandomSource& random, std::span<Point2> out, std::span<float> acceptedAt,
                                 const Shape& shape)
{
    GenerateWithShape(random, out, acceptedAt, shape);
}

void GenerateSamplesByLinearScan(RandomSource& random, std::span<Point3> out, std::span<float> acceptedAt,
                                 const Shape& shape)
{
    GenerateWithShape(random, out, acceptedAt, shape);
}

}  // namespace quorvell
