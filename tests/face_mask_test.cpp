// The sphere's coverage mask: a box it marks as covered must hold only
// directions that conflict with a sample, by the shape's own test.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "sampling/index/face_mask.h"
#include "sampling/shape.h"

namespace quorvell {
namespace {

// The float unit vector of the direction (1, u, v) on a face, as a draw would
// round it: each coordinate divided by the length in double, then to float.
Point3 FacePoint(int face, double u, double v)
{
    const int major = face / 2;
    const double sign = face % 2 == 0 ? 1.0 : -1.0;
    const double length = std::sqrt(1.0 + u * u + v * v);
    double coordinate[3] = {};
    coordinate[major] = sign / length;
    coordinate[major == 0 ? 1 : 0] = u / length;
    coordinate[major == 2 ? 1 : 2] = v / length;
    return Point3{static_cast<float>(coordinate[0]), static_cast<float>(coordinate[1]),
                  static_cast<float>(coordinate[2])};
}

struct Covered {
    int face;
    int32_t u;
    int32_t v;
};

// Every covered box, found word by word (a tile of 8 x 8 boxes each).
std::vector<Covered> CoveredBoxes(const FaceMask& mask)
{
    std::vector<Covered> boxes;
    const int32_t tiles = mask.tilesPerEdge;
    for (std::size_t word = 0; word < mask.wordCount; ++word) {
        const auto tile = static_cast<int32_t>(word % static_cast<std::size_t>(tiles));
        const auto row = static_cast<int32_t>(word / static_cast<std::size_t>(tiles));
        for (uint64_t bits = mask.words[word]; bits != 0; bits &= bits - 1) {
            const int bit = std::countr_zero(bits);
            const Covered box{row / tiles, tile * 8 + bit % 8, row % tiles * 8 + bit / 8};
            EXPECT_EQ(FaceBoxNumber(mask, box.face, box.u, box.v), word * 64 + static_cast<std::size_t>(bit));
            EXPECT_LT(box.u, mask.boxesPerEdge);
            EXPECT_LT(box.v, mask.boxesPerEdge);
            boxes.push_back(box);
        }
    }
    return boxes;
}

// One sample at a time, at minimum distances from the start down to those of
// runs of 10^7 points (the mask sized for 10^8): every direction at a covered box's
// corners, edges' middles and inside (and a hair beyond its corners, which
// the candidates' roundings can reach) is filed in that box or a neighbour,
// and must conflict with the sample. The samples lie on every face, near the
// faces' edges and corners, where boxes are seen most obliquely.
TEST(FaceMaskTest, CoveredBoxesHoldOnlyConflictingDirections)
{
    const SphereRules<false> rules;
    RandomSource random;
    random.Seed(99);
    std::vector<Point3> samples;
    for (int i = 0; i < 40; ++i) {
        samples.push_back(rules.Draw(random));
    }
    for (const Point3 corner : {Point3{0.57735f, 0.57735f, 0.57735f}, Point3{-0.70710677f, 0.70710677f, 0.0f},
                                Point3{0.0f, 0.0f, -1.0f}, Point3{1.0f, 0.0f, 0.0f}}) {
        samples.push_back(corner);
    }
    int64_t checked = 0;
    for (const float distance : {1.0f, 0.3f, 0.05f, 0.004f, 0.0007f}) {
        const float bound = rules.Bound(distance);
        for (const Point3& sample : samples) {
            FaceMask mask;
            ASSERT_TRUE(ResetFaceMask(mask, distance, 100000000));
            CoverAroundOnFaces(mask, sample);
            const std::vector<Covered> boxes = CoveredBoxes(mask);
            if (distance < 0.5f) {
                // The sample's own box is covered (its cap holds several
                // boxes). Caps wider than the faces cover nothing: a cap must
                // lie on the face's side of the centre.
                ASSERT_TRUE(IsFaceBoxCovered(mask, FaceBoxOf(mask, sample))) << distance << " " << sample.x << " " << sample.y << " " << sample.z;
            }
            for (const Covered& box : boxes) {
                for (const double s : {-1e-9, 0.0, 0.5, 1.0, 1.0 + 1e-9}) {
                    for (const double t : {-1e-9, 0.0, 0.37, 1.0, 1.0 + 1e-9}) {
                        const double u = (box.u + s) * mask.boxWidth - 1.0;
                        const double v = (box.v + t) * mask.boxWidth - 1.0;
                        const Point3 point = FacePoint(box.face, std::clamp(u, -1.0, 1.0), std::clamp(v, -1.0, 1.0));
                        if (IsFaceBoxCovered(mask, FaceBoxOf(mask, point))) {
                            ASSERT_LE(rules.Measure(point, sample), bound)
                                << "distance " << distance << " face " << box.face << " box " << box.u << ", " << box.v;
                            ++checked;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 100000);
}

// The other way round: every box whose four corners lie within the sure
// radius of a sample, with room for the roundings, is marked, on every face
// the cap reaches (at distances where no cap reaches past a face's plane
// through the centre: such caps are left alone on that face). A mask that
// marks too little is never wrong, only slow; this holds the rows and runs
// that CoverAroundOnFaces picks to the whole cap, found here by checking
// every corner of every face.
TEST(FaceMaskTest, MarksEveryBoxWellInsideTheCap)
{
    const SphereRules<false> rules;
    RandomSource random;
    random.Seed(4242);
    std::vector<Point3> samples;
    for (int i = 0; i < 30; ++i) {
        samples.push_back(rules.Draw(random));
    }
    // Near the faces' corners and edges, and at their middles.
    for (const Point3 special :
         {Point3{0.57735f, 0.57735f, 0.57735f}, Point3{-0.57735f, 0.57735f, -0.57735f},
          Point3{-0.70710677f, 0.70710677f, 0.0f}, Point3{0.0f, 0.70710677f, 0.70710677f}, Point3{0.0f, 0.0f, -1.0f},
          Point3{1.0f, 0.0f, 0.0f}, Point3{0.6f, 0.8f, 0.0f}, Point3{0.5744f, 0.5832f, 0.5744f}}) {
        samples.push_back(special);
    }
    int64_t marked = 0;
    for (const float distance : {0.11f, 0.05f, 0.021f}) {
        for (const Point3& sample : samples) {
            FaceMask mask;
            ASSERT_TRUE(ResetFaceMask(mask, distance, 100000000));
            CoverAroundOnFaces(mask, sample);
            const double s[3] = {sample.x, sample.y, sample.z};
            const int32_t n = mask.boxesPerEdge;
            std::vector<char> inside(static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(n + 1));
            for (int face = 0; face < 6; ++face) {
                const int major = face / 2;
                const double sign = face % 2 == 0 ? 1.0 : -1.0;
                for (int32_t v = 0; v <= n; ++v) {
                    for (int32_t u = 0; u <= n; ++u) {
                        const double cu = u * mask.boxWidth - 1.0;
                        const double cv = v * mask.boxWidth - 1.0;
                        const double length = std::sqrt(1.0 + cu * cu + cv * cv);
                        double c[3] = {};
                        c[major] = sign / length;
                        c[major == 0 ? 1 : 0] = cu / length;
                        c[major == 2 ? 1 : 2] = cv / length;
                        const double chord = std::sqrt(Squared(c[0] - s[0]) + Squared(c[1] - s[1]) + Squared(c[2] - s[2]));
                        inside[static_cast<std::size_t>(v) * static_cast<std::size_t>(n + 1) + static_cast<std::size_t>(u)] =
                            chord <= mask.sureRadius - 1e-9 ? 1 : 0;
                    }
                }
                const auto in = [&](int32_t u, int32_t v) {
                    return inside[static_cast<std::size_t>(v) * static_cast<std::size_t>(n + 1) + static_cast<std::size_t>(u)] != 0;
                };
                for (int32_t v = 0; v < n; ++v) {
                    for (int32_t u = 0; u < n; ++u) {
                        if (in(u, v) && in(u + 1, v) && in(u, v + 1) && in(u + 1, v + 1)) {
                            const uint64_t box = FaceBoxNumber(mask, face, u, v);
                            ASSERT_TRUE(IsFaceBoxCovered(mask, box))
                                << "distance " << distance << " sample " << sample.x << ", " << sample.y << ", "
                                << sample.z << " face " << face << " box " << u << ", " << v;
                            ++marked;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(marked, 3000);
}

// Random candidates against many samples of one minimum distance: the mask
// says "covered" only where the shape's test finds a conflict, and it settles
// most of the candidates that conflict once the samples are dense.
TEST(FaceMaskTest, SettlesOnlyConflictingCandidates)
{
    const SphereRules<false> rules;
    for (const float distance : {0.2f, 0.03f}) {
        const float bound = rules.Bound(distance);
        RandomSource random;
        random.Seed(7);
        std::vector<Point3> samples;
        FaceMask mask;
        ASSERT_TRUE(ResetFaceMask(mask, distance, 100000));
        // Dart throwing by plain scan until 2000 candidates in a row conflict.
        for (int misses = 0; misses < 2000;) {
            const Point3 candidate = rules.Draw(random);
            bool conflicts = false;
            for (const Point3& sample : samples) {
                conflicts = conflicts || rules.Measure(candidate, sample) <= bound;
            }
            if (conflicts) {
                ++misses;
                continue;
            }
            misses = 0;
            samples.push_back(candidate);
            CoverAroundOnFaces(mask, candidate);
        }
        int64_t conflicting = 0;
        int64_t settled = 0;
        for (int i = 0; i < 100000; ++i) {
            // The sampler files a candidate by its draw before the division,
            // the tests here by its point: either box must do.
            const SphereRules<false>::OddVector draw = rules.DrawOdd(random);
            const Point3 candidate = SphereRules<false>::Direction(draw);
            bool conflicts = false;
            for (const Point3& sample : samples) {
                conflicts = conflicts || rules.Measure(candidate, sample) <= bound;
            }
            const double odd[3] = {static_cast<double>(draw.odd[0]), static_cast<double>(draw.odd[1]),
                                   static_cast<double>(draw.odd[2])};
            const bool covered = IsFaceBoxCovered(mask, FaceBoxOf(mask, candidate));
            ASSERT_TRUE(conflicts || !covered) << distance << " candidate " << i;
            ASSERT_TRUE(conflicts || !IsFaceBoxCovered(mask, FaceBoxOf(mask, odd))) << distance << " draw " << i;
            conflicting += conflicts ? 1 : 0;
            settled += covered ? 1 : 0;
        }
        EXPECT_GT(static_cast<double>(settled), 0.5 * static_cast<double>(conflicting)) << distance;
    }
}

// CoverAroundOnFaces (a tile row at a time, where the cap fits its window)
// against CoverAroundOnFacesRowByRow (a row at a time): the very same words,
// sample by sample into one mask, on random samples of the sphere and the
// hemisphere and on those near the faces' edges and corners (caps split over
// faces, stretched towards the corners, ties of the largest coordinate), at
// distances from caps wider than a face to those of runs of 10^7 points,
// masks sized for runs from 10^3 (boxes several per distance then) to 10^8,
// and caps widened on a fine mask to some 15 to 60 boxes across, about the
// width of the tiled window (32 boxes) and its most rows (64), where the
// marks go one way or the other.
TEST(FaceMaskTest, TiledMarksAreTheRowByRowMarks)
{
    struct Case {
        float distance;
        int64_t count;
        double radius = 0.0;  // the sure radius, in place of the distance's
    };
    const Case cases[] = {
        {0.004f, 100000000, 0.01}, {0.004f, 100000000, 0.016}, {0.004f, 100000000, 0.021},
        {0.004f, 100000000, 0.025}, {0.004f, 100000000, 0.03}, {0.004f, 100000000, 0.04},
        {1.0f, 1000},      {0.5f, 1000},       {0.3f, 100000000},  {0.11f, 1000},      {0.05f, 100000000},
        {0.021f, 100000},  {0.01f, 1000000},   {0.004f, 1000000},  {0.0031f, 1000000}, {0.0023f, 1000000},
        {0.0007f, 100000000}, {0.00031f, 10000000},
    };
    const SphereRules<false> sphere;
    const SphereRules<true> hemisphere;
    RandomSource random;
    random.Seed(5150);
    std::vector<Point3> samples;
    for (int i = 0; i < 3000; ++i) {
        samples.push_back(i % 2 == 0 ? sphere.Draw(random) : hemisphere.Draw(random));
    }
    for (const Point3 special :
         {Point3{0.57735f, 0.57735f, 0.57735f}, Point3{-0.57735f, 0.57735f, -0.57735f},
          Point3{-0.70710677f, 0.70710677f, 0.0f}, Point3{0.0f, 0.70710677f, 0.70710677f}, Point3{0.0f, 0.0f, -1.0f},
          Point3{1.0f, 0.0f, 0.0f}, Point3{0.6f, 0.8f, 0.0f}, Point3{0.5744f, 0.5832f, 0.5744f},
          Point3{0.70710677f, 0.0f, -0.70710677f}, Point3{0.0f, -0.6f, 0.8f}}) {
        samples.push_back(special);
    }
    int64_t words = 0;
    for (const Case& c : cases) {
        FaceMask tiled;
        FaceMask rowByRow;
        ASSERT_TRUE(ResetFaceMask(tiled, c.distance, c.count));
        ASSERT_TRUE(ResetFaceMask(rowByRow, c.distance, c.count));
        if (c.radius > 0.0) {
            tiled.sureRadius = c.radius;
            rowByRow.sureRadius = c.radius;
        }
        // Few samples at the large distances, so that the mask is not full.
        const std::size_t used = c.distance > 0.2f ? 12 : (c.distance > 0.02f || c.radius > 0.0 ? 300 : samples.size());
        for (std::size_t i = 0; i < used; ++i) {
            const Point3& sample = samples[i < used - 10 ? i : samples.size() - (used - i)];
            CoverAroundOnFaces(tiled, sample);
            CoverAroundOnFacesRowByRow(rowByRow, sample);
        }
        for (std::size_t w = 0; w < tiled.wordCount; ++w) {
            ASSERT_EQ(tiled.words[w], rowByRow.words[w]) << "distance " << c.distance << " count " << c.count << " word " << w;
            words += rowByRow.words[w] != 0 ? 1 : 0;
        }
    }
    EXPECT_GT(words, 40000);
}

// The same, on caps whose edge passes a hair inside a corner of the mask (the
// sure radius set to the corner's chord less one part in 10^13): the roots
// then take in the corner and the check with its margin turns it away, so
// that the runs' ends are narrowed (by one step or two, or emptied) as
// EndsInside does, on both ends of rows, on rows of either parity.
TEST(FaceMaskTest, TiledMarksAreTheRowByRowMarksWhereAnEdgeGrazesACorner)
{
    const SphereRules<false> sphere;
    RandomSource random;
    random.Seed(8080);
    int64_t words = 0;
    for (const float distance : {0.05f, 0.004f}) {
        for (int i = 0; i < 400; ++i) {
            FaceMask tiled;
            FaceMask rowByRow;
            ASSERT_TRUE(ResetFaceMask(tiled, distance, 1000000));
            ASSERT_TRUE(ResetFaceMask(rowByRow, distance, 1000000));
            const Point3 sample = sphere.Draw(random);
            const uint64_t box = FaceBoxOf(tiled, sample);
            const int face = static_cast<int>((box >> 6) / static_cast<uint64_t>(tiled.tilesPerEdge) /
                                              static_cast<uint64_t>(tiled.tilesPerEdge));
            const auto tileRow = static_cast<int32_t>((box >> 6) / static_cast<uint64_t>(tiled.tilesPerEdge) %
                                                      static_cast<uint64_t>(tiled.tilesPerEdge));
            const auto tile = static_cast<int32_t>((box >> 6) % static_cast<uint64_t>(tiled.tilesPerEdge));
            const int32_t u = tile * 8 + static_cast<int32_t>(box & 7);
            const int32_t v = tileRow * 8 + static_cast<int32_t>((box >> 3) & 7);
            // A corner two or three boxes away along u or v or both.
            const int32_t du = static_cast<int32_t>(random.Next() % 7) - 3;
            const int32_t dv = (du > -2 && du < 2 ? 2 + static_cast<int32_t>(random.Next() % 2) : 0) *
                               (random.Next() % 2 == 0 ? 1 : -1);
            const int32_t cu = std::clamp(u + du + (du > 0 ? 1 : 0), 0, tiled.boxesPerEdge);
            const int32_t cv = std::clamp(v + dv + (dv > 0 ? 1 : 0), 0, tiled.boxesPerEdge);
            const double pu = cu * tiled.boxWidth - 1.0;
            const double pv = cv * tiled.boxWidth - 1.0;
            const double length = std::sqrt(1.0 + pu * pu + pv * pv);
            const int major = face / 2;
            double c[3] = {};
            c[major] = (face % 2 == 0 ? 1.0 : -1.0) / length;
            c[major == 0 ? 1 : 0] = pu / length;
            c[major == 2 ? 1 : 2] = pv / length;
            const double chord = std::sqrt(Squared(c[0] - sample.x) + Squared(c[1] - sample.y) + Squared(c[2] - sample.z));
            tiled.sureRadius = chord * (1.0 - 1e-13);
            rowByRow.sureRadius = tiled.sureRadius;
            CoverAroundOnFaces(tiled, sample);
            CoverAroundOnFacesRowByRow(rowByRow, sample);
            for (std::size_t w = 0; w < tiled.wordCount; ++w) {
                ASSERT_EQ(tiled.words[w], rowByRow.words[w]) << "distance " << distance << " sample " << i << " word " << w;
                words += rowByRow.words[w] != 0 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(words, 1000);
}

#if defined(__SSE2__)
// FaceBoxesOfDraws, four draws at a time, against FaceBoxOf one at a time:
// on random draws of the sphere's and the hemisphere's, and on draws whose
// coordinates tie in size two or three at a time with every sign (the face
// is then chosen by axis order), lie on a face's edge or corner, or are the
// smallest and largest odd numbers, at mask sizes from the coarsest to the
// largest that the sphere's count limit makes (where the tiles' numbers are
// the largest).
TEST(FaceMaskTest, BoxesFourAtATimeAreFaceBoxOfEach)
{
    std::vector<std::array<int32_t, 3>> draws;
    RandomSource random;
    random.Seed(78);
    const SphereRules<false> sphere;
    const SphereRules<true> hemisphere;
    for (int i = 0; i < 8000; ++i) {
        if (i % 2 == 0) {
            const SphereRules<false>::OddVector draw = sphere.DrawOdd(random);
            draws.push_back({draw.odd[0], draw.odd[1], draw.odd[2]});
        } else {
            const SphereRules<true>::OddVector draw = hemisphere.DrawOdd(random);
            draws.push_back({draw.odd[0], draw.odd[1], draw.odd[2]});
        }
    }
    for (const int32_t a : {1, 4731, 32767}) {
        for (const int32_t b : {-a, a}) {
            for (const int32_t c : {-a, -1, 3, a}) {
                draws.push_back({a, b, c});
                draws.push_back({b, c, a});
                draws.push_back({c, -a, b});
                draws.push_back({-a, b, c});
                draws.push_back({c, b, -a});
            }
        }
    }
    const GenerateOptions sphereShape{.shape = {ShapeKind::Sphere}};
    const int64_t largest = MaxCount(3, sphereShape);
    for (const auto& [distance, count] : std::vector<std::pair<float, int64_t>>{
             {1.0f, 1000}, {0.3f, 1000}, {0.01f, 1000000}, {0.0007f, 100000000}, {1e-5f, largest}}) {
        FaceMask mask;
        ASSERT_TRUE(ResetFaceMask(mask, distance, count));
        ASSERT_TRUE(FourAtATime(mask)) << distance << " " << count;
        for (std::size_t i = 0; i + 4 <= draws.size(); i += 4) {
            const auto lane = [&](int axis) {
                return _mm_set_epi32(draws[i + 3][axis], draws[i + 2][axis], draws[i + 1][axis], draws[i][axis]);
            };
            uint64_t boxes[4];
            FaceBoxesOfDraws(mask, lane(0), lane(1), lane(2), boxes);
            for (std::size_t k = 0; k < 4; ++k) {
                const double coordinate[3] = {static_cast<double>(draws[i + k][0]), static_cast<double>(draws[i + k][1]),
                                              static_cast<double>(draws[i + k][2])};
                ASSERT_EQ(boxes[k], FaceBoxOf(mask, coordinate)) << distance << " draw " << i + k;
            }
        }
    }
}
#endif

}  // namespace
}  // namespace quorvell
