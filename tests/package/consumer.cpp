// Checks that the library gives, for a seed, the points that the command line
// printed when its clock read that seed, and that a shorter run is a prefix.
//     consumer <seed> <dimension> <count> <file of `quorvell <d> <c> space-separated`>
#include <quorvell/quorvell.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

// Each coordinate is a lattice value k / 32767; its six-digit text lies far
// closer to it than to any other, so the nearest k identifies it.
long LatticeStep(double value)
{
    return std::lround(value * 32767.0);
}

template <typename Point>
int Check(uint32_t seed, std::size_t count, std::FILE* printed)
{
    constexpr int dimension = sizeof(Point) / sizeof(float);
    std::vector<Point> points(count);
    std::vector<Point> prefix(count / 2);
    if (quorvell::Generate(seed, std::span(points)) != quorvell::Status::Ok ||
        quorvell::Generate(seed, std::span(prefix)) != quorvell::Status::Ok) {
        std::fprintf(stderr, "generation failed\n");
        return 1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (i < prefix.size() && !(prefix[i] == points[i])) {
            std::fprintf(stderr, "point %zu of the shorter run differs\n", i);
            return 1;
        }
        const auto* coordinates = reinterpret_cast<const float*>(&points[i]);
        for (int axis = 0; axis < dimension; ++axis) {
            double value = 0.0;
            if (std::fscanf(printed, "%lf", &value) != 1 || LatticeStep(value) != LatticeStep(coordinates[axis])) {
                std::fprintf(stderr, "point %zu differs from the command line's\n", i);
                return 1;
            }
        }
    }
    double extra = 0.0;
    if (std::fscanf(printed, "%lf", &extra) == 1) {
        std::fprintf(stderr, "the command line printed more points\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: consumer <seed> <dimension> <count> <file>\n");
        return 2;
    }
    const auto seed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const int dimension = std::atoi(argv[2]);
    const auto count = static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10));
    std::FILE* printed = std::fopen(argv[4], "r");
    if (printed == nullptr) {
        std::perror(argv[4]);
        return 2;
    }
    int status = 2;
    switch (dimension) {
    case 1:
        status = Check<float>(seed, count, printed);
        break;
    case 2:
        status = Check<quorvell::Point2>(seed, count, printed);
        break;
    case 3:
        status = Check<quorvell::Point3>(seed, count, printed);
        break;
    default:
        std::fprintf(stderr, "dimension must be 1, 2 or 3\n");
    }
    std::fclose(printed);
    return status;
}
