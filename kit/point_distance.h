#pragma once

// The squared distance between two points of a list, as every measure of
// the kit computes it: the squares of the differences summed from x on, so
// that measures that meet on the same pair agree to the last bit.

namespace quorvell::kit {

inline double DistanceSquared(const double* a, const double* b, int dimension)
{
    double sum = 0.0;
    for (int axis = 0; axis < dimension; ++axis) {
        const double difference = a[axis] - b[axis];
        sum += difference * difference;
    }
    return sum;
}

// The same with the dimension known where it is compiled.
template <int D>
double DistanceSquared(const double* a, const double* b)
{
    return DistanceSquared(a, b, D);
}

}  // namespace quorvell::kit
