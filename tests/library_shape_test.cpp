// The shapes of the public library, as a caller sees them: only
// <quorvell/quorvell.h>. Distances are measured here independently, in long
// double, from the shapes' definitions.
#include <quorvell/quorvell.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>

namespace quorvell {
namespace {

using Real = long double;

// Holds only for point types that are packed floats: 1 for a plain float, 3 for three of them.
template <typename Point>
constexpr int DIMENSION = sizeof(Point) / sizeof(float);

// Reads the point as an array of floats, which gives the checks one loop over axes for every point
// type. Widening to long double is exact, so the measurements start from the very values the
// library returned.
template <typename Point>
std::vector<Real> Coordinates(const Point& point)
{
    const float* values = reinterpret_cast<const float*>(&point);
    return std::vector<Real>(values, values + DIMENSION<Point>);
}

// Extents that are not given keep their defaults. The copy is unchecked, so the list must not be
// longer than the options' own array.
GenerateOptions WithShape(ShapeKind kind, std::initializer_list<float> extent = {})
{
    GenerateOptions options;
    options.shape.kind = kind;
    std::copy(extent.begin(), extent.end(), options.shape.extent);
    return options;
}

// The shape's distance, from its definition: Euclidean (chord on the sphere),
// in the projected disc for the cosine-weighted hemisphere, across the joins
// for the periodic shape.
template <typename Point>
Real ShapeDistance(ShapeKind kind, const Point& a, const Point& b)
{
    const std::vector<Real> p = Coordinates(a);
    const std::vector<Real> q = Coordinates(b);
    // Leaving out the third axis measures the distance in the disc below the hemisphere, not the
    // chord between the points.
    const std::size_t axes = kind == ShapeKind::CosineHemisphere ? 2 : p.size();
    Real sum = 0;
    for (std::size_t axis = 0; axis < axes; ++axis) {
        Real difference = std::fabs(p[axis] - q[axis]);
        if (kind == ShapeKind::Periodic) {
            // Goes round the join when that is shorter: 0.1 and 0.9 differ by 0.8 directly but by
            // 0.2 across it. Coordinates have to lie in [0, 1], or 1 - difference could turn
            // negative.
            difference = std::min(difference, 1 - difference);
        }
        sum += difference * difference;
    }
    return std::sqrt(sum);
}

struct ShapeCase {
    ShapeKind kind;
    int dimension;
    std::vector<float> extent;
    // The distance expected for the very first point. For the cube and the boxes it is half the
    // longest side, so a box of 0.25 by 3 starts at 1.5; the round shapes start at 1.
    float startDistance;
};

// Tells the table's rows apart in failure messages, for example "box 2-D 0.25 3", as several rows
// share a kind.
std::string Describe(const ShapeCase& shape)
{
    std::ostringstream text;
    text << ShapeName(shape.kind) << " " << shape.dimension << "-D";
    for (const float extent : shape.extent) {
        text << " " << extent;
    }
    return text.str();
}

// Every shape in every dimension it exists in, with its first minimum distance.
const std::vector<ShapeCase> SHAPES = {
    {ShapeKind::Cube, 1, {}, 0.5f},
    {ShapeKind::Cube, 2, {}, 0.5f},
    {ShapeKind::Cube, 3, {}, 0.5f},
    {ShapeKind::Box, 2, {2, 1}, 1.0f},
    {ShapeKind::Box, 2, {0.25f, 3}, 1.5f},
    {ShapeKind::Box, 3, {4, 1, 1}, 2.0f},
    {ShapeKind::Box, 3, {0.5f, 0.5f, 0.125f}, 0.25f},
    {ShapeKind::Disc, 2, {}, 1.0f},
    {ShapeKind::Ball, 3, {}, 1.0f},
    {ShapeKind::Sphere, 3, {}, 1.0f},
    {ShapeKind::Hemisphere, 3, {}, 1.0f},
    {ShapeKind::CosineHemisphere, 3, {}, 1.0f},
    {ShapeKind::Periodic, 1, {}, 0.5f},
    {ShapeKind::Periodic, 2, {}, 0.5f},
    {ShapeKind::Periodic, 3, {}, 0.5f},
};

// Leaves acceptedAt unset; a caller that wants the distances adds its own storage.
GenerateOptions OptionsOf(const ShapeCase& shape)
{
    GenerateOptions options;
    options.shape.kind = shape.kind;
    std::copy(shape.extent.begin(), shape.extent.end(), options.shape.extent);
    return options;
}

// Where the points of a shape must lie.
template <typename Point>
void ExpectInside(const ShapeCase& shape, const Point& point)
{
    const std::vector<Real> p = Coordinates(point);
    Real squared = 0;
    for (const Real value : p) {
        squared += value * value;
    }
    switch (shape.kind) {
    case ShapeKind::Cube:
        for (const Real value : p) {
            // Both ends belong to the cube, unlike the periodic shape below, where 1 would be the
            // same place as 0.
            EXPECT_TRUE(value >= 0 && value <= 1) << value;
        }
        break;
    case ShapeKind::Box:
        for (std::size_t axis = 0; axis < p.size(); ++axis) {
            EXPECT_TRUE(p[axis] >= 0 && p[axis] <= shape.extent[axis]) << p[axis];
        }
        break;
    case ShapeKind::Disc:
    case ShapeKind::Ball:
        EXPECT_LT(squared, 1);
        break;
    case ShapeKind::Sphere:
    case ShapeKind::Hemisphere:
        // Coordinates rounded to float cannot lie exactly on the sphere, so the squared length
        // gets a small tolerance.
        EXPECT_NEAR(squared, 1, 1e-6);
        for (const Real value : p) {
            // The tolerance above would let a coordinate slightly over 1 through, so each one is
            // also checked exactly.
            EXPECT_TRUE(value >= -1 && value <= 1) << value;
        }
        if (shape.kind == ShapeKind::Hemisphere) {
            // Strictly above 0: a point on the equator does not count as part of the hemisphere.
            EXPECT_GT(p[2], 0);
        }
        break;
    case ShapeKind::CosineHemisphere:
        // The first two coordinates have to form a point of the open disc, and the third lifts it
        // onto the sphere.
        EXPECT_LT(p[0] * p[0] + p[1] * p[1], 1);
        EXPECT_GT(p[2], 0);
        EXPECT_NEAR(squared, 1, 1e-6);
        break;
    case ShapeKind::Periodic:
        for (const Real value : p) {
            EXPECT_TRUE(value >= 0 && value < 1) << value;
            // Periodic coordinates are whole multiples of 1/32768. Multiplying by a power of two
            // is exact in binary floating point, so the comparison needs no tolerance.
            EXPECT_EQ(value * 32768, std::floor(value * 32768)) << value;
        }
        break;
    }
}

// The whole contract of a set: points inside the shape, the first minimum
// distance, a minimum distance that never grows, and every point farther than
// its own from every earlier point, by the shape's distance.
template <typename Point>
void ExpectProgressiveSet(const ShapeCase& shape, uint32_t seed, std::size_t count)
{
    // Compares every point with all earlier ones, so the work grows with the square of the count:
    // 1500 points make 1124250 pairs.
    std::vector<Point> points(count);
    std::vector<float> acceptedAt(count);
    GenerateOptions options = OptionsOf(shape);
    options.acceptedAt = acceptedAt;
    ASSERT_EQ(Generate(seed, std::span(points), options), Status::Ok) << Describe(shape);
    EXPECT_EQ(acceptedAt[0], shape.startDistance) << Describe(shape);
    for (std::size_t i = 0; i < count; ++i) {
        std::ostringstream trace;
        trace << Describe(shape) << ", seed " << seed << ", point " << i;
        // The trace adds the shape, seed and point to failures reported inside ExpectInside, which
        // does not know the last two.
        SCOPED_TRACE(trace.str());
        ExpectInside(shape, points[i]);
        if (i > 0) {
            ASSERT_LE(acceptedAt[i], acceptedAt[i - 1]);
        }
        // The first point has no earlier one, so its nearest distance stays infinite and the check
        // below passes.
        Real nearest = INFINITY;
        for (std::size_t j = 0; j < i; ++j) {
            nearest = std::min(nearest, ShapeDistance(shape.kind, points[i], points[j]));
        }
        // The float roundings of the rule move a distance by a few parts in 10^7.
        ASSERT_GT(nearest, acceptedAt[i] * (1 - 1e-6L));
    }
}

TEST(LibraryShapeTest, EveryShapeKeepsItsPointsInsideAndEveryPrefixSpread)
{
    for (const ShapeCase& shape : SHAPES) {
        for (const uint32_t seed : {3u, 20261217u}) {
            // The dimension is a run-time value while the point type is a template argument, so
            // the switch turns one into the other. A shape of a new dimension would fall into the
            // three-dimensional case.
            switch (shape.dimension) {
            case 1:
                ExpectProgressiveSet<float>(shape, seed, 1500);
                break;
            case 2:
                ExpectProgressiveSet<Point2>(shape, seed, 1500);
                break;
            default:
                ExpectProgressiveSet<Point3>(shape, seed, 1500);
                break;
            }
        }
    }
}

// Uses EXPECT because ASSERT cannot appear in a function that returns a value. After a failure the
// vector still has its full length.
template <typename Point>
std::vector<Point> Points(uint32_t seed, std::size_t count, const GenerateOptions& options)
{
    std::vector<Point> points(count);
    EXPECT_EQ(Generate(seed, std::span(points), options), Status::Ok);
    return points;
}

TEST(LibraryShapeTest, ABoxOfUnitExtentsIsTheCube)
{
    for (const uint32_t seed : {1u, 77u, 20261217u}) {
        // Compared exactly, not within a tolerance: a box whose sides are all 1 has to take the
        // same draws and the same roundings as the cube.
        EXPECT_EQ(Points<Point2>(seed, 800, WithShape(ShapeKind::Box, {1, 1})), Points<Point2>(seed, 800, {}));
        EXPECT_EQ(Points<Point3>(seed, 800, WithShape(ShapeKind::Box, {1, 1, 1})), Points<Point3>(seed, 800, {}));
    }
}

// The cosine-weighted hemisphere is the disc's set lifted onto the sphere.
TEST(LibraryShapeTest, TheCosineHemisphereIsTheDiscLifted)
{
    for (const uint32_t seed : {5u, 4028364353u}) {
        const std::vector<Point2> disc = Points<Point2>(seed, 1000, WithShape(ShapeKind::Disc));
        const std::vector<Point3> lifted = Points<Point3>(seed, 1000, WithShape(ShapeKind::CosineHemisphere));
        for (std::size_t i = 0; i < disc.size(); ++i) {
            // x and y must be bit for bit those of the disc, which also means that both runs
            // accept and refuse the same candidates. The height z is checked in ExpectInside.
            ASSERT_EQ(lifted[i].x, disc[i].x) << i;
            ASSERT_EQ(lifted[i].y, disc[i].y) << i;
        }
    }
}

TEST(LibraryShapeTest, EveryShorterRunIsAPrefixOfALongerOne)
{
    for (const ShapeKind kind : {ShapeKind::Disc, ShapeKind::Periodic}) {
        const std::vector<Point2> whole = Points<Point2>(9, 1200, WithShape(kind));
        const std::vector<Point2> prefix = Points<Point2>(9, 301, WithShape(kind));
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), whole.begin())) << ShapeName(kind);
    }
    for (const ShapeKind kind : {ShapeKind::Ball, ShapeKind::Sphere, ShapeKind::Hemisphere}) {
        const std::vector<Point3> whole = Points<Point3>(9, 1200, WithShape(kind));
        const std::vector<Point3> prefix = Points<Point3>(9, 301, WithShape(kind));
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), whole.begin())) << ShapeName(kind);
    }
}

// A periodic set tiled 3 x 3 shows no seam: across the joins no pair comes
// closer than the minimum distance that every pair inside keeps. The cube's
// set, tiled the same way, does have pairs that close across its joins.
Real ClosestAcrossJoins(const std::vector<Point2>& points)
{
    // Stays infinite for an empty set. Otherwise it is at most 1, as a point is also compared with
    // its own copies in the neighbouring tiles.
    Real closest = INFINITY;
    for (const Point2& a : points) {
        for (const Point2& b : points) {
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy) {
                    // The middle tile is left out: it holds the pairs inside the set, and each
                    // point at distance 0 from itself.
                    if (dx != 0 || dy != 0) {
                        // Moves b into the neighbouring tile: for a at 0.02 and b at 0.97, dx = -1
                        // puts b at -0.03, only 0.05 away.
                        const Real x = Real{a.x} - (Real{b.x} + dx);
                        const Real y = Real{a.y} - (Real{b.y} + dy);
                        closest = std::min(closest, std::sqrt(x * x + y * y));
                    }
                }
            }
        }
    }
    return closest;
}

TEST(LibraryShapeTest, APeriodicSetTiledThreeByThreeShowsNoSeam)
{
    for (const uint32_t seed : {11u, 20261217u}) {
        for (const std::size_t count : {16u, 100u, 700u}) {
            std::vector<Point2> points(count);
            std::vector<float> acceptedAt(count);
            GenerateOptions options = WithShape(ShapeKind::Periodic);
            options.acceptedAt = acceptedAt;
            ASSERT_EQ(Generate(seed, std::span(points), options), Status::Ok);
            Real closestInside = INFINITY;
            for (std::size_t i = 0; i < count; ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    // Plain differences without wrapping, so that pairs inside the square and
                    // pairs across its joins are judged apart.
                    const Real x = Real{points[i].x} - points[j].x;
                    const Real y = Real{points[i].y} - points[j].y;
                    closestInside = std::min(closestInside, std::sqrt(x * x + y * y));
                }
            }
            // The distances never grow, so the last one is the smallest and bounds every pair of
            // the set. The factor leaves room for float rounding.
            const Real bound = acceptedAt.back() * (1 - 1e-6L);
            EXPECT_GT(closestInside, bound) << seed << " " << count;
            EXPECT_GT(ClosestAcrossJoins(points), bound) << seed << " " << count;

            std::vector<float> cubeAcceptedAt(count);
            const std::vector<Point2> cube = Points<Point2>(seed, count, {.acceptedAt = cubeAcceptedAt});
            // The counterpart to the check above: with the same seed and count, the cube's set
            // must fail it. This shows that ClosestAcrossJoins can find a seam where there is one.
            EXPECT_LT(ClosestAcrossJoins(cube), cubeAcceptedAt.back()) << seed << " " << count;
        }
    }
}

// The pages cannot be read or written, so a run that touches its output before refusing crashes
// the test. The caller unmaps the span.
template <typename Point>
std::span<Point> UntouchableSpan(std::size_t count)
{
    void* memory = mmap(nullptr, count * sizeof(Point), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    EXPECT_NE(memory, MAP_FAILED);
    return std::span<Point>(static_cast<Point*>(memory), count);
}

template <typename Point>
Status GenerateTooMany(const GenerateOptions& options)
{
    // One more than the limit for this shape and point type. Where the shape does not exist the
    // limit is 0, and the answer would be a mismatch rather than a count too large.
    const std::size_t count = static_cast<std::size_t>(MaxCount(DIMENSION<Point>, options)) + 1;
    const std::span<Point> points = UntouchableSpan<Point>(count);
    const Status status = Generate(1, points, options);
    munmap(points.data(), points.size_bytes());
    return status;
}

TEST(LibraryShapeTest, KnowsEachShapesCountLimitAndRefusesBeyondIt)
{
    struct Limit {
        ShapeKind kind;
        int64_t limits[3];  // dimensions 1 to 3; 0 where the shape does not exist
    };
    for (const Limit& limit : std::initializer_list<Limit>{
             {ShapeKind::Cube, {32768, 942899200, 2147483647}},
             {ShapeKind::Box, {0, 942899200, 2147483647}},
             {ShapeKind::Disc, {0, 740505807, 0}},
             {ShapeKind::Ball, {0, 0, 1124316138}},
             {ShapeKind::Sphere, {0, 0, 536870912}},
             {ShapeKind::Hemisphere, {0, 0, 268435456}},
             {ShapeKind::CosineHemisphere, {0, 0, 740505807}},
             {ShapeKind::Periodic, {32768, 942899200, 2147483647}},
         }) {
        // The Maximal progression's lattices hold more points than a run of
        // the Classic one can draw: the shape's limit holds for both.
        for (const Progression progression : {Progression::Classic, Progression::Maximal}) {
            GenerateOptions options = WithShape(limit.kind);
            options.progression = progression;
            // Limits are asked for in every dimension, including those without the shape, where 0
            // is the expected answer.
            for (int dimension = 1; dimension <= 3; ++dimension) {
                EXPECT_EQ(MaxCount(dimension, options), limit.limits[dimension - 1])
                    << ShapeName(limit.kind) << dimension;
            }
            EXPECT_EQ(MaxCount(0, options), 0);
            EXPECT_EQ(MaxCount(4, options), 0);
            const std::string name = std::string(ShapeName(limit.kind)) + " " + ProgressionName(progression);
            if (limit.limits[0] != 0) {
                EXPECT_EQ(GenerateTooMany<float>(options), Status::CountTooLarge) << name;
            }
            if (limit.limits[1] != 0) {
                EXPECT_EQ(GenerateTooMany<Point2>(options), Status::CountTooLarge) << name;
            }
            if (limit.limits[2] != 0) {
                EXPECT_EQ(GenerateTooMany<Point3>(options), Status::CountTooLarge) << name;
            }
        }
    }
    // Without options, MaxCount has to agree with the default ones.
    EXPECT_EQ(MaxCount(2, GenerateOptions{}), MaxCount(2));
}

TEST(LibraryShapeTest, RefusesAShapeThatDoesNotExistInTheDimension)
{
    std::vector<float> line(4);
    std::vector<Point2> square(4);
    std::vector<Point3> cube(4);
    for (const ShapeKind kind : {ShapeKind::Box, ShapeKind::Disc, ShapeKind::Ball, ShapeKind::Sphere,
                                 ShapeKind::Hemisphere, ShapeKind::CosineHemisphere}) {
        EXPECT_EQ(Generate(1, std::span(line), WithShape(kind)), Status::ShapeMismatch) << ShapeName(kind);
        // Refused even when there is nothing to generate.
        EXPECT_EQ(Generate(1, std::span<float>(), WithShape(kind)), Status::ShapeMismatch) << ShapeName(kind);
    }
    // Box and disc are missing from this list because they do exist in two dimensions.
    for (const ShapeKind kind :
         {ShapeKind::Ball, ShapeKind::Sphere, ShapeKind::Hemisphere, ShapeKind::CosineHemisphere}) {
        EXPECT_EQ(Generate(1, std::span(square), WithShape(kind)), Status::ShapeMismatch) << ShapeName(kind);
    }
    EXPECT_EQ(Generate(1, std::span(cube), WithShape(ShapeKind::Disc)), Status::ShapeMismatch);
    // A value that names no shape is reported as a mismatch, like a shape in the wrong dimension.
    EXPECT_EQ(Generate(1, std::span(cube), WithShape(static_cast<ShapeKind>(99))), Status::ShapeMismatch);
    // The same with the Maximal progression.
    GenerateOptions maximalDisc = WithShape(ShapeKind::Disc);
    maximalDisc.progression = Progression::Maximal;
    EXPECT_EQ(Generate(1, std::span(cube), maximalDisc), Status::ShapeMismatch);
    // With nothing to generate, the shape is still checked first, as for the Classic progression.
    EXPECT_EQ(Generate(1, std::span<Point3>(), maximalDisc), Status::ShapeMismatch);
    GenerateOptions maximalSphere = WithShape(ShapeKind::Sphere);
    maximalSphere.progression = Progression::Maximal;
    EXPECT_EQ(Generate(1, std::span(square), maximalSphere), Status::ShapeMismatch);

    // Box extents: finite, within [2^-32, 2^32]; only the dimension's own count.
    for (const float bad : {0.0f, -1.0f, NAN, INFINITY, 0x1p-33f, 0x1p33f}) {
        // The bad extent moves to a different axis in each of these checks, so no axis can go
        // unexamined. The last two values lie one power of two outside the allowed range.
        EXPECT_EQ(Generate(1, std::span(square), WithShape(ShapeKind::Box, {1, bad})), Status::ShapeMismatch) << bad;
        EXPECT_EQ(Generate(1, std::span(cube), WithShape(ShapeKind::Box, {bad, 1, 1})), Status::ShapeMismatch) << bad;
        // Bad extents give a limit of 0, the same answer as for a dimension without the shape.
        EXPECT_EQ(MaxCount(3, WithShape(ShapeKind::Box, {1, 1, bad})), 0) << bad;
    }
    // Both bounds are themselves allowed, and the NaN in the third place does no harm because a
    // two-dimensional box does not use it.
    EXPECT_EQ(Generate(1, std::span(square), WithShape(ShapeKind::Box, {0x1p-32f, 0x1p32f, NAN})), Status::Ok);
    EXPECT_STREQ(StatusText(Status::ShapeMismatch), "shape mismatch");
}

TEST(LibraryShapeTest, NamesEveryShapeOnce)
{
    const std::vector<std::pair<ShapeKind, std::string>> names = {
        {ShapeKind::Cube, "cube"},         {ShapeKind::Box, "box"},
        {ShapeKind::Disc, "disc"},         {ShapeKind::Ball, "ball"},
        {ShapeKind::Sphere, "sphere"},     {ShapeKind::Hemisphere, "hemisphere"},
        {ShapeKind::CosineHemisphere, "cosine-hemisphere"}, {ShapeKind::Periodic, "periodic"},
    };
    // Each name is checked in both directions, so that what ShapeName writes can be read back by
    // ParseShapeName.
    for (const auto& [kind, name] : names) {
        EXPECT_EQ(ShapeName(kind), name);
        EXPECT_EQ(ParseShapeName(name), kind);
    }
    // Close misses are refused: other case, a trailing space, an underscore for the hyphen. The
    // unit square is called "cube" in two dimensions as well.
    for (const std::string_view other : {"", "Disc", "disc ", "cosine_hemisphere", "square"}) {
        EXPECT_FALSE(ParseShapeName(other).has_value()) << other;
    }
}

}  // namespace
}  // namespace quorvell
