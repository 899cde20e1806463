// The seeds of Maximal lists of the shapes other than the cube are found back
// from lists that the library makes, as floats and as six-digit text.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "kit/generated_set.h"
#include "kit/maximal_shape_seed.h"

namespace quorvell::testing {
namespace {

struct ShapeAt {
    const char* name;
    Shape shape;
    int dimension;
};

const ShapeAt MAXIMAL_SHAPES[] = {
    {"box 2x1", {ShapeKind::Box, {2.0f, 1.0f, 1.0f}}, 2},
    {"box 4x1x1.5", {ShapeKind::Box, {4.0f, 1.0f, 1.5f}}, 3},
    {"disc", {ShapeKind::Disc, {1, 1, 1}}, 2},
    {"ball", {ShapeKind::Ball, {1, 1, 1}}, 3},
    {"sphere", {ShapeKind::Sphere, {1, 1, 1}}, 3},
    {"hemisphere", {ShapeKind::Hemisphere, {1, 1, 1}}, 3},
    {"cosine-hemisphere", {ShapeKind::CosineHemisphere, {1, 1, 1}}, 3},
    {"periodic 1-D", {ShapeKind::Periodic, {1, 1, 1}}, 1},
    {"periodic 2-D", {ShapeKind::Periodic, {1, 1, 1}}, 2},
    {"periodic 3-D", {ShapeKind::Periodic, {1, 1, 1}}, 3},
};

// The library's Maximal list of the shape; with `sixDigits`, each value as
// six significant digits of text read back.
kit::PointList MaximalList(const ShapeAt& at, uint32_t seed, std::size_t count, bool sixDigits)
{
    GenerateOptions options;
    options.shape = at.shape;
    options.progression = Progression::Maximal;
    const kit::GeneratedSet set = kit::GenerateSet(seed, at.dimension, count, options);
    EXPECT_EQ(set.status, Status::Ok);
    kit::PointList list;
    list.dimension = at.dimension;
    for (const float value : kit::Coordinates(set)) {
        if (sixDigits) {
            char text[32];
            std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value));
            list.coordinates.push_back(std::stod(text));
        } else {
            list.coordinates.push_back(value);
        }
    }
    return list;
}

// Each shape's lists of a few fixed seeds (bit 31 set: the seed below it)
// and of random ones give exactly their seed back.
TEST(KitMaximalShapeSeed, FindsTheSeedOfEachShapesList)
{
    std::mt19937 random(15);
    for (const ShapeAt& at : MAXIMAL_SHAPES) {
        std::vector<uint32_t> seeds = {1, 77, 2000000011, 2147483647, 3000000000u};
        for (int i = 0; i < 2; ++i) {
            seeds.push_back(static_cast<uint32_t>(random()));
        }
        for (const uint32_t seed : seeds) {
            for (const bool sixDigits : {false, true}) {
                const kit::MaximalShapeSeedSearch search =
                    kit::FindMaximalShapeSeeds(MaximalList(at, seed, 300, sixDigits), at.shape);
                EXPECT_FALSE(search.outOfMemory);
                EXPECT_EQ(search.seeds, std::vector<uint32_t>{seed & 0x7FFFFFFFu})
                    << at.name << " seed " << seed << (sixDigits ? " six digits" : "");
            }
        }
    }
}

// A run that first throws outside the shape: the seed one throw earlier makes
// another run (the first round counts its throws) that shares its first 57
// points; both are found for a short list, one for a longer list.
TEST(KitMaximalShapeSeed, RunsThatShareABeginningAreAllFound)
{
    const ShapeAt& ball = MAXIMAL_SHAPES[3];
    ASSERT_STREQ(ball.name, "ball");
    const std::vector<uint32_t> both = {5, 1752627741};
    EXPECT_EQ(kit::FindMaximalShapeSeeds(MaximalList(ball, 5, 40, true), ball.shape).seeds, both);
    EXPECT_EQ(kit::FindMaximalShapeSeeds(MaximalList(ball, 1752627741, 50, true), ball.shape).seeds, both);
    EXPECT_EQ(kit::FindMaximalShapeSeeds(MaximalList(ball, 5, 300, true), ball.shape).seeds,
              std::vector<uint32_t>{5});
    EXPECT_EQ(kit::FindMaximalShapeSeeds(MaximalList(ball, 1752627741, 300, true), ball.shape).seeds,
              std::vector<uint32_t>{1752627741});
}

// Lists that no Maximal run makes: a classic list of the shape, a first
// point off the lattice, a last point moved, a point outside the shape.
TEST(KitMaximalShapeSeed, ListsThatNoMaximalRunMakes)
{
    for (const ShapeAt& at : MAXIMAL_SHAPES) {
        GenerateOptions classic;
        classic.shape = at.shape;
        const kit::GeneratedSet set = kit::GenerateSet(9, at.dimension, 50, classic);
        kit::PointList list{at.dimension, {}, kit::TableRange::Unit};
        for (const float value : kit::Coordinates(set)) {
            list.coordinates.push_back(value);
        }
        EXPECT_EQ(kit::FindMaximalShapeSeeds(list, at.shape).seeds, std::vector<uint32_t>{}) << at.name;

        kit::PointList moved = MaximalList(at, 9, 50, false);
        moved.coordinates.back() = moved.coordinates[moved.coordinates.size() - 1 - static_cast<std::size_t>(at.dimension)];
        EXPECT_EQ(kit::FindMaximalShapeSeeds(moved, at.shape).seeds, std::vector<uint32_t>{}) << at.name;

        kit::PointList offLattice = MaximalList(at, 9, 50, false);
        // A quarter of a lattice step or more, beyond what six digits move.
        offLattice.coordinates[0] += 1.5e-5 * (at.shape.kind == ShapeKind::Box ? at.shape.extent[0] : 1.0);
        EXPECT_EQ(kit::FindMaximalShapeSeeds(offLattice, at.shape).seeds, std::vector<uint32_t>{}) << at.name;

        kit::PointList outside = MaximalList(at, 9, 50, false);
        outside.coordinates[0] = 7.0;
        EXPECT_EQ(kit::FindMaximalShapeSeeds(outside, at.shape).seeds, std::vector<uint32_t>{}) << at.name;
    }
}

}  // namespace
}  // namespace quorvell::testing
