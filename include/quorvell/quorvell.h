#pragma once

// quorvell: progressive Poisson-disc point sets in the unit interval, square
// and cube, and in other shapes (boxes, the disc, the ball, the sphere and its
// hemispheres, the periodic square and cube), reproducible from a seed.
//
//     #include <quorvell/quorvell.h>
//
//     std::vector<quorvell::Point2> points(256);
//     if (quorvell::Generate(7, std::span(points)) != quorvell::Status::Ok) { ... }
//     // points[0..15] are exactly what Generate(7, 16 points) gives: every
//     // prefix of a set is itself evenly spread.
//
// Every function is noexcept and keeps no global state: any number of threads
// may generate at once. Memory for the points belongs to the caller; the only
// memory taken is the spatial index of one run, released before it returns.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include <quorvell/version.h>

namespace quorvell {

// A point of the unit square or cube. A 1-D point is a plain float. In the
// cube shape every coordinate lies in [0, 1], both ends included, and is one
// of the 32768 values k / 32767 rounded to float; other shapes say below where
// their points lie.
struct Point2 {
    float x;
    float y;

    bool operator==(const Point2&) const = default;
};

struct Point3 {
    float x;
    float y;
    float z;

    bool operator==(const Point3&) const = default;
};

enum class Status {
    Ok,               // `out` holds the whole set
    CountTooLarge,    // out.size() > MaxCount(dimension); nothing was generated
    OutOfMemory,      // the spatial index could not be allocated; `out` holds a valid prefix of unknown length
    Stopped,          // the progress callback returned false; `out` holds the prefix it was told of
    InvalidArgument,  // `acceptedAt` is neither empty nor as long as `out`, or the progression is none of
                      // those below; nothing was generated
    ShapeMismatch,    // the shape does not exist in the span's dimension, or a box's extents are unusable; nothing was generated
};

// A short English description of a status, e.g. "count too large".
const char* StatusText(Status status) noexcept;

// The region that a set fills and the distance that spaces it. Every shape
// keeps the rules of the cube's sets: an exact count, a minimum distance that
// only shrinks (so every prefix is evenly spread in the shape's own distance),
// one list per seed, bit for bit. Where the points lie, with k a draw in
// 0..32767 and o = 2k - 32767 (an odd number in -32767..32767):
// - Cube (1-D, 2-D, 3-D): each coordinate k / 32767 in [0, 1]; Euclidean
//   distance; the minimum distance starts at 0.5.
// - Box (2-D, 3-D): coordinate i is k * extent[i] / 32767 in [0, extent[i]];
//   Euclidean distance in the box's own units; starts at half the longest
//   extent. Extents must be finite and within [2^-32, 2^32]. A box of extents
//   1 gives exactly the cube's set.
// - Disc (2-D): (o_x, o_y) / 32767, drawn again (not counting as an attempt)
//   until inside the unit disc: |p| < 1; Euclidean; starts at 1.
// - Ball (3-D): as the disc, in the unit ball; Euclidean; starts at 1.
// - Sphere (3-D): o = (o_x, o_y, o_z) drawn again until 1/4 <= |o| / 32767
//   <= 1, then o / |o|: unit vectors, each coordinate in [-1, 1]; distance
//   along the chord; starts at 1.
// - Hemisphere (3-D): the sphere's draw with z made positive: unit vectors
//   with z > 0; chord; starts at 1.
// - CosineHemisphere (3-D): the disc's point (x, y) lifted to z = sqrt(1 - x^2
//   - y^2) > 0, so that its density is proportional to z; distance between
//   the (x, y) of two points (the disc's), so (x, y) of a set is exactly the
//   disc's set of the same seed; starts at 1.
// - Periodic (1-D, 2-D, 3-D): each coordinate k / 32768 in [0, 1), exact in
//   float: 0 and 1 are one place, so 1 is never given; the distance is the
//   shortest across the joins (each axis wraps); starts at 0.5.
enum class ShapeKind { Cube, Box, Disc, Ball, Sphere, Hemisphere, CosineHemisphere, Periodic };

struct Shape {
    ShapeKind kind = ShapeKind::Cube;
    float extent[3] = {1, 1, 1};  // the box's edge lengths (x, y, z); used by Box only
};

// The shape's name: "cube", "box", "disc", "ball", "sphere", "hemisphere",
// "cosine-hemisphere", "periodic".
const char* ShapeName(ShapeKind kind) noexcept;

// The shape of a name that ShapeName gives (exactly, lower case); nothing for
// any other text.
std::optional<ShapeKind> ParseShapeName(std::string_view name) noexcept;

// How the minimum distance shrinks along a set. Both keep every prefix evenly
// spread; they differ in how full each minimum distance is filled before it
// shrinks.
enum class Progression {
    // Each search for a point draws up to 1000 candidates; a search that finds
    // none free shrinks the distance by 0.75. The command line's sets.
    Classic,
    // Each minimum distance is filled until no lattice point is left free
    // (candidates are drawn only where there is room), then shrinks gently:
    // the lowest rho over prefixes is far higher (see the README). Every
    // shape, in its own distance, from its own first minimum distance, within
    // its own MaxCount; the points lie where the shape's lie, except the
    // sphere's and the hemisphere's: directions of the points of the faces of
    // the cube [-1, 1]^3 whose coordinates are o / 32767 (o odd), not of the
    // points of the ball.
    Maximal,
};

// "classic", "maximal".
const char* ProgressionName(Progression progression) noexcept;

// The progression of a name as ProgressionName gives it; nothing for any
// other text.
std::optional<Progression> ParseProgressionName(std::string_view name) noexcept;

// How often, in points, a run calls its progress callback.
inline constexpr std::size_t PROGRESS_INTERVAL = 65536;

struct GenerateOptions {
    // When not empty (it must then be as long as `out`), receives for each
    // point the minimum distance in force when it was accepted: every earlier
    // point lies farther away than that. It never grows along the list.
    std::span<float> acceptedAt = {};

    // Called with the number of points done after every PROGRESS_INTERVAL
    // points (not at the end of the run). Returning false stops the run with
    // Status::Stopped; the first `done` points are then valid, a prefix of the
    // full run. It must not throw.
    std::function<bool(std::size_t done)> progress = {};

    // The region and distance of the set (the unit cube by default).
    Shape shape = {};

    // Classic gives the command line's sets; another progression gives
    // another set for the same seed.
    Progression progression = Progression::Classic;
};

// The largest count that a run can reach in a dimension (1, 2 or 3); 0 for
// any other dimension. Each coordinate takes one of 32768 values and one run
// can draw only so many distinct candidates: 32768 points in 1-D, 942899200 in
// 2-D (the positions that one period of the random source visits), 2147483647
// in 3-D.
int64_t MaxCount(int dimension) noexcept;

// The largest count that a run of the options' shape can reach in a
// dimension; 0 where the shape does not exist (or a box's extents are
// unusable). The cube, box and periodic shapes share the cube's limits; the
// disc and cosine-weighted hemisphere hold 740505807 points (the reachable
// pairs inside the disc), the ball 1124316138 (the reachable triples inside
// the ball); the sphere 536870912 (2^29) and the hemisphere 268435456 (2^28),
// about half of the distinct directions that a run can draw.
int64_t MaxCount(int dimension, const GenerateOptions& options) noexcept;

// Fills `out`, in order, with the progressive Poisson-disc set of `seed`:
// with the Classic progression, the points that the command line
// `quorvell <dimension> <out.size()> ...` prints when its millisecond tick
// count equals `seed`. The first n points of
// a run of m > n points equal a run of n points. An empty span is Ok.
//
// Other shapes (options.shape) give their own sets; CountTooLarge is then
// measured by MaxCount(dimension, options), and a shape that does not exist in
// the span's dimension gives ShapeMismatch.
//
// Only the low 31 bits of the seed matter: the random source draws bits 16 to
// 30 of its state, and bit 31 of the state never reaches them, so seeds that
// differ only in bit 31 give the same set.
Status Generate(uint32_t seed, std::span<float> out, const GenerateOptions& options = {}) noexcept;
Status Generate(uint32_t seed, std::span<Point2> out, const GenerateOptions& options = {}) noexcept;
Status Generate(uint32_t seed, std::span<Point3> out, const GenerateOptions& options = {}) noexcept;

// A seed for each frame of an animation, or each of many kernels: frames
// 0, 1, 2, ... get seeds whose sets are unrelated to one another. (Seeds
// close together give nearly the same first points: the random source's first
// draw moves by about 3 of its 32768 steps per unit of seed.) The map is a
// bijection of the 31 bits that matter, so no two frames below 2^31 share a
// set; bit 31 of `frame` is ignored, and the result is below 2^31.
uint32_t FrameSeed(uint32_t frame) noexcept;

}  // namespace quorvell
