// Measures the prefix quality of progressions over seeds: the lowest rho over
// every prefix n >= 16, the median rho over those prefixes, and the time per
// point. Used to choose the Maximal schedule's constants; not installed.
//
//     progression_research <dim> <count> <seeds> classic
//     progression_research <dim> <count> <seeds> maximal <shrink> <throws per box> <fine side>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "kit/prefix_quality.h"
#include "sampling/index/neighbour_grid.h"
#include "sampling/maximal_sampler.h"
#include "sampling/sampler.h"

namespace quorvell {
namespace {

// Uniform darts; a level ends after max(1000, factor * size) failures in a row.
template <typename Sample>
Status Darts(RandomSource& random, std::span<Sample> out, double shrink, double factor)
{
    constexpr int Dim = sizeof(Sample) / sizeof(float);
    NeighbourGrid<Dim> grid;
    grid.Reserve(out.size());
    float r = 0.5f;
    grid.Begin(r);
    std::size_t size = 0;
    double fails = 0;
    while (size < out.size()) {
        LatticePoint<Dim> p{};
        for (int a = 0; a < Dim; ++a) {
            p.index[a] = random.Next();
        }
        if (!grid.Conflicts(p)) {
            grid.Insert(p);
            out[size++] = ToSample(p, LatticeCoordinates());
            fails = 0;
        } else if (++fails >= std::max(1000.0, factor * static_cast<double>(size))) {
            r = static_cast<float>(r * shrink);
            grid.Begin(r);
            fails = 0;
        }
    }
    return Status::Ok;
}

double g_dartFactor = 0;

template <typename Sample>
int Run(int count, int seeds, bool maximal, const MaximalSchedule& schedule)
{
    constexpr int dimension = sizeof(Sample) / sizeof(float);
    std::vector<double> lowest;
    std::vector<double> medians;
    double seconds = 0.0;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::vector<Sample> list(static_cast<std::size_t>(count));
        RandomSource random;
        random.Seed(static_cast<uint32_t>(seed) * 7919u);
        const auto start = std::chrono::steady_clock::now();
        const Status status = g_dartFactor > 0 ? Darts(random, std::span(list), schedule.shrinkFactor[dimension - 1], g_dartFactor) : maximal ? GenerateMaximalSamples(random, std::span(list), {}, schedule)
                                      : GenerateSamples(random, std::span(list));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != Status::Ok) {
            std::fprintf(stderr, "failed\n");
            return 1;
        }
        kit::PointList points{dimension, {}};
        const float* values = reinterpret_cast<const float*>(list.data());
        points.coordinates.assign(values, values + list.size() * dimension);
        const kit::PrefixQuality quality = kit::MeasurePrefixQuality(points);
        std::vector<double> rhos;
        for (std::size_t n = 16; n <= static_cast<std::size_t>(count); ++n) {
            rhos.push_back(kit::RhoAt(quality, n));
        }
        lowest.push_back(quality.lowestRho);
        std::nth_element(rhos.begin(), rhos.begin() + static_cast<std::ptrdiff_t>(rhos.size() / 2), rhos.end());
        medians.push_back(rhos[rhos.size() / 2]);
        std::printf("seed %d: lowest %.4f at n = %zu, median %.4f\n", seed, quality.lowestRho, quality.lowestRhoAt,
                    medians.back());
    }
    std::sort(lowest.begin(), lowest.end());
    std::sort(medians.begin(), medians.end());
    std::printf("lowest rho: min %.4f median %.4f; median rho: median %.4f; %.1f ns per point\n", lowest.front(),
                lowest[lowest.size() / 2], medians[medians.size() / 2], seconds * 1e9 / count / seeds);
    return 0;
}

}  // namespace
}  // namespace quorvell

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: progression_research <dim> <count> <seeds> classic|maximal [shrink] [throws] [fine side]\n");
        return 2;
    }
    const int dimension = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const int seeds = std::atoi(argv[3]);
    const bool maximal = std::strcmp(argv[4], "maximal") == 0;
    if (std::strcmp(argv[4], "darts") == 0) {
        quorvell::g_dartFactor = std::atof(argv[6]);
    }
    quorvell::MaximalSchedule schedule;
    if (argc > 5) {
        for (double& factor : schedule.shrinkFactor) {
            factor = std::atof(argv[5]);
        }
    }
    if (argc > 6) {
        schedule.throwsPerBox = std::atoi(argv[6]);
    }
    if (argc > 7) {
        schedule.fineSide = std::atof(argv[7]);
    }
    switch (dimension) {
    case 1:
        return quorvell::Run<float>(count, seeds, maximal, schedule);
    case 2:
        return quorvell::Run<quorvell::Point2>(count, seeds, maximal, schedule);
    default:
        return quorvell::Run<quorvell::Point3>(count, seeds, maximal, schedule);
    }
}
