#include "kit/generated_set.h"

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
    set.data = points ? AllocateArray<float>(count * DIMENSION) : nullptr;
    if (!set.data) {
        set.status = Status::OutOfMemory;
        return set;
    }
    set.size = count * DIMENSION;
    set.status = Generate(seed, std::span<Point>(points.get(), count), options);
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

}  // namespace quorvell::kit
