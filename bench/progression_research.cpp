// Measures the prefix quality of progressions over seeds: the lowest rho over
// every prefix n >= 16, the median rho over those prefixes, and the time per
// point. Used to choose the Maximal schedule's constants; not installed.
//
//     progression_research <dim> <count> <seeds> classic
//     progression_research <dim> <count> <seeds> maximal <shrink> <throws per box> <fine side> [<pairs 0|1>]
//     progression_research <dim> <count> <seeds> darts <shrink> <failures per point>
//     progression_research <dim> <count> <seeds> best-candidate
// With COVERAGE_UP_TO=N in the environment, also the worst coverage (largest
// empty circle over the ideal covering radius) over n = 16 ... N: every n up
// to 512, then steps of 1%.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "kit/prefix_coverage.h"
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
    // The samples are plain runs of floats, so their size gives the dimension: float 1, Point2 2,
    // Point3 3.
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
            // Only failures in a row count, so one accepted dart starts the count again. With a
            // factor of 4, a level ends after 1000 failures at 100 points and after 2000 at 500.
            fails = 0;
        } else if (++fails >= std::max(1000.0, factor * static_cast<double>(size))) {
            // The shrink factor must lie below 1, or a full level would never make room for the
            // next point. Points already accepted stay in the output, which is what makes the list
            // progressive.
            r = static_cast<float>(r * shrink);
            grid.Begin(r);
            fails = 0;
        }
    }
    return Status::Ok;
}

// These globals are set by main and read by Run; a factor of 0 means that Darts is not selected.
double g_dartFactor = 0;
bool g_bestCandidate = false;
std::size_t g_coverageUpTo = 0;  // coverage measured at n = 16 ... this (0: not measured)

// Mitchell's best-candidate sampling: each new point is the farthest from the
// points so far of k uniform candidates, k = 10 n for the n points so far, at
// most 1000. The nearest point of a candidate is found through a grid of
// about one point per cell, built anew each time the count doubles.
template <typename Sample>
Status BestCandidate(uint32_t seed, std::span<Sample> out)
{
    constexpr int Dim = sizeof(Sample) / sizeof(float);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Each cell holds indices into out, not copies of the points.
    std::vector<std::vector<int>> cells;
    int perAxis = 1;
    const auto coordinate = [&](const Sample& p, int axis) -> float {
        const float* c = reinterpret_cast<const float*>(&p);
        return c[axis];
    };
    // Files a point with the first axis varying fastest, the order in which nearestSquared
    // computes its index. With 4 cells per axis, (0.3, 0.8) lies in column 1 of row 3, so its
    // index is 3 * 4 + 1 = 13. The minimum keeps a coordinate of exactly 1 in the last cell.
    const auto cellOf = [&](const Sample& p) {
        std::size_t index = 0;
        for (int axis = Dim - 1; axis >= 0; --axis) {
            const int c = std::min(perAxis - 1, static_cast<int>(coordinate(p, axis) * static_cast<float>(perAxis)));
            index = index * static_cast<std::size_t>(perAxis) + static_cast<std::size_t>(c);
        }
        return index;
    };
    // Sizes the grid for the current number of points, for example 4 by 4 cells for 16 points in
    // 2-D. A new perAxis moves points to other cells, so all of them are filed again.
    const auto rebuild = [&](std::size_t size) {
        perAxis = std::max(1, static_cast<int>(std::pow(static_cast<double>(size), 1.0 / Dim)));
        std::size_t total = 1;
        for (int axis = 0; axis < Dim; ++axis) {
            total *= static_cast<std::size_t>(perAxis);
        }
        cells.assign(total, {});
        for (std::size_t i = 0; i < size; ++i) {
            cells[cellOf(out[i])].push_back(static_cast<int>(i));
        }
    };
    // The squared distance from p to its nearest point, searching rings of
    // cells outwards until no nearer point can be found.
    const auto nearestSquared = [&](const Sample& p) {
        // Stays infinite until a point is found, so the early exit below cannot trigger while only
        // empty cells have been seen.
        double best = INFINITY;
        int at[3] = {0, 0, 0};
        for (int axis = 0; axis < Dim; ++axis) {
            at[axis] = std::min(perAxis - 1, static_cast<int>(coordinate(p, axis) * static_cast<float>(perAxis)));
        }
        const double cell = 1.0 / perAxis;
        // The farthest cell is at most perAxis - 1 rings away, so the loop covers the whole grid
        // if nothing ends it sooner.
        for (int ring = 0; ring <= perAxis; ++ring) {
            // A point in this ring is at least ring - 1 whole cells away, and later rings are
            // farther still. With cells 0.25 wide and a best squared distance of 0.09, ring 2 is
            // searched, since 0.0625 is not above it, but ring 3 is not, since 0.25 is.
            if (ring > 0 && (ring - 1) * cell * (ring - 1) * cell > best) {
                break;
            }
            // Axes the sample lacks keep the range 0 to 0, so their loops run once.
            const int lo[3] = {at[0] - ring, Dim > 1 ? at[1] - ring : 0, Dim > 2 ? at[2] - ring : 0};
            const int hi[3] = {at[0] + ring, Dim > 1 ? at[1] + ring : 0, Dim > 2 ? at[2] + ring : 0};
            for (int z = lo[2]; z <= hi[2]; ++z) {
                for (int y = lo[1]; y <= hi[1]; ++y) {
                    for (int x = lo[0]; x <= hi[0]; ++x) {
                        // Only the border of the block is new, as its inside was searched by
                        // earlier rings. An absent axis must be left out of the test: its two ends
                        // are equal, so each cell would count as border.
                        const bool shell = x == lo[0] || x == hi[0] || (Dim > 1 && (y == lo[1] || y == hi[1])) ||
                                           (Dim > 2 && (z == lo[2] || z == hi[2]));
                        // Cells beyond the edge are skipped rather than wrapped, so distances are
                        // those of the plain unit cube, not of a periodic one.
                        if (!shell || x < 0 || x >= perAxis || y < 0 || y >= perAxis || z < 0 || z >= perAxis) {
                            continue;
                        }
                        const std::size_t index =
                            (static_cast<std::size_t>(z) * perAxis + static_cast<std::size_t>(y)) * perAxis + x;
                        for (const int i : cells[index]) {
                            double squared = 0.0;
                            for (int axis = 0; axis < Dim; ++axis) {
                                const double d = coordinate(p, axis) - coordinate(out[static_cast<std::size_t>(i)], axis);
                                squared += d * d;
                            }
                            best = std::min(best, squared);
                        }
                    }
                }
            }
        }
        return best;
    };
    // Rebuilds fall at 1, 2, 4, 8 and so on points, so the work of filing points again stays
    // proportional to the final count.
    std::size_t nextRebuild = 1;
    for (std::size_t size = 0; size < out.size(); ++size) {
        if (size == nextRebuild) {
            rebuild(size);
            nextRebuild *= 2;
        }
        // The first point takes a single candidate, the sixth takes 50, and from 100 points on
        // each takes 1000.
        const std::size_t k = std::min<std::size_t>(std::max<std::size_t>(1, 10 * size), 1000);
        Sample best{};
        // Below every possible distance, so the first candidate is accepted even at distance 0.
        double bestDistance = -1.0;
        for (std::size_t c = 0; c < k; ++c) {
            Sample candidate{};
            float* values = reinterpret_cast<float*>(&candidate);
            for (int axis = 0; axis < Dim; ++axis) {
                values[axis] = unit(random);
            }
            // Before the first point the grid has no cells at all, so the search must not run.
            // Squared distances rank candidates as true ones would, so no root is taken.
            const double distance = size == 0 ? 0.0 : nearestSquared(candidate);
            if (distance > bestDistance) {
                bestDistance = distance;
                best = candidate;
            }
        }
        out[size] = best;
        // The first point is not filed here because no cell exists yet; the rebuild at size 1
        // picks it up from out.
        if (size >= 1 && size < nextRebuild) {
            cells[cellOf(best)].push_back(static_cast<int>(size));
        }
    }
    return Status::Ok;
}

// Runs the selected progression once per seed, measures each list, prints a line for it and then a
// summary over the seeds. It needs at least one seed, because the summary reads the first and
// middle entries of the sorted results.
template <typename Sample>
int Run(int count, int seeds, bool maximal, const MaximalSchedule& schedule)
{
    constexpr int dimension = sizeof(Sample) / sizeof(float);
    std::vector<double> lowest;
    std::vector<double> medians;
    std::vector<double> coverages;
    double seconds = 0.0;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::vector<Sample> list(static_cast<std::size_t>(count));
        RandomSource random;
        random.Seed(static_cast<uint32_t>(seed) * 7919u);
        // The clock starts after the list is allocated and stops before any measurement, so only
        // generation is timed.
        const auto start = std::chrono::steady_clock::now();
        // The globals take precedence: best-candidate, then darts, then maximal, with classic as
        // what remains. BestCandidate draws from its own engine and so receives the seed itself;
        // the others share the source seeded above.
        const Status status = g_bestCandidate ? BestCandidate(static_cast<uint32_t>(seed) * 7919u, std::span(list)) : g_dartFactor > 0 ? Darts(random, std::span(list), schedule.shrinkFactor[dimension - 1], g_dartFactor) : maximal ? GenerateMaximalSamples(random, std::span(list), {}, schedule)
                                      : GenerateSamples(random, std::span(list));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != Status::Ok) {
            std::fprintf(stderr, "failed\n");
            return 1;
        }
        kit::PointList points{dimension, {}};
        const float* values = reinterpret_cast<const float*>(list.data());
        // Lays the coordinates out point after point, so n * dimension leading values are exactly
        // the prefix of n points.
        points.coordinates.assign(values, values + list.size() * dimension);
        const kit::PrefixQuality quality = kit::MeasurePrefixQuality(points);
        std::vector<double> rhos;
        for (std::size_t n = 16; n <= static_cast<std::size_t>(count); ++n) {
            rhos.push_back(kit::RhoAt(quality, n));
        }
        lowest.push_back(quality.lowestRho);
        double worstCoverage = 0.0;
        std::size_t worstAt = 0;
        if (g_coverageUpTo >= 16) {
            // Every n up to 512, then steps of 1%.
            std::vector<std::size_t> prefixes;
            // Integer division still moves forward above 512: 512 is followed by 517, and 1000 by
            // 1010.
            for (std::size_t n = 16; n <= std::min<std::size_t>(g_coverageUpTo, list.size());
                 n = n < 512 ? n + 1 : n + n / 100) {
                prefixes.push_back(n);
            }
            for (const kit::CoverageRow& row : kit::MeasureCoverage(points, prefixes)) {
                if (row.coverage > worstCoverage) {
                    worstCoverage = row.coverage;
                    worstAt = row.n;
                }
            }
            coverages.push_back(worstCoverage);
        }
        // Only the middle value has to be in place, so a full sort is avoided. This reorders rhos,
        // after which a position no longer tells its prefix length; for an even number of values
        // the upper of the two middle ones is taken.
        std::nth_element(rhos.begin(), rhos.begin() + static_cast<std::ptrdiff_t>(rhos.size() / 2), rhos.end());
        medians.push_back(rhos[rhos.size() / 2]);
        std::printf("seed %d: lowest %.4f at n = %zu, median %.4f, worst coverage %.4f at n = %zu\n", seed,
                    quality.lowestRho, quality.lowestRhoAt, medians.back(), worstCoverage, worstAt);
    }
    // Sorting puts the minimum in front, the maximum at the back and the median in the middle,
    // where the summary reads them.
    std::sort(lowest.begin(), lowest.end());
    std::sort(medians.begin(), medians.end());
    std::sort(coverages.begin(), coverages.end());
    std::printf("lowest rho: min %.4f median %.4f; median rho: median %.4f; worst coverage: max %.4f median %.4f; "
                "%.1f ns per point\n",
                lowest.front(), lowest[lowest.size() / 2], medians[medians.size() / 2],
                coverages.empty() ? 0.0 : coverages.back(), coverages.empty() ? 0.0 : coverages[coverages.size() / 2],
                seconds * 1e9 / count / seeds);
    return 0;
}

}  // namespace
}  // namespace quorvell

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: progression_research <dim> <count> <seeds> classic|maximal [shrink] [throws] [fine side] [pairs 0|1]\n");
        return 2;
    }
    const int dimension = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const int seeds = std::atoi(argv[3]);
    // The word classic is not tested for: it is what runs when none of the other names matches.
    const bool maximal = std::strcmp(argv[4], "maximal") == 0;
    if (const char* upTo = std::getenv("COVERAGE_UP_TO")) {
        quorvell::g_coverageUpTo = static_cast<std::size_t>(std::atol(upTo));
    }
    quorvell::g_bestCandidate = std::strcmp(argv[4], "best-candidate") == 0;
    if (std::strcmp(argv[4], "darts") == 0) {
        quorvell::g_dartFactor = std::atof(argv[6]);
    }
    // Keeps its built-in constants wherever no argument replaces them, so trailing arguments can
    // be left out.
    quorvell::MaximalSchedule schedule;
    if (argc > 5) {
        // The value goes into the entry of every dimension, though a run reads only that of its
        // own, so the dimension need not be known here.
        for (double& factor : schedule.shrinkFactor) {
            factor = std::atof(argv[5]);
        }
    }
    if (argc > 6) {
        for (int32_t& throws : schedule.throwsPerBox) {
            throws = std::atoi(argv[6]);
        }
    }
    if (argc > 7) {
        for (double& side : schedule.fineSide) {
            side = std::atof(argv[7]);
        }
    }
    if (argc > 8) {
        for (bool& pairs : schedule.pairsCover) {
            pairs = std::atoi(argv[8]) != 0;
        }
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
