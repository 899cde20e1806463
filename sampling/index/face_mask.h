#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/array_memory.h"
#include "quorvell/quorvell.h"

namespace quorvell {

// A coverage mask over the unit sphere: one bit for each small box of the six
// faces of the cube [-1, 1]^3, a direction p filed on the face of its largest
// |coordinate| (axis a, sign of p[a]) at (u, v) = (p[b], p[c]) / |p[a]|, the
// other two axes in order, each in [-1, 1]. A box's bit is set once every
// direction whose (u, v) lies in the box lies surely within the minimum
// distance (chord) of one accepted sample; a candidate in a covered box is
// rejected with one read, as the flat shapes' and the cube's masks do.
//
// Why a set bit is sure. Lines of a face are great circles on the sphere, so
// a box is the convex spherical quadrilateral of its four corner directions;
// a cap {q : q . s >= kappa} with kappa > 0 is convex too, so the box lies in
// the cap once its four corners do. CoverAroundOnFaces checks each corner it
// counts as inside with the cap's own inequality, in squares and with a margin
// of 1e-12 that outweighs its roundings. The cap of a sample s (a float
// vector of length 1 within 1e-7) is the set of unit q with |q - s| <= r,
// that is q . s >= (1 + |s|^2 - r^2) / 2, for r = d (1 - 1e-5) - 1e-6: the
// box of a candidate p, worked out in double from p's floats, holds p's
// direction within 1e-14, and p itself lies within 1.2e-7 of its direction, so
// |p - s| <= d (1 - 1e-5) - 8e-7, and the shape's test (the sum of squares in
// double of the floats' differences, rounded to float, against the
// threshold of d) then surely finds the conflict. (The same holds for the box
// of the candidate's draw before its division: the draw is exact in double.) The mask only ever says
// "conflicts": a candidate in an uncovered box goes to the grid.
//
// The boxes lie in tiles of 8 x 8, one 64-bit word each (bit 8 * (v % 8) +
// u % 8), tiles row by row face by face: a candidate reads one word, and a
// cap, some boxes across, sets a few neighbouring words.
struct FaceMask {
    int32_t boxesPerEdge = 0;  // boxes along each edge of a face
    int32_t tilesPerEdge = 0;  // tiles of 8 x 8 boxes along each edge of a face
    double halfBoxes = 0.0;    // boxesPerEdge / 2: boxes per unit of u or v
    double boxWidth = 0.0;     // 2 / boxesPerEdge, in u or v
    double sureRadius = 0.0;   // r above; at most 0: the mask never covers
    std::size_t wordCount = 0;  // the words of the tiles in use
    std::size_t capacity = 0;   // the words allocated, kept from phase to phase
    MemoryArray<uint64_t> words;
};

// The number of box (u, v) of a face: its bit in the whole mask, the word
// of its tile times 64 plus its bit in the tile.
inline uint64_t FaceBoxNumber(const FaceMask& mask, int face, int32_t u, int32_t v)
{
    const auto tiles = static_cast<uint64_t>(mask.tilesPerEdge);
    const uint64_t tile = (static_cast<uint64_t>(face) * tiles + static_cast<uint64_t>(v >> 3)) * tiles +
                          static_cast<uint64_t>(u >> 3);
    return (tile << 6) + static_cast<uint64_t>(((v & 7) << 3) + (u & 7));
}

// The number of a direction's box (FaceBoxNumber). The direction is any
// nonzero vector along it (a float unit vector, or a draw before its
// division: exact in double). No branch on the face (it is a coin toss among
// three): the coordinates are picked by index.
inline uint64_t FaceBoxOf(const FaceMask& mask, const double (&coordinate)[3])
{
    const double ax = std::fabs(coordinate[0]);
    const double ay = std::fabs(coordinate[1]);
    const double az = std::fabs(coordinate[2]);
    // Comparisons as numbers, combined without && or ?: (which compilers
    // turn into branches here).
    const int xMajor = static_cast<int>(ax >= ay) & static_cast<int>(ax >= az);
    const int yMajor = (1 - xMajor) & static_cast<int>(ay >= az);
    const int major = 2 - 2 * xMajor - yMajor;
    const int first = xMajor;
    const int second = 2 - static_cast<int>(major == 2);
    const int face = 2 * major + static_cast<int>(coordinate[major] < 0.0);
    const double reciprocal = 1.0 / std::fabs(coordinate[major]);
    // (u + 1) * halfBoxes lies in [0, boxesPerEdge] within roundings; a
    // value a rounding below 0 truncates to box 0 all the same.
    const int32_t last = mask.boxesPerEdge - 1;
    const int32_t u = std::min(static_cast<int32_t>((coordinate[first] * reciprocal + 1.0) * mask.halfBoxes), last);
    const int32_t v = std::min(static_cast<int32_t>((coordinate[second] * reciprocal + 1.0) * mask.halfBoxes), last);
    return FaceBoxNumber(mask, face, u, v);
}

#if defined(__SSE2__)
// Whether FaceBoxesOfDraws serves the mask: it numbers a face's rows of
// tiles in 16-bit lanes and the words in 32-bit ones. (Every mask that the
// sphere's count limit allows has fewer than 6700 tiles along an edge.)
inline bool FourAtATime(const FaceMask& mask)
{
    return 6 * mask.tilesPerEdge < 65536;
}

// FaceBoxOf of four draws before their division, x, y and z one lane each
// (odd numbers: exact in double and never 0), where FourAtATime: the same
// comparisons (of whole numbers, as of their exact doubles), the same
// operations in the same order, two lanes at a time in double, and the same
// numbering (FaceBoxNumber, its tile's number in a 32-bit lane): the same
// boxes.
inline void FaceBoxesOfDraws(const FaceMask& mask, __m128i x, __m128i y, __m128i z, uint64_t (&boxes)[4])
{
    const __m128i all = _mm_set1_epi32(-1);
    const auto absolute = [](__m128i value) {
        const __m128i sign = _mm_srai_epi32(value, 31);
        return _mm_sub_epi32(_mm_xor_si128(value, sign), sign);
    };
    const auto pick = [](__m128i which, __m128i then, __m128i otherwise) {
        return _mm_or_si128(_mm_and_si128(which, then), _mm_andnot_si128(which, otherwise));
    };
    const __m128i ax = absolute(x);
    const __m128i ay = absolute(y);
    const __m128i az = absolute(z);
    // ax >= ay is !(ay > ax); the masks are -1 where they hold.
    const __m128i xMajor = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi32(ay, ax), _mm_cmpgt_epi32(az, ax)), all);
    const __m128i yMajor = _mm_andnot_si128(_mm_or_si128(xMajor, _mm_cmpgt_epi32(az, ay)), all);
    const __m128i zMajor = _mm_andnot_si128(_mm_or_si128(xMajor, yMajor), all);
    const __m128i major = pick(xMajor, x, pick(yMajor, y, z));
    const __m128i height = pick(xMajor, ax, pick(yMajor, ay, az));
    const __m128i first = pick(xMajor, y, x);
    const __m128i second = pick(zMajor, y, z);
    // The major axis, 2 - 2 [x major] - [y major], and its face.
    const __m128i axis = _mm_add_epi32(_mm_set1_epi32(2), _mm_add_epi32(_mm_add_epi32(xMajor, xMajor), yMajor));
    const __m128i face = _mm_sub_epi32(_mm_add_epi32(axis, axis), _mm_srai_epi32(major, 31));
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d half = _mm_set1_pd(mask.halfBoxes);
    const auto along = [&](__m128i coordinate, __m128d reciprocal) {
        return _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(coordinate), reciprocal), one), half));
    };
    const __m128d lowReciprocal = _mm_div_pd(one, _mm_cvtepi32_pd(height));
    const __m128d highReciprocal = _mm_div_pd(one, _mm_cvtepi32_pd(_mm_srli_si128(height, 8)));
    const __m128i last = _mm_set1_epi32(mask.boxesPerEdge - 1);
    const auto clamp = [&](__m128i value) { return pick(_mm_cmpgt_epi32(value, last), last, value); };
    const __m128i u = clamp(_mm_unpacklo_epi64(along(first, lowReciprocal), along(_mm_srli_si128(first, 8), highReciprocal)));
    const __m128i v =
        clamp(_mm_unpacklo_epi64(along(second, lowReciprocal), along(_mm_srli_si128(second, 8), highReciprocal)));
    // face * tiles < 2^16 (FourAtATime), so its 16-bit product is whole;
    // the tile's number needs the low 32 bits of a 32-bit product.
    const __m128i tiles = _mm_set1_epi32(mask.tilesPerEdge);
    const __m128i row = _mm_add_epi32(_mm_mullo_epi16(face, tiles), _mm_srli_epi32(v, 3));
    const __m128i even = _mm_mul_epu32(row, tiles);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(row, 32), tiles);
    const __m128i rowTimesTiles = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                                     _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    const __m128i tile = _mm_add_epi32(rowTimesTiles, _mm_srli_epi32(u, 3));
    const __m128i seven = _mm_set1_epi32(7);
    const __m128i bit = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(v, seven), 3), _mm_and_si128(u, seven));
    alignas(16) uint32_t tileOf[4];
    alignas(16) uint32_t bitOf[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(tileOf), tile);
    _mm_store_si128(reinterpret_cast<__m128i*>(bitOf), bit);
    for (int lane = 0; lane < 4; ++lane) {
        boxes[lane] = (uint64_t{tileOf[lane]} << 6) | bitOf[lane];
    }
}
#endif

inline uint64_t FaceBoxOf(const FaceMask& mask, const Point3& point)
{
    const double coordinate[3] = {static_cast<double>(point.x), static_cast<double>(point.y),
                                  static_cast<double>(point.z)};
    return FaceBoxOf(mask, coordinate);
}

inline bool IsFaceBoxCovered(const FaceMask& mask, uint64_t box)
{
    return ((mask.words[box >> 6] >> (box & 63)) & 1u) != 0;
}

inline const uint64_t* FaceMaskWord(const FaceMask& mask, uint64_t box)
{
    return &mask.words[box >> 6];
}

// Sizes the mask for a minimum distance, for a run of at most `count`
// samples, and clears it; false when its memory cannot be allocated.
bool ResetFaceMask(FaceMask& mask, float minDistance, int64_t count);

// Sets the bits of the boxes that lie wholly within the sure radius of a
// sample (on its own face and on any other that its cap reaches).
void CoverAroundOnFaces(FaceMask& mask, const Point3& sample);

// The same bits as CoverAroundOnFaces, each row of boxes found and written on
// its own: the simple way, which CoverAroundOnFaces takes for caps too large
// for its window of tiles, and against which the tests hold it.
void CoverAroundOnFacesRowByRow(FaceMask& mask, const Point3& sample);

}  // namespace quorvell
