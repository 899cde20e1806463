/*
 * Runs the library into freshly allocated memory and returns coordinates and status together, so
 * that a list can be checked against the set of a seed. RunBeginsList regenerates the points
 * through GenerateSet and compares them one coordinate at a time.
 */
#include "kit/generated_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorvell::kit {
namespace {

// Generates into an array of the point type, then lays the coordinates out
// flat (a Point2 is two floats, a Point3 three, with nothing between them).
template <typename Point>
GeneratedSet GenerateOf(uint32_t seed, std::size_t count, const GenerateOptions& options)
{
    constexpr std::size_t DIMENSION = sizeof(Point) / sizeof(float);
    static_assert(sizeof(Point) == DIMENSION * sizeof(float));
    GeneratedSet set;
    const MemoryArray<Point> points = AllocateArray<Point>(count);
    // No overflow in the product: the allocation of points has already refused a count whose size
    // in bytes exceeds SIZE_MAX.
    set.data = points ? AllocateArray<float>(count * DIMENSION) : nullptr;
    if (!set.data) {
        set.status = Status::OutOfMemory;
        return set;
    }
    set.size = count * DIMENSION;
    set.status = Generate(seed, std::span<Point>(points.get(), count), options);
    // Copies whatever the status, so a stopped run keeps its valid prefix; size is still the full
    // length.
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(set.data.get() + i * DIMENSION, &points[i], sizeof(Point));
    }
    return set;
}

}  // namespace

GeneratedSet GenerateSet(uint32_t seed, int dimension, std::size_t count, const GenerateOptions& options)
{
    switch (dimension) {
    case 1: {
        GeneratedSet set;
        // A count of 0 also gives a non-null array, so null here means failure.
        set.data = AllocateArray<float>(count);
        if (!set.data) {
            set.status = Status::OutOfMemory;
            return set;
        }
        set.size = count;
        set.status = Generate(seed, std::span<float>(set.data.get(), count), options);
        return set;
    }
    case 2:
        return GenerateOf<Point2>(seed, count, options);
    case 3:
        return GenerateOf<Point3>(seed, count, options);
    default: {
        GeneratedSet set;
        set.status = Status::InvalidArgument;
        return set;
    }
    }
}

bool NearPrinted(double value, double expected)
{
    // The tolerance is 1e-5 for an expected 0.25 and 0.02 for 2000. A NaN on either side compares
    // false.
    return std::fabs(value - expected) <= 1e-5 * std::max(1.0, std::fabs(expected));
}

RunMatch RunBeginsList(uint32_t seed, const PointList& list, std::size_t count, const GenerateOptions& options)
{
    const GeneratedSet set = GenerateSet(seed, list.dimension, count, options);
    if (set.status == Status::OutOfMemory) {
        return RunMatch::OutOfMemory;
    }
    // A run that the library refuses or that the callback stops counts as differing.
    if (set.status != Status::Ok) {
        return RunMatch::Differs;
    }
    const std::span<const float> values = Coordinates(set);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!NearPrinted(values[i], list.coordinates[i])) {
            return RunMatch::Differs;
        }
    }
    return RunMatch::Begins;
}

}  // namespace quorvell::kit
