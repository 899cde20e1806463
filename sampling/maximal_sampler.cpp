/*
 * Runs the Maximal progression with an index of the accepted samples chosen by the type of the
 * shape's lattice. GenerateThroughIndex resolves the shape, reserves the index for the full count
 * and only then starts the progression, so a failed reservation returns before a sample is drawn.
 * The index is a local of that one call, and the progression feeds it each sample it accepts.
 */
#include "sampling/maximal_sampler.h"

#include <type_traits>

#include "sampling/index/neighbour_grid.h"
#include "sampling/index/plane_room_grid.h"
#include "sampling/index/shape_cell_table.h"
#include "sampling/shape.h"
#include "sampling/shape_lattice.h"

namespace quorvell {
namespace {

// The square asks the grid of one sample a cell, the other cubes their
// neighbour grid, both of which work on lattice indices; every other shape
// its cell table, which works on the shape's positions.
template <typename Sample>
Status GenerateThroughIndex(RandomSource& random, std::span<Sample> out, const GenerateOptions& options,
                            const MaximalSchedule& schedule)
{
    constexpr int Dim = sizeof(Sample) / sizeof(float);
    // An empty request succeeds before the shape is looked at, so a shape of another dimension
    // gives Ok here, not ShapeMismatch.
    if (out.empty()) {
        return Status::Ok;
    }
    // The progression calls whatever a non-null pointer leads to, and calling an empty
    // std::function throws, so an empty one is passed as null.
    const std::function<bool(std::size_t)>* progress = options.progress ? &options.progress : nullptr;
    return WithShapeLattice<Dim>(options.shape, [&](const auto& lattice) -> Status {
        using Lattice = std::remove_cvref_t<decltype(lattice)>;
        if constexpr (!std::is_same_v<typename Lattice::Sample, Sample>) {
            return Status::ShapeMismatch;
        } else if constexpr (std::is_same_v<Lattice, CubeLattice<2>>) {
            // This test has to precede the one for the cube of Dim axes, which the square also
            // matches when Dim is 2.
            PlaneRoomGrid grid;
            if (!grid.Reserve(out.size())) {
                return Status::OutOfMemory;
            }
            return GenerateMaximalProgression(lattice, random, out, options.acceptedAt, progress, grid, schedule);
        } else if constexpr (std::is_same_v<Lattice, CubeLattice<Dim>>) {
            NeighbourGrid<Dim> grid;
            if (!grid.Reserve(out.size())) {
                return Status::OutOfMemory;
            }
            return GenerateMaximalProgression(lattice, random, out, options.acceptedAt, progress, grid, schedule);
        } else {
            ShapeCellTable<Lattice> table;
            table.lattice = lattice;
            if (!table.Reserve(out.size())) {
                return Status::OutOfMemory;
            }
            return GenerateMaximalProgression(lattice, random, out, options.acceptedAt, progress, table, schedule);
        }
    });
}

}  // namespace

Status GenerateMaximalSamples(RandomSource& random, std::span<float> out, const GenerateOptions& options,
                              const MaximalSchedule& schedule)
{
    return GenerateThroughIndex(random, out, options, schedule);
}

Status GenerateMaximalSamples(RandomSource& random, std::span<Point2> out, const GenerateOptions& options,
                              const MaximalSchedule& schedule)
{
    return GenerateThroughIndex(random, out, options, schedule);
}

Status GenerateMaximalSamples(RandomSource& random, std::span<Point3> out, const GenerateOptions& options,
                              const MaximalSchedule& schedule)
{
    return GenerateThroughIndex(random, out, options, schedule);
}

}  // namespace quorvell
