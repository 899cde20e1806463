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
