#include "sampling/shape.h"

#include <array>

namespace quorvell {
namespace {

// The number of distinct 2-D candidates that one period (2^32 draws) of the
// random source yields: it takes two draws per candidate, so a run sees only
// 2^31 candidate positions, and these cover this many of the 2^30 lattice
// pairs, whatever the seed (counted by tests/tools/count_limit_sweep).
constexpr int64_t REACHABLE_PAIRS = 942899200;

// Of those pairs, the fewest that lie inside the disc, over the two classes
// of seeds (even and odd steps of the period; count_limit_sweep).
constexpr int64_t REACHABLE_DISC_PAIRS = 740505807;

// Of the 2^31 distinct triples of a period, those inside the ball
// (count_limit_sweep).
constexpr int64_t REACHABLE_BALL_TRIPLES = 1124316138;

// The sphere's draws: 1106748688 triples of a period lie in its shell, and
// they point in nearly as many directions (only draws that are odd multiples
// of another draw in the shell, about 2% of them, and directions that round to
// the same floats coincide). The limit is set at about half of them, a bound
// that holds with room to spare; the hemisphere folds two draws onto each
// direction, and has half of the sphere's limit.
constexpr int64_t SPHERE_LIMIT = int64_t{1} << 29;
constexpr int64_t HEMISPHERE_LIMIT = int64_t{1} << 28;

// The cube's limit of a dimension (1 to 3).
int64_t CubeMaxCount(int dimension)
{
    switch (dimension) {
    case 1:
        // Equal samples always conflict, so each lattice value holds one.
        return LATTICE_SIZE;
    case 2:
        return REACHABLE_PAIRS;
    default:
        // Counts are 32-bit; one period yields 2^31 distinct triples.
        return INT32_MAX;
    }
}

constexpr std::array<const char*, 8> SHAPE_NAMES = {"cube",       "box",        "disc",
                                                   "ball",       "sphere",     "hemisphere",
                                                   "cosine-hemisphere", "periodic"};

}  // namespace

bool ShapeFits(const Shape& shape, int dimension)
{
    if (dimension < 1 || dimension > 3) {
        return false;
    }
    switch (shape.kind) {
    case ShapeKind::Cube:
    case ShapeKind::Periodic:
        return true;
    case ShapeKind::Box:
        if (dimension == 1) {
            return false;
        }
        for (int axis = 0; axis < dimension; ++axis) {
            // Written so that a NaN fails.
            if (!(shape.extent[axis] >= SMALLEST_EXTENT && shape.extent[axis] <= LARGEST_EXTENT)) {
                return false;
            }
        }
        return true;
    case ShapeKind::Disc:
        return dimension == 2;
    case ShapeKind::Ball:
    case ShapeKind::Sphere:
    case ShapeKind::Hemisphere:
    case ShapeKind::CosineHemisphere:
        return dimension == 3;
    }
    return false;
}

int64_t ShapeMaxCount(const Shape& shape, int dimension)
{
    if (!ShapeFits(shape, dimension)) {
        return 0;
    }
    switch (shape.kind) {
    case ShapeKind::Disc:
    case ShapeKind::CosineHemisphere:
        return REACHABLE_DISC_PAIRS;
    case ShapeKind::Ball:
        return REACHABLE_BALL_TRIPLES;
    case ShapeKind::Sphere:
        return SPHERE_LIMIT;
    case ShapeKind::Hemisphere:
        return HEMISPHERE_LIMIT;
    default:
        // The cube's lattice, scaled (box: distinct draws stay distinct
        // coordinates for every allowed extent) or wrapped (periodic: each
        // coordinate k / 32768 is a value of its own).
        return CubeMaxCount(dimension);
    }
}

const char* ShapeName(ShapeKind kind) noexcept
{
    const auto index = static_cast<std::size_t>(kind);
    return index < SHAPE_NAMES.size() ? SHAPE_NAMES[index] : "unknown";
}

std::optional<ShapeKind> ParseShapeName(std::string_view name) noexcept
{
    for (std::size_t index = 0; index < SHAPE_NAMES.size(); ++index) {
        if (name == SHAPE_NAMES[index]) {
            return static_cast<ShapeKind>(index);
        }
    }
    return std::nullopt;
}

}  // namespace quorvell
