// The C++ library called as a C++ program calls it, for the Python
// benchmarks to time beside the module (loaded with ctypes): a vector of the
// points is made and filled.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <quorvell/quorvell.h>

namespace {

template <typename Point>
double GenerateAndSum(uint32_t seed, std::size_t count)
{
    std::vector<Point> points(count);
    if (quorvell::Generate(seed, std::span(points)) != quorvell::Status::Ok) {
        return -1.0;
    }
    // One coordinate of the last point, so that the work shows in the result.
    return count == 0 ? 0.0 : static_cast<double>(reinterpret_cast<const float*>(&points.back())[0]);
}

}  // namespace

// Generates `count` points of dimension `dimension` from `seed` into a new
// vector; returns the first coordinate of the last point, or -1 on failure.
extern "C" __attribute__((visibility("default"))) double quorvell_library_call(int dimension, uint32_t seed,
                                                                               std::size_t count)
{
    switch (dimension) {
    case 1:
        return GenerateAndSum<float>(seed, count);
    case 2:
        return GenerateAndSum<quorvell::Point2>(seed, count);
    case 3:
        return GenerateAndSum<quorvell::Point3>(seed, count);
    default:
        return -1.0;
    }
}
