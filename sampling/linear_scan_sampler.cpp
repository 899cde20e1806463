#include "sampling/linear_scan_sampler.h"

#include "sampling/conflict_test.h"
#include "sampling/maximal_schedule.h"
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

// The Maximal progression's questions, answered by scanning every sample.
template <typename Sample>
struct LinearScanRoom {
    static constexpr int Dim = sizeof(Sample) / sizeof(float);

    const Sample* samples;  // the list, filled before each Insert
    std::size_t size = 0;
    float minDistance = 0.0f;
    const float* coordinates = LatticeCoordinates();

    bool Begin(float distance)
    {
        minDistance = distance;
        return true;
    }

    bool Conflicts(const LatticePoint<Dim>& point) const
    {
        const Sample candidate = ToSample(point, coordinates);
        for (std::size_t i = 0; i < size; ++i) {
            if (quorvell::Conflicts(candidate, samples[i], minDistance)) {
                return true;
            }
        }
        return false;
    }

    bool Covers(const LatticeBox<Dim>& box) const
    {
        for (std::size_t i = 0; i < size; ++i) {
            bool all = true;
            for (int corner = 0; corner < (1 << Dim) && all; ++corner) {
                LatticePoint<Dim> point{};
                for (int axis = 0; axis < Dim; ++axis) {
                    point.index[axis] = (corner >> axis & 1) != 0 ? box.high[axis] : box.low[axis];
                }
                all = quorvell::Conflicts(ToSample(point, coordinates), samples[i], minDistance);
            }
            if (all) {
                return true;
            }
        }
        return false;
    }

    bool Insert(const LatticePoint<Dim>&)
    {
        ++size;
        return true;
    }
};

template <typename Sample>
void GenerateMaximalByLinearScan(RandomSource& random, std::span<Sample> out, std::span<float> acceptedAt)
{
    LinearScanRoom<Sample> room{out.data()};
    GenerateMaximalProgression(random, out, acceptedAt, nullptr, room);
}

template <typename Sample>
void GenerateWithShape(RandomSource& random, std::span<Sample> out, std::span<float> acceptedAt, const Shape& shape)
{
    WithShapeRules<sizeof(Sample) / sizeof(float)>(
        shape, [&](const auto& rules) { GenerateProgressively(rules, random, out, acceptedAt); });
}

}  // namespace

void GenerateMaximalSamplesByLinearScan(RandomSource& random, std::span<float> out, std::span<float> acceptedAt)
{
    GenerateMaximalByLinearScan(random, out, acceptedAt);
}

void GenerateMaximalSamplesByLinearScan(RandomSource& random, std::span<Point2> out, std::span<float> acceptedAt)
{
    GenerateMaximalByLinearScan(random, out, acceptedAt);
}

void GenerateMaximalSamplesByLinearScan(RandomSource& random, std::span<Point3> out, std::span<float> acceptedAt)
{
    GenerateMaximalByLinearScan(random, out, acceptedAt);
}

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
