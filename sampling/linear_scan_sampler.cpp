/*
 * Answers questions about the accepted samples by measuring the distance to them one after
 * another, with no index. Plain dart throwing draws candidates from the shape's rules and shrinks
 * the distance after a failed search; the Maximal path hands LinearScanRoom to
 * GenerateMaximalProgression, which drives it. The room reads the same output span that the
 * progression fills, so a sample has to be stored there before Insert counts it.
 */
#include "sampling/linear_scan_sampler.h"

#include "sampling/conflict_test.h"
#include "sampling/maximal_schedule.h"
#include "sampling/pair_cover.h"
#include "sampling/sampler.h"
#include "sampling/shape.h"
#include "sampling/shape_lattice.h"

namespace quorvell {
namespace {

// The bound is inclusive: a candidate at exactly minDistance conflicts. An empty list gives false.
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

// Fills out slot by slot. A search ends with a free candidate or after MAX_ATTEMPTS draws; in the
// second case the distance shrinks and a new search begins for the same slot, with the earlier
// samples kept.
template <typename Rules>
void GenerateProgressively(const Rules& rules, RandomSource& random, std::span<typename Rules::Sample> out,
                           std::span<float> acceptedAt)
{
    using Sample = typename Rules::Sample;
    float minDistance = rules.StartDistance();
    std::size_t size = 0;
    while (size < out.size()) {
        for (int32_t attempts = 1;; ++attempts) {
            // The draw comes before the attempt check, so a failed search uses up MAX_ATTEMPTS
            // draws though only MAX_ATTEMPTS - 1 are tested. Skipping the last one would shift the
            // random source and change the candidates after it.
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

// The Maximal progression's questions, answered by scanning every sample
// with the shape's own distance.
template <typename Lattice>
struct LinearScanRoom {
    static constexpr int Dim = Lattice::AXES;
    using Sample = typename Lattice::Sample;

    const Lattice& lattice;
    const Sample* samples;  // the list, filled before each Insert
    std::size_t size = 0;
    float minDistance = 0.0f;
    GrowingList<LatticePoint<Dim>> points;  // the samples' lattice points, as inserted

    // Earlier samples stay and are measured against the new distance from here on; nothing is
    // allocated, so this cannot fail.
    bool Begin(float distance)
    {
        minDistance = distance;
        return true;
    }

    bool Conflicts(const LatticePoint<Dim>& point) const
    {
        const Sample candidate = lattice.At(point);
        for (std::size_t i = 0; i < size; ++i) {
            if (ShapeDistance(lattice.rules, candidate, samples[i]) <= minDistance) {
                return true;
            }
        }
        return false;
    }

    // One and the same sample must reach each corner; corners reached by different samples do not
    // count. IsCovered asks this only after CornersDecide, because corners alone need not speak
    // for the inside. In a box of one lattice point the corners coincide, and the answer equals
    // that of Conflicts.
    bool Covers(const LatticeBox<Dim>& box) const
    {
        for (std::size_t i = 0; i < size; ++i) {
            bool all = true;
            for (int corner = 0; corner < (1 << Dim) && all; ++corner) {
                all = ShapeDistance(lattice.rules, lattice.At(BoxCorner(box, corner)), samples[i]) <= minDistance;
            }
            if (all) {
                return true;
            }
        }
        return false;
    }

    bool CoversByPair(const LatticeBox<Dim>& box) const
    {
        if constexpr (Lattice::PAIRS_COVER) {
            const auto conflicts = [&](std::size_t i, const LatticePoint<Dim>& point) {
                return ShapeDistance(lattice.rules, lattice.At(point), samples[i]) <= minDistance;
            };
            CornerSamples<Dim> near;
            for (int axis = 0; axis < Dim; ++axis) {
                near.weights[axis] = lattice.PairWeight(axis);
            }
            for (std::size_t i = 0; i < size; ++i) {
                const uint32_t corners =
                    ConflictingCorners(box, [&](const LatticePoint<Dim>& corner) { return conflicts(i, corner); });
                // This is a local copy, so NearestCopy can adjust it to the box while the list
                // keeps the point as inserted.
                LatticePoint<Dim> point = points.items[i];
                lattice.NearestCopy(point, box);
                near.Add(point, corners, static_cast<int32_t>(i));
            }
            return PairCovers(box, near, [&](int32_t i, const LatticePoint<Dim>& point) {
                return conflicts(static_cast<std::size_t>(i), point);
            });
        } else {
            // IsCovered does not ask this for such a lattice, but the RoomView concept requires
            // the member to exist.
            return false;
        }
    }

    // Every sample is near every box.
    const LinearScanRoom& Near(const LatticeBox<Dim>&) const
    {
        return *this;
    }

    // The progression has already written the sample to samples[size], so raising size brings it
    // into the scans. False means that points could not grow.
    bool Insert(const LatticePoint<Dim>& point)
    {
        ++size;
        return points.Push(point);
    }
};

template <typename Sample>
void GenerateMaximalByLinearScan(RandomSource& random, std::span<Sample> out, std::span<float> acceptedAt,
                                 const Shape& shape)
{
    WithShapeLattice<sizeof(Sample) / sizeof(float)>(shape, [&](const auto& lattice) {
        using Lattice = std::remove_cvref_t<decltype(lattice)>;
        // The lambda is compiled for each lattice type that WithShapeLattice may pass. One with
        // another sample type does nothing and leaves out untouched, hence the callers' duty to
        // pass a fitting shape.
        if constexpr (std::is_same_v<typename Lattice::Sample, Sample>) {
            LinearScanRoom<Lattice> room{lattice, out.data(), 0, 0.0f, {}};
            GenerateMaximalProgression(lattice, random, out, acceptedAt, nullptr, room);
        }
    });
}

// The quotient of the sizes is the dimension: a float gives 4 / 4 = 1, a Point2 8 / 4 = 2.
template <typename Sample>
void GenerateWithShape(RandomSource& random, std::span<Sample> out, std::span<float> acceptedAt, const Shape& shape)
{
    WithShapeRules<sizeof(Sample) / sizeof(float)>(
        shape, [&](const auto& rules) { GenerateProgressively(rules, random, out, acceptedAt); });
}

}  // namespace

void GenerateMaximalSamplesByLinearScan(RandomSource& random, std::span<float> out, std::span<float> acceptedAt,
                                        const Shape& shape)
{
    GenerateMaximalByLinearScan(random, out, acceptedAt, shape);
}

void GenerateMaximalSamplesByLinearScan(RandomSource& random, std::span<Point2> out, std::span<float> acceptedAt,
                                        const Shape& shape)
{
    GenerateMaximalByLinearScan(random, out, acceptedAt, shape);
}

void GenerateMaximalSamplesByLinearScan(RandomSource& random, std::span<Point3> out, std::span<float> acceptedAt,
                                        const Shape& shape)
{
    GenerateMaximalByLinearScan(random, out, acceptedAt, shape);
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
