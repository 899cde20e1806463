#include "sampling/index/face_mask.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sampling/index/index_memory.h"

namespace quorvell {
namespace {

// The sure radius leaves out these fractions of the minimum distance (see
// FaceMask): the relative one as the flat masks do, the absolute one for the
// float roundings of unit vectors, which do not shrink with the distance.
constexpr double RELATIVE_SLACK = 1e-5;
constexpr double ABSOLUTE_SLACK = 1e-6;

// A corner counts as inside a cap when its inequality in squares holds with
// this relative margin, far above the roundings of forming it (a few 1e-16).
constexpr double CORNER_MARGIN = 1e-12;

// Boxes about a third of the minimum distance wide in (u, v): at a face's
// middle a third of it on the sphere, towards its corners down to a ninth.
// The mask keeps to at most this many bits per sample of the run (beyond a
// few thousand bits in all): near the shapes' count limits, boxes a third of
// the distance wide would outnumber the samples by far.
constexpr double BOXES_PER_DISTANCE = 6.0;  // along a face's edge of 2
constexpr double BITS_PER_SAMPLE = 32.0;
constexpr double FEWEST_BITS = 6.0 * 64.0 * 64.0;

// A sample's cap seen from one face: in the face's axes, the sample is
// (height, across, along) (height > 0 along the face's outward axis, across
// along u, along along v), and a corner (u, v) of a box lies in the cap when
// (height + u * across + v * along) / |(1, u, v)| >= kappa.
struct FaceCap {
    double height;
    double across;
    double along;
    double kappa;
    double kappaSquared;  // kappa^2 (1 + CORNER_MARGIN)
};

// The check that decides: a corner counts as inside only if this holds.
bool CornerInside(const FaceCap& cap, double u, double v)
{
    const double dot = cap.height + u * cap.across + v * cap.along;
    return dot > 0.0 && dot * dot >= cap.kappaSquared * (1.0 + u * u + v * v);
}

// floor and ceil to an integer of a value already clamped well inside the
// int32 range: std::floor and std::ceil are library calls on processors
// without SSE4.1, and each row of a cap takes four.
int32_t FloorOf(double value)
{
    const auto truncated = static_cast<int32_t>(value);
    return truncated - (value < truncated ? 1 : 0);
}

int32_t CeilOf(double value)
{
    const auto truncated = static_cast<int32_t>(value);
    return truncated + (value > truncated ? 1 : 0);
}

// The corners of a row of corners (v fixed) that lie in the cap: first..last
// (first > last: none). The line v = const is a great circle, so they form
// one run: the roots of the squared inequality, a quadratic in u that opens
// downward (its leading coefficient `a` is the same for every row of a face),
// give it, and its two ends are then checked by CornerInside (a root within a
// rounding of a corner may put the corner one step outside: then the run is
// taken one step narrower, or as empty). Whatever lies between two corners
// inside is inside, by the cap's convexity.
// A cap's rows are worked out ROWS at a time in two passes: first the roots
// of every row (RowRoots), without a branch and each row on its own, so that
// the processor works on several rows' square roots at once; then the checks
// of the runs' ends (EndsInside), which nearly always pass.
constexpr int32_t ROWS = 16;

struct RowQuadratic {
    double a;              // across^2 - kappa^2, below 0
    double scale;          // halfBoxes / a: a root u as (u + 1) * halfBoxes is root * scale + halfBoxes
};

// The runs that the roots give for corner rows row0 .. row0 + n - 1 (n at
// most ROWS), unchecked: first[k] > last[k] where a row has no root. With
// SSE2, two rows at a time, by the same operations.
void RowRoots(const FaceMask& mask, const FaceCap& cap, const RowQuadratic& quadratic, int32_t row0, int32_t n,
              int32_t (&first)[ROWS], int32_t (&last)[ROWS])
{
    const double edge = static_cast<double>(mask.boxesPerEdge);
    const double kappaSquared = cap.kappa * cap.kappa;
    double low[ROWS];
    double high[ROWS];
    bool none[ROWS];
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128d width = _mm_set1_pd(mask.boxWidth);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d height = _mm_set1_pd(cap.height);
    const __m128d along = _mm_set1_pd(cap.along);
    const __m128d across = _mm_set1_pd(cap.across);
    const __m128d kappa2 = _mm_set1_pd(kappaSquared);
    const __m128d a = _mm_set1_pd(quadratic.a);
    const __m128d scale = _mm_set1_pd(quadratic.scale);
    const __m128d half = _mm_set1_pd(mask.halfBoxes);
    const __m128d lowest = _mm_set1_pd(-1.0);
    const __m128d highest = _mm_set1_pd(edge + 1.0);
    const __m128d zero = _mm_setzero_pd();
    for (; k + 2 <= n; k += 2) {
        const __m128d row = _mm_set_pd(static_cast<double>(row0 + k + 1), static_cast<double>(row0 + k));
        const __m128d v = _mm_sub_pd(_mm_mul_pd(row, width), one);
        const __m128d offset = _mm_add_pd(height, _mm_mul_pd(v, along));
        const __m128d b = _mm_mul_pd(across, offset);
        const __m128d c =
            _mm_sub_pd(_mm_mul_pd(offset, offset), _mm_mul_pd(kappa2, _mm_add_pd(one, _mm_mul_pd(v, v))));
        const __m128d discriminant = _mm_sub_pd(_mm_mul_pd(b, b), _mm_mul_pd(a, c));
        const __m128d root = _mm_sqrt_pd(_mm_max_pd(discriminant, zero));
        const __m128d from = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(root, b), scale), half);
        const __m128d to = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_sub_pd(zero, b), root), scale), half);
        _mm_storeu_pd(&low[k], _mm_min_pd(_mm_max_pd(from, lowest), highest));
        _mm_storeu_pd(&high[k], _mm_min_pd(_mm_max_pd(to, lowest), highest));
        const int negative = _mm_movemask_pd(_mm_cmplt_pd(discriminant, zero));
        none[k] = (negative & 1) != 0;
        none[k + 1] = (negative & 2) != 0;
    }
#endif
    for (; k < n; ++k) {
        const double v = (row0 + k) * mask.boxWidth - 1.0;
        const double offset = cap.height + v * cap.along;
        const double b = cap.across * offset;
        const double c = offset * offset - kappaSquared * (1.0 + v * v);
        const double discriminant = b * b - quadratic.a * c;
        const double root = std::sqrt(std::max(discriminant, 0.0));
        // a < 0: the smaller root takes +root.
        low[k] = std::clamp((root - b) * quadratic.scale + mask.halfBoxes, -1.0, edge + 1.0);
        high[k] = std::clamp((-b - root) * quadratic.scale + mask.halfBoxes, -1.0, edge + 1.0);
        none[k] = discriminant < 0.0;
    }
    for (k = 0; k < n; ++k) {
        first[k] = std::max(CeilOf(low[k]), 0);
        const int32_t to = std::min(FloorOf(high[k]), mask.boxesPerEdge);
        last[k] = none[k] ? -1 : to;
    }
}

// Narrows a run of RowRoots to the corners that CornerInside accepts at its
// ends (or empties it). Both ends nearly always pass: with SSE2 they are
// checked together first, by CornerInside's operations.
void EndsInside(const FaceMask& mask, const FaceCap& cap, double v, int32_t& first, int32_t& last)
{
    if (first > last) {
        return;
    }
#if defined(__SSE2__)
    {
        const __m128d u = _mm_sub_pd(
            _mm_mul_pd(_mm_set_pd(static_cast<double>(last), static_cast<double>(first)), _mm_set1_pd(mask.boxWidth)),
            _mm_set1_pd(1.0));
        const __m128d dot = _mm_add_pd(_mm_add_pd(_mm_set1_pd(cap.height), _mm_mul_pd(u, _mm_set1_pd(cap.across))),
                                       _mm_set1_pd(v * cap.along));
        const __m128d bound = _mm_mul_pd(_mm_set1_pd(cap.kappaSquared),
                                         _mm_add_pd(_mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(u, u)), _mm_set1_pd(v * v)));
        const __m128d inside =
            _mm_and_pd(_mm_cmpgt_pd(dot, _mm_setzero_pd()), _mm_cmpge_pd(_mm_mul_pd(dot, dot), bound));
        if (_mm_movemask_pd(inside) == 3) {
            return;
        }
    }
#endif
    const auto inside = [&](int32_t corner) { return CornerInside(cap, corner * mask.boxWidth - 1.0, v); };
    int32_t from = first;
    int32_t to = last;
    if ((!inside(from) && (++from > to || !inside(from))) || (to != from && !inside(to) && !inside(--to))) {
        first = 1;
        last = 0;
        return;
    }
    first = from;
    last = to;
}

// Sets the bits of boxes first..last (first <= last) of a row of boxes, a
// tile at a time: a row of a tile is one byte of its word. A run over one or
// two tiles (nearly every one) takes no branch on which.
void CoverRun(FaceMask& mask, int face, int32_t row, int32_t first, int32_t last)
{
    const std::size_t tiles = static_cast<std::size_t>(mask.tilesPerEdge);
    uint64_t* line = &mask.words[(static_cast<std::size_t>(face) * tiles + static_cast<std::size_t>(row >> 3)) * tiles];
    const int shift = (row & 7) * 8;
    const int32_t firstTile = first >> 3;
    const int32_t lastTile = last >> 3;
    const uint64_t fromFirst = uint64_t{0xFF} << (first & 7);
    const uint64_t toLast = uint64_t{0xFF} >> (7 - (last & 7));
    if (lastTile - firstTile <= 1) {
        const bool one = firstTile == lastTile;
        line[firstTile] |= ((fromFirst & (one ? toLast : uint64_t{0xFF})) & 0xFF) << shift;
        line[lastTile] |= ((toLast & (one ? fromFirst : uint64_t{0xFF})) & 0xFF) << shift;
        return;
    }
    line[firstTile] |= (fromFirst & 0xFF) << shift;
    for (int32_t tile = firstTile + 1; tile < lastTile; ++tile) {
        line[tile] |= uint64_t{0xFF} << shift;
    }
    line[lastTile] |= toLast << shift;
}

void CoverOnFace(FaceMask& mask, int face, const FaceCap& cap, double radius)
{
    const double a = cap.across * cap.across - cap.kappa * cap.kappa;
    if (a >= 0.0) {
        return;
    }
    const RowQuadratic quadratic{a, mask.halfBoxes / a};
    // A row of corners meets the cap only where its quadratic in u has
    // roots, where its discriminant, kappa^2 (offset^2 + a (1 + v^2)), is at
    // least 0; that is a quadratic in v, p v^2 + 2 q v + r >= 0. Where it
    // opens downward (nearly always), its roots bound v, widened by far more
    // than their roundings (the rows only narrow the work: rows outside the
    // cap find empty runs, and rows left out would only leave boxes
    // unmarked).
    double vLow = -1.0;
    double vHigh = 1.0;
    const double p = cap.along * cap.along + a;
    if (p < 0.0) {
        const double q = cap.height * cap.along;
        const double r = cap.height * cap.height + a;
        const double discriminant = q * q - p * r;
        if (discriminant < 0.0) {
            return;
        }
        const double root = std::sqrt(discriminant);
        // p < 0: the smaller root takes +root.
        vLow = (-q + root) / p;
        vHigh = (-q - root) / p;
        const double slack = 1e-9 * (1.0 + std::fabs(vLow) + std::fabs(vHigh));
        vLow -= slack;
        vHigh += slack;
    } else {
        // Every point of the cap lies within the radius of the sample along
        // each axis, and so, in (u, v), within these bounds of v (the height
        // stays above height - radius > 0).
        const double lowest = cap.along - radius;
        const double highest = cap.along + radius;
        vLow = lowest / (lowest >= 0.0 ? cap.height + radius : cap.height - radius);
        vHigh = highest / (highest >= 0.0 ? cap.height - radius : cap.height + radius);
    }
    const double edge = static_cast<double>(mask.boxesPerEdge);
    const int32_t rowFrom = std::max(CeilOf(std::clamp((vLow + 1.0) * mask.halfBoxes, -1.0, edge + 1.0)), 0);
    const int32_t rowTo = std::min(FloorOf(std::clamp((vHigh + 1.0) * mask.halfBoxes, -1.0, edge + 1.0)),
                                   mask.boxesPerEdge);
    int32_t previousFirst = 1;
    int32_t previousLast = 0;
    for (int32_t row0 = rowFrom; row0 <= rowTo; row0 += ROWS) {
        const int32_t n = std::min(ROWS, rowTo - row0 + 1);
        int32_t first[ROWS];
        int32_t last[ROWS];
        RowRoots(mask, cap, quadratic, row0, n, first, last);
        for (int32_t k = 0; k < n; ++k) {
            const int32_t row = row0 + k;
            EndsInside(mask, cap, row * mask.boxWidth - 1.0, first[k], last[k]);
            // The boxes of the row below: their corners lie in both runs.
            const int32_t from = std::max(first[k], previousFirst);
            const int32_t to = std::min(last[k], previousLast) - 1;
            if (row > rowFrom && from <= to) {
                CoverRun(mask, face, row - 1, from, to);
            }
            previousFirst = first[k];
            previousLast = last[k];
        }
    }
}

}  // namespace

bool ResetFaceMask(FaceMask& mask, float minDistance, int64_t count)
{
    const double distance = static_cast<double>(minDistance);
    mask.sureRadius = distance * (1.0 - RELATIVE_SLACK) - ABSOLUTE_SLACK;
    const double bits = std::max(FEWEST_BITS, BITS_PER_SAMPLE * static_cast<double>(count));
    const double boxes = std::min(std::ceil(BOXES_PER_DISTANCE / distance), std::floor(std::sqrt(bits / 6.0)));
    mask.boxesPerEdge = static_cast<int32_t>(std::clamp(boxes, 1.0, 1048576.0));
    mask.tilesPerEdge = (mask.boxesPerEdge + 7) / 8;
    mask.halfBoxes = static_cast<double>(mask.boxesPerEdge) / 2.0;
    mask.boxWidth = 2.0 / static_cast<double>(mask.boxesPerEdge);
    mask.wordCount = 6 * static_cast<std::size_t>(mask.tilesPerEdge) * static_cast<std::size_t>(mask.tilesPerEdge);
    // The memory of the last phase serves again where it is large enough
    // (the mask only grows as the distance shrinks): fresh pages cost the
    // system their clearing as well.
    if (mask.words == nullptr || mask.capacity < mask.wordCount) {
        mask.words.reset();
        mask.capacity = 0;
        mask.words = AllocateIndexArray<uint64_t>(mask.wordCount);
        if (mask.words == nullptr) {
            return false;
        }
        mask.capacity = mask.wordCount;
    }
    std::memset(mask.words.get(), 0, mask.wordCount * sizeof(uint64_t));
    return true;
}

void CoverAroundOnFaces(FaceMask& mask, const Point3& sample)
{
    const double radius = mask.sureRadius;
    if (radius <= 0.0) {
        return;
    }
    const double s[3] = {static_cast<double>(sample.x), static_cast<double>(sample.y), static_cast<double>(sample.z)};
    // |q - s| <= r for a unit q is q . s >= (1 + |s|^2 - r^2) / 2.
    const double kappa = (1.0 + (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) - radius * radius) * 0.5;
    if (kappa <= 0.0) {
        return;
    }
    for (int major = 0; major < 3; ++major) {
        const int first = major == 0 ? 1 : 0;
        const int second = major == 2 ? 1 : 2;
        for (int negative = 0; negative < 2; ++negative) {
            const double height = negative != 0 ? -s[major] : s[major];
            // The cap must lie above the face's plane through the centre, and
            // reach the face (where the height is the largest coordinate).
            if (height - radius <= 0.0 ||
                height + 2.0 * radius < std::max(std::fabs(s[first]), std::fabs(s[second]))) {
                continue;
            }
            const FaceCap cap{height, s[first], s[second], kappa, kappa * kappa * (1.0 + CORNER_MARGIN)};
            CoverOnFace(mask, 2 * major + negative, cap, radius);
        }
    }
}

}  // namespace quorvell
