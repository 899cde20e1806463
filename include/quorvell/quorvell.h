#pragma once

// quorvell: progressive Poisson-disc point sets in the unit interval, square
// and cube, reproducible from a seed.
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
#include <span>

#include <quorvell/version.h>

namespace quorvell {

// A point of the unit square or cube. A 1-D point is a plain float. Every
// coordinate lies in [0, 1], both ends included, and is one of the 32768
// values k / 32767 rounded to float.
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
    InvalidArgument,  // `acceptedAt` is neither empty nor as long as `out`; nothing was generated
};

// A short English description of a status, e.g. "count too large".
const char* StatusText(Status status) noexcept;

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
};

// The largest count that a run can reach in a dimension (1, 2 or 3); 0 for
// any other dimension. Each coordinate takes one of 32768 values and one run
// can draw only so many distinct candidates: 32768 points in 1-D, 942899200 in
// 2-D (the positions that one period of the random source visits), 2147483647
// in 3-D.
int64_t MaxCount(int dimension) noexcept;

// Fills `out`, in order, with the progressive Poisson-disc set of `seed`:
// the points that the command line `quorvell <dimension> <out.size()> ...`
// prints when its millisecond tick count equals `seed`. The first n points of
// a run of m > n points equal a run of n points. An empty span is Ok.
//
// Only the low 31 bits of the seed matter: the random source draws bits 16 to
// 30 of its state, and bit 31 of the state never reaches them, so seeds that
// differ only in bit 31 give the same set.
Status Generate(uint32_t seed, std::span<float> out, const GenerateOptions& options = {}) noexcept;
Status Generate(uint32_t seed, std::span<Point2> out, const GenerateOptions& options = {}) noexcept;
Status Generate(uint32_t seed, std::span<Point3> out, const GenerateOptions& options = {}) noexcept;

}  // namespace quorvell
