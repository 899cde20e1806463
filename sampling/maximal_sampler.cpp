#include "sampling/maximal_sampler.h"

#include "sampling/index/neighbour_grid.h"

namespace quorvell {
namespace {

template <typename Sample>
Status GenerateThroughGrid(RandomSource& random, std::span<Sample> out, const GenerateOptions& options,
                           const MaximalSchedule& schedule)
{
    if (out.empty()) {
        return Status::Ok;
    }
    NeighbourGrid<sizeof(Sample) / sizeof(float)> grid;
    if (!grid.Reserve(out.size())) {
        return Status::OutOfMemory;
    }
    return GenerateMaximalProgression(random, out, options.acceptedAt,
                                      options.progress ? &options.progress : nullptr, grid, schedule);
}

}  // namespace

Status GenerateMaximalSamples(RandomSource& random, std::span<float> out, const GenerateOptions& options,
                              const MaximalSchedule& schedule)
{
    return GenerateThroughGrid(random, out, options, schedule);
}

Status GenerateMaximalSamples(RandomSource& random, std::span<Point2> out, const GenerateOptions& options,
                              const MaximalSchedule& schedule)
{
    return GenerateThroughGrid(random, out, options, schedule);
}

Status GenerateMaximalSamples(RandomSource& random, std::span<Point3> out, const GenerateOptions& options,
                              const MaximalSchedule& schedule)
{
    return GenerateThroughGrid(random, out, options, schedule);
}

}  // namespace quorvell
