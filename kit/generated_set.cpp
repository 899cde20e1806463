#include "kit/generated_set.h"

#include <span>

namespace quorvell::kit {
namespace {

template <typename Point, typename Flatten>
GeneratedSet GenerateOf(uint32_t seed, std::size_t count, const GenerateOptions& options, int dimension,
                        Flatten flatten)
{
    GeneratedSet set;
    std::vector<Point> points(count);
    set.status = Generate(seed, std::span<Point>(points), options);
    set.coordinates.reserve(count * static_cast<std::size_t>(dimension));
    for (const Point& point : points) {
        flatten(set.coordinates, point);
    }
    return set;
}

}  // namespace

GeneratedSet GenerateSet(uint32_t seed, int dimension, std::size_t count, const GenerateOptions& options)
{
    switch (dimension) {
    case 1: {
        GeneratedSet set;
        set.coordinates.resize(count);
        set.status = Generate(seed, std::span<float>(set.coordinates), options);
        return set;
    }
    case 2:
        return GenerateOf<Point2>(seed, count, options, 2, [](std::vector<float>& out, const Point2& p) {
            out.push_back(p.x);
            out.push_back(p.y);
        });
    case 3:
        return GenerateOf<Point3>(seed, count, options, 3, [](std::vector<float>& out, const Point3& p) {
            out.push_back(p.x);
            out.push_back(p.y);
            out.push_back(p.z);
        });
    default: {
        GeneratedSet set;
        set.status = Status::InvalidArgument;
        return set;
    }
    }
}

}  // namespace quorvell::kit
