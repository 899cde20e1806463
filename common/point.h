#pragma once

namespace quorvell {

// Samples of the unit square and the unit cube. A 1-D sample is a plain float.
// Every coordinate lies in [0, 1], both ends included.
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

}  // namespace quorvell
