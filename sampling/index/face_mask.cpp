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

// Boxes about two sevenths of the minimum distance wide in (u, v): at a
// face's middle as much on the sphere, towards its corners down to a third of
// that. (Against a third, a cap's marks take a row or so more and the mask
// settles more candidates: runs of 10^6 points took some 7% less time on the
// sphere and 2% on the hemisphere; five boxes were slower on both, eight no
// faster on the hemisphere.) The mask keeps to at most this many bits per sample of
// the run (beyond a few thousand bits in all): near the shapes' count limits,
// boxes so narrow would outnumber the samples by far.
constexpr double BOXES_PER_DISTANCE = 7.0;  // along a face's edge of 2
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
// (The terms in v first: they are the same for a whole row of corners.)
bool CornerInside(const FaceCap& cap, double u, double v)
{
    const double dot = (cap.height + v * cap.along) + u * cap.across;
    return dot > 0.0 && dot * dot >= cap.kappaSquared * ((1.0 + v * v) + u * u);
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
// downward, give it, and its two ends are then checked by CornerInside (a
// root within a rounding of a corner may put the corner one step outside:
// then the run is taken one step narrower, or as empty). Whatever lies
// between two corners inside is inside, by the cap's convexity. The roots
// only choose which corners are checked, so they may be worked out in any
// way that comes near them.
// In u, the quadratic is a u^2 + 2 b u + c with a = across^2 - kappa^2 (the
// same for every row of a face, below 0), b = across (height + v along),
// c = (height + v along)^2 - kappa^2 (1 + v^2); its discriminant b^2 - a c is
// kappa^2 ((height + v along)^2 + a (1 + v^2)) = kappa^2 (p v^2 + 2 q v + r)
// for p = along^2 + a, q = height along, r = height^2 + a. In boxes,
// (u + 1) halfBoxes, the roots are then middle(v) -+ sqrt(spread(v)), middle
// linear and spread quadratic in v: a multiply and an add, and a square
// root, for each row.
// A cap's rows are worked out ROWS at a time in two passes: first the roots
// of every row (RowRoots), without a branch and each row on its own, so that
// the processor works on several rows' square roots at once; then the checks
// of the runs' ends (EndsInside), which nearly always pass.
constexpr int32_t ROWS = 16;

struct RowQuadratic {
    double middle0;  // middle(v) = middle0 + middle1 v
    double middle1;
    double spread2;  // spread(v) = (spread2 v + spread1) v + spread0
    double spread1;
    double spread0;
};

// The runs that the roots give for corner rows row0 .. row0 + n - 1 (n at
// most ROWS), unchecked (a row without roots has spread < 0: its square root
// is taken as 0, and its run is at most the one corner at the middle, if that
// is a whole number, which the check then decides on as on any other). With
// SSE2, two rows at a time, by the same operations.
void RowRoots(const FaceMask& mask, const RowQuadratic& quadratic, int32_t row0, int32_t n,
              int32_t (&first)[ROWS], int32_t (&last)[ROWS])
{
    const double edge = static_cast<double>(mask.boxesPerEdge);
    double low[ROWS];
    double high[ROWS];
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128d width = _mm_set1_pd(mask.boxWidth);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d middle0 = _mm_set1_pd(quadratic.middle0);
    const __m128d middle1 = _mm_set1_pd(quadratic.middle1);
    const __m128d spread0 = _mm_set1_pd(quadratic.spread0);
    const __m128d spread1 = _mm_set1_pd(quadratic.spread1);
    const __m128d spread2 = _mm_set1_pd(quadratic.spread2);
    const __m128d lowest = _mm_set1_pd(-1.0);
    const __m128d highest = _mm_set1_pd(edge + 1.0);
    const __m128d edges = _mm_set1_pd(edge);
    const __m128d zero = _mm_setzero_pd();
    for (; k + 2 <= n; k += 2) {
        const __m128d row = _mm_set_pd(static_cast<double>(row0 + k + 1), static_cast<double>(row0 + k));
        const __m128d v = _mm_sub_pd(_mm_mul_pd(row, width), one);
        const __m128d spread = _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(spread2, v), spread1), v), spread0);
        const __m128d root = _mm_sqrt_pd(_mm_max_pd(spread, zero));
        const __m128d middle = _mm_add_pd(middle0, _mm_mul_pd(middle1, v));
        _mm_storeu_pd(&low[k], _mm_min_pd(_mm_max_pd(_mm_sub_pd(middle, root), zero), highest));
        _mm_storeu_pd(&high[k], _mm_min_pd(_mm_max_pd(_mm_add_pd(middle, root), lowest), edges));
    }
#endif
    for (; k < n; ++k) {
        const double v = (row0 + k) * mask.boxWidth - 1.0;
        const double spread = (quadratic.spread2 * v + quadratic.spread1) * v + quadratic.spread0;
        const double root = std::sqrt(std::max(spread, 0.0));
        const double middle = quadratic.middle0 + quadratic.middle1 * v;
        low[k] = std::clamp(middle - root, 0.0, edge + 1.0);
        high[k] = std::clamp(middle + root, -1.0, edge);
    }
    for (k = 0; k < n; ++k) {
        first[k] = CeilOf(low[k]);
        last[k] = FloorOf(high[k]);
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
        const __m128d dot = _mm_add_pd(_mm_set1_pd(cap.height + v * cap.along), _mm_mul_pd(u, _mm_set1_pd(cap.across)));
        const __m128d bound =
            _mm_mul_pd(_mm_set1_pd(cap.kappaSquared), _mm_add_pd(_mm_set1_pd(1.0 + v * v), _mm_mul_pd(u, u)));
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

// Covers the boxes between corner rows rowFrom..rowTo one row at a time:
// the way for caps of any size, and the reference that CoverByTiles keeps to.
void CoverRowByRow(FaceMask& mask, int face, const FaceCap& cap, const RowQuadratic& quadratic, int32_t rowFrom,
                   int32_t rowTo)
{
    int32_t previousFirst = 1;
    int32_t previousLast = 0;
    for (int32_t row0 = rowFrom; row0 <= rowTo; row0 += ROWS) {
        const int32_t n = std::min(ROWS, rowTo - row0 + 1);
        int32_t first[ROWS];
        int32_t last[ROWS];
        RowRoots(mask, quadratic, row0, n, first, last);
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

// The tiled way takes caps of at most this many rows of corners, whose boxes
// lie within four tiles across (a 32-bit mask per row of boxes): at the
// distances of long runs, caps are some seven boxes across at a face's middle,
// up to three times as many towards its corners.
constexpr int32_t MOST_ROWS = 64;
constexpr int32_t WINDOW_BOXES = 32;

// The runs of corner rows row0 .. row0 + n - 1 (n at most MOST_ROWS), checked:
// those that RowRoots and EndsInside give, two rows at a time with SSE2 and
// by the same operations (the conversions to integers exact), so the same
// runs. Where a run's ends do not both pass at once, that row goes through
// EndsInside itself. first and last take n rounded up to even.
void CheckedRuns(const FaceMask& mask, const FaceCap& cap, const RowQuadratic& quadratic, int32_t row0, int32_t n,
                 int32_t* first, int32_t* last)
{
#if defined(__SSE2__)
    // The cap's and the quadratic's numbers, each in both lanes, in local
    // values: the stores below go through a type that may alias them, so
    // read through the references they would be read again on every pass.
    const double edge = static_cast<double>(mask.boxesPerEdge);
    const __m128d width = _mm_set1_pd(mask.boxWidth);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d zero = _mm_setzero_pd();
    const __m128d lowest = _mm_set1_pd(-1.0);
    const __m128d highest = _mm_set1_pd(edge + 1.0);
    const __m128d edges = _mm_set1_pd(edge);
    const __m128d middle0 = _mm_set1_pd(quadratic.middle0);
    const __m128d middle1 = _mm_set1_pd(quadratic.middle1);
    const __m128d spread0 = _mm_set1_pd(quadratic.spread0);
    const __m128d spread1 = _mm_set1_pd(quadratic.spread1);
    const __m128d spread2 = _mm_set1_pd(quadratic.spread2);
    const __m128d height = _mm_set1_pd(cap.height);
    const __m128d across = _mm_set1_pd(cap.across);
    const __m128d along = _mm_set1_pd(cap.along);
    const __m128d kappaSquared = _mm_set1_pd(cap.kappaSquared);
    // The low 32 bits of each 64-bit lane, in lanes 0 and 1.
    const auto narrow = [](__m128d lanes) { return _mm_shuffle_epi32(_mm_castpd_si128(lanes), _MM_SHUFFLE(3, 3, 2, 0)); };
    __m128d row = _mm_set_pd(static_cast<double>(row0 + 1), static_cast<double>(row0));
    for (int32_t k = 0; k < n; k += 2, row = _mm_add_pd(row, two)) {
        const __m128d v = _mm_sub_pd(_mm_mul_pd(row, width), one);
        const __m128d spread = _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(spread2, v), spread1), v), spread0);
        const __m128d root = _mm_sqrt_pd(_mm_max_pd(spread, zero));
        const __m128d middle = _mm_add_pd(middle0, _mm_mul_pd(middle1, v));
        const __m128d low = _mm_min_pd(_mm_max_pd(_mm_sub_pd(middle, root), zero), highest);
        const __m128d high = _mm_min_pd(_mm_max_pd(_mm_add_pd(middle, root), lowest), edges);
        // CeilOf and FloorOf: truncation, then one step where it went the
        // wrong way.
        const __m128i lowTruncated = _mm_cvttpd_epi32(low);
        const __m128i highTruncated = _mm_cvttpd_epi32(high);
        const __m128i firstInt =
            _mm_sub_epi32(lowTruncated, narrow(_mm_cmpgt_pd(low, _mm_cvtepi32_pd(lowTruncated))));
        const __m128i lastInt =
            _mm_add_epi32(highTruncated, narrow(_mm_cmplt_pd(high, _mm_cvtepi32_pd(highTruncated))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(first + k), firstInt);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(last + k), lastInt);
        // EndsInside's check of both ends, for both rows.
        const __m128d rowDot = _mm_add_pd(height, _mm_mul_pd(v, along));
        const __m128d rowBound = _mm_add_pd(one, _mm_mul_pd(v, v));
        const auto inside = [&](__m128i corner) {
            const __m128d u = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(corner), width), one);
            const __m128d dot = _mm_add_pd(rowDot, _mm_mul_pd(u, across));
            const __m128d bound = _mm_mul_pd(kappaSquared, _mm_add_pd(rowBound, _mm_mul_pd(u, u)));
            return _mm_and_pd(_mm_cmpgt_pd(dot, zero), _mm_cmpge_pd(_mm_mul_pd(dot, dot), bound));
        };
        const __m128i passed = _mm_or_si128(_mm_cmpgt_epi32(firstInt, lastInt),
                                            narrow(_mm_and_pd(inside(firstInt), inside(lastInt))));
        const int settled = _mm_movemask_ps(_mm_castsi128_ps(passed)) & 3;
        if (settled != 3) {
            for (int32_t j = 0; j < 2; ++j) {
                if ((settled & (1 << j)) == 0) {
                    EndsInside(mask, cap, (row0 + k + j) * mask.boxWidth - 1.0, first[k + j], last[k + j]);
                }
            }
        }
    }
#else
    for (int32_t k = 0; k < n; k += ROWS) {
        int32_t from[ROWS];
        int32_t to[ROWS];
        const int32_t rows = std::min(ROWS, n + (n & 1) - k);
        RowRoots(mask, quadratic, row0 + k, rows, from, to);
        for (int32_t j = 0; j < rows; ++j) {
            EndsInside(mask, cap, (row0 + k + j) * mask.boxWidth - 1.0, from[j], to[j]);
            first[k + j] = from[j];
            last[k + j] = to[j];
        }
    }
#endif
}

// Covers the boxes between corner rows rowFrom..rowTo as CoverRowByRow does,
// the same boxes, but a tile row at a time: each row of corners a mask over a
// window of four tiles and the corner after them, each row of boxes then the
// corners that it and the next row hold, each box both of its own; the eight
// rows of a tile row are then turned into the tiles' words, and each word of
// the mask written once. Every corner inside the cap lies in columns
// columnFrom..columnTo where columnFrom <= columnTo (the cap's extent in u,
// which places the window without a pass over the runs); otherwise, or where
// those do not fit the window, the runs give the columns. False (and nothing
// written) when the cap is too large for the window.
bool CoverByTiles(FaceMask& mask, int face, const FaceCap& cap, const RowQuadratic& quadratic, int32_t rowFrom,
                  int32_t rowTo, int32_t columnFrom, int32_t columnTo)
{
    const int32_t n = rowTo - rowFrom + 1;
    if (n > MOST_ROWS) {
        return false;
    }
    if (n < 2) {
        return true;
    }
    int32_t first[MOST_ROWS];
    int32_t last[MOST_ROWS];
    CheckedRuns(mask, cap, quadratic, rowFrom, n, first, last);
    int32_t least = columnFrom;
    int32_t most = columnTo;
    // The runs' own extent where the cap's does not fit the window (its
    // corners inside may still).
    if (least > most || most - (least & ~7) > WINDOW_BOXES) {
        least = mask.boxesPerEdge;
        most = -1;
        for (int32_t k = 0; k < n; ++k) {
            const bool some = first[k] <= last[k];
            least = std::min(least, some ? first[k] : least);
            most = std::max(most, some ? last[k] : most);
        }
        if (most < 0) {
            return true;
        }
    }
    const int32_t origin = least & ~7;
    if (most - origin > WINDOW_BOXES) {
        return false;
    }
    // Rows of boxes from `base` (whole tile rows); those outside rowFrom ..
    // rowTo - 1 stay empty.
    const int32_t base = rowFrom & ~7;
    const int32_t tileRows = ((rowTo - 1) >> 3) - (base >> 3) + 1;
    alignas(16) uint32_t rows[MOST_ROWS + 16];
    // Those below rowFrom and above rowTo - 1 (at most seven each way) are
    // cleared; the others are all written.
    std::memset(rows, 0, 8 * sizeof(uint32_t));
    std::memset(rows + (rowTo - base), 0, 8 * sizeof(uint32_t));
    // Shifts of at most WINDOW_BOXES where the run is not empty (the & 63
    // only keeps those of empty runs, which are then dropped, defined).
    const auto corners = [&](int32_t k) {
        const uint64_t run = (uint64_t{2} << ((last[k] - origin) & 63)) - (uint64_t{1} << ((first[k] - origin) & 63));
        return first[k] <= last[k] ? run : 0;
    };
    // A run outside the window (which the cap's extent in u rules out but
    // for its roundings) would wrap its shifts: such a cap goes row by row.
    const auto outside = [&](int32_t k) {
        return static_cast<int>(first[k] <= last[k]) & (static_cast<int>(first[k] < least) | static_cast<int>(last[k] > most));
    };
    uint64_t below = corners(0);
    int anyOutside = outside(0);
    for (int32_t k = 1; k < n; ++k) {
        const uint64_t above = corners(k);
        const uint64_t both = below & above;
        rows[rowFrom - base + k - 1] = static_cast<uint32_t>(both & (both >> 1));
        below = above;
        anyOutside |= outside(k);
    }
    if (anyOutside != 0) {
        return false;
    }
    const std::size_t tiles = static_cast<std::size_t>(mask.tilesPerEdge);
    const int32_t firstTile = origin >> 3;
    // The last box of a run ends at its last corner: at most origin + 31.
    const int32_t lastTile = (most - 1) >> 3;
    for (int32_t t = 0; t < tileRows; ++t) {
        const uint32_t* block = &rows[8 * t];
        uint64_t words[4];
#if defined(__SSE2__)
        // An 8 x 4 transposition of bytes: byte t of row r to byte r of word t.
        const __m128i top = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
        const __m128i bottom = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 4));
        const __m128i pairs0 = _mm_unpacklo_epi8(top, bottom);
        const __m128i pairs1 = _mm_unpackhi_epi8(top, bottom);
        const __m128i quads0 = _mm_unpacklo_epi8(pairs0, pairs1);
        const __m128i quads1 = _mm_unpackhi_epi8(pairs0, pairs1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&words[0]), _mm_unpacklo_epi8(quads0, quads1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&words[2]), _mm_unpackhi_epi8(quads0, quads1));
#else
        for (int tile = 0; tile < 4; ++tile) {
            words[tile] = 0;
            for (int r = 0; r < 8; ++r) {
                words[tile] |= static_cast<uint64_t>((block[r] >> (8 * tile)) & 0xFF) << (8 * r);
            }
        }
#endif
        const std::size_t tileRow = static_cast<std::size_t>((base >> 3) + t);
        uint64_t* line = &mask.words[(static_cast<std::size_t>(face) * tiles + tileRow) * tiles];
        for (int32_t tile = firstTile; tile <= lastTile; ++tile) {
            line[tile] |= words[tile - firstTile];
        }
    }
    return true;
}

void CoverOnFace(FaceMask& mask, int face, const FaceCap& cap, double radius, bool tiled)
{
    const double a = cap.across * cap.across - cap.kappa * cap.kappa;
    if (a >= 0.0) {
        return;
    }
    // A row of corners meets the cap only where its quadratic in u has
    // roots, where its discriminant, kappa^2 (p v^2 + 2 q v + r), is at least
    // 0 (see RowQuadratic). Where that opens downward (nearly always), its
    // roots bound v, widened by far more than their roundings (the rows only
    // narrow the work: rows outside the cap find empty runs, and rows left
    // out would only leave boxes unmarked).
    const double p = cap.along * cap.along + a;
    const double q = cap.height * cap.along;
    const double r = cap.height * cap.height + a;
    // The roots in boxes: halfBoxes (1 + (-b -+ sqrt(discriminant)) / a),
    // with scale = halfBoxes / a < 0.
    const double scale = mask.halfBoxes / a;
    const double spread = cap.kappa * cap.kappa * scale * scale;
    const RowQuadratic quadratic{mask.halfBoxes - cap.across * cap.height * scale, -cap.across * cap.along * scale,
                                 spread * p, spread * 2.0 * q, spread * r};
    double vLow = -1.0;
    double vHigh = 1.0;
    // The columns of corners that the cap can reach, where p < 0: the same
    // bounds in u (u and v swapped, the same p), with the same slack.
    int32_t columnFrom = 1;
    int32_t columnTo = 0;
    if (p < 0.0) {
        const double discriminant = q * q - p * r;
        if (discriminant < 0.0) {
            return;
        }
        const double qAcross = cap.height * cap.across;
        const double rAcross = cap.height * cap.height + (cap.along * cap.along - cap.kappa * cap.kappa);
        const double discriminantAcross = qAcross * qAcross - p * rAcross;
        // p < 0: the smaller root takes +root.
#if defined(__SSE2__)
        // Both pairs at once, each lane by the same operations.
        const __m128d roots = _mm_sqrt_pd(_mm_set_pd(std::max(discriminantAcross, 0.0), discriminant));
        const __m128d ps = _mm_set1_pd(p);
        const __m128d signs = _mm_set_pd(-1.0, 1.0);
        const __m128d along = _mm_div_pd(_mm_add_pd(_mm_set1_pd(-q), _mm_mul_pd(_mm_unpacklo_pd(roots, roots), signs)), ps);
        const __m128d across =
            _mm_div_pd(_mm_add_pd(_mm_set1_pd(-qAcross), _mm_mul_pd(_mm_unpackhi_pd(roots, roots), signs)), ps);
        vLow = _mm_cvtsd_f64(along);
        vHigh = _mm_cvtsd_f64(_mm_unpackhi_pd(along, along));
        double uLow = _mm_cvtsd_f64(across);
        double uHigh = _mm_cvtsd_f64(_mm_unpackhi_pd(across, across));
#else
        const double root = std::sqrt(discriminant);
        vLow = (-q + root) / p;
        vHigh = (-q - root) / p;
        const double rootAcross = std::sqrt(std::max(discriminantAcross, 0.0));
        double uLow = (-qAcross + rootAcross) / p;
        double uHigh = (-qAcross - rootAcross) / p;
#endif
        const double slack = 1e-9 * (1.0 + std::fabs(vLow) + std::fabs(vHigh));
        vLow -= slack;
        vHigh += slack;
        const double slackAcross = 1e-9 * (1.0 + std::fabs(uLow) + std::fabs(uHigh));
        uLow -= slackAcross;
        uHigh += slackAcross;
        const double edge = static_cast<double>(mask.boxesPerEdge);
        columnFrom = std::max(CeilOf(std::clamp((uLow + 1.0) * mask.halfBoxes, -1.0, edge + 1.0)), 0);
        columnTo = std::min(FloorOf(std::clamp((uHigh + 1.0) * mask.halfBoxes, -1.0, edge + 1.0)), mask.boxesPerEdge);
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
    if (!tiled || !CoverByTiles(mask, face, cap, quadratic, rowFrom, rowTo, columnFrom, columnTo)) {
        CoverRowByRow(mask, face, cap, quadratic, rowFrom, rowTo);
    }
}

void CoverAround(FaceMask& mask, const Point3& sample, bool tiled)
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
    // A cap reaches a face other than its sample's own only if the face's
    // height plus twice the radius is at least the largest coordinate: where
    // the second largest coordinate falls short of that (nearly always), the
    // loop below would pass over every other face, and only the own face is
    // tried, by the same test.
    const double ax = std::fabs(s[0]);
    const double ay = std::fabs(s[1]);
    const double az = std::fabs(s[2]);
    const int own = ax > ay && ax > az ? 0 : (ay > az && ay > ax ? 1 : 2);
    const double largest = std::max(ax, std::max(ay, az));
    const double second = own == 0 ? std::max(ay, az) : (own == 1 ? std::max(ax, az) : std::max(ax, ay));
    if (second + 2.0 * radius < largest) {
        const int first = own == 0 ? 1 : 0;
        const int other = own == 2 ? 1 : 2;
        const int negative = s[own] < 0.0 ? 1 : 0;
        const double height = largest;
        if (height - radius <= 0.0 || height + 2.0 * radius < std::max(std::fabs(s[first]), std::fabs(s[other]))) {
            return;
        }
        const FaceCap cap{height, s[first], s[other], kappa, kappa * kappa * (1.0 + CORNER_MARGIN)};
        CoverOnFace(mask, 2 * own + negative, cap, radius, tiled);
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
            CoverOnFace(mask, 2 * major + negative, cap, radius, tiled);
        }
    }
}

}  // namespace

bool ResetFaceMask(FaceMask& mask, float minDistance, int64_t count)
{
    const double distance = static_cast<double>(minDistance);
    mask.sureRadius = distance * (1.0 - RELATIVE_SLACK) - ABSOLUTE_SLACK;
    const double bits = std::max(FEWEST_BITS, BITS_PER_SAMPLE * static_cast<double>(count));
    // The most boxes along an edge that the run's count allows.
    const double most = std::clamp(std::floor(std::sqrt(bits / 6.0)), 1.0, 1048576.0);
    mask.boxesPerEdge = static_cast<int32_t>(std::clamp(std::ceil(BOXES_PER_DISTANCE / distance), 1.0, most));
    mask.tilesPerEdge = (mask.boxesPerEdge + 7) / 8;
    mask.halfBoxes = static_cast<double>(mask.boxesPerEdge) / 2.0;
    mask.boxWidth = 2.0 / static_cast<double>(mask.boxesPerEdge);
    mask.wordCount = 6 * static_cast<std::size_t>(mask.tilesPerEdge) * static_cast<std::size_t>(mask.tilesPerEdge);
    // The memory of the last phase serves again where it is large enough
    // (the mask only grows as the distance shrinks), and is made as large as
    // the run's count lets the mask grow (its pages are only taken as they
    // are cleared).
    const auto mostTiles = (static_cast<std::size_t>(most) + 7) / 8;
    if (!KeepIndexArray(mask.words, mask.capacity, mask.wordCount, 6 * mostTiles * mostTiles)) {
        return false;
    }
    std::memset(mask.words.get(), 0, mask.wordCount * sizeof(uint64_t));
    return true;
}

void CoverAroundOnFaces(FaceMask& mask, const Point3& sample)
{
    CoverAround(mask, sample, true);
}

void CoverAroundOnFacesRowByRow(FaceMask& mask, const Point3& sample)
{
    CoverAround(mask, sample, false);
}

}  // namespace quorvell
