// The blast reaction and the distance to a transformed box.
#include "DamageFixture.h"

#include "game/objects/base/BoxDistance.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace damagetest;
using Brak::CMatrix;

namespace {

TEST(BoxDistanceTest, DistanceToTheHullOfTheMinCornerAndItsNeighbours)
{
    const Brak::CBoundingBox<float> unit(V3(0, 0, 0), V3(1, 1, 1));
    // A half turn about y, then scale 2, then moved by (10, 0, 0): the
    // corners go to (10, 0, 0), (8, 0, 0), (10, 2, 0), (10, 0, -2).
    const CMatrix turned = CMatrix::createRotationY(3.14159265f) * CMatrix::createScaling(V3(2, 2, 2)) *
                           CMatrix::createTranslation(V3(10, 0, 0));
    const struct {
        const char* name;
        V3 point;
        CMatrix m;
        float distance;
    } cases[] = {
        {"inside", {0.1f, 0.1f, 0.1f}, CMatrix::identity(), 0.0f},
        {"the min corner itself", {0, 0, 0}, CMatrix::identity(), 0.0f},
        {"off the x = 0 face", {-3, 0.2f, 0.2f}, CMatrix::identity(), 3.0f},
        {"off the edge along z", {-1, -1, 0.5f}, CMatrix::identity(), std::sqrt(2.0f)},
        {"off the min corner", {-1, -2, -2}, CMatrix::identity(), 3.0f},
        {"the far corner", {1, 1, 1}, CMatrix::identity(), 2.0f / std::sqrt(3.0f)},
        {"beyond a neighbour", {3, 0, 0}, CMatrix::identity(), 2.0f},
        {"inside, turned and scaled", {9.5f, 0.3f, -0.3f}, turned, 0.0f},
        {"off the turned x face", {12, 0.5f, -0.5f}, turned, 2.0f},
        {"above the turned top", {10, 5, 0}, turned, 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(distanceToTransformedBox(c.point, unit, c.m), c.distance, 1e-5f);
    }
}

class BlastTest : public DamageFixture {};

TEST_F(BlastTest, DamageFallsWithTheSquareOfTheNearerDistance)
{
    CPartsObject boxed = makePartsObject();
    boxed.object->life = boxed.object->maxLife = 100.0f;
    boxed.object->subObjects.clear();
    CRefPtr<CTarget> bare(new CTarget());
    bare->life = bare->maxLife = 100.0f;
    const float falloff = -0.01f;
    const struct {
        const char* name;
        CTarget* target;
        V3 point;
        float radius;
        float distance; // < 0: no hit
    } cases[] = {
        {"radius 0", boxed.object.get(), {0, 1, 0}, 0.0f, -1.0f},
        // The box's min corner is at (-2, 0, -3): the x = -2 face is 8 away,
        // nearer than the centre (10).
        {"off the box face", boxed.object.get(), {-10, 0.5f, -2}, 30.0f, 8.0f},
        {"exactly at the radius", boxed.object.get(), {-10, 0.5f, -2}, 8.0f, -1.0f},
        // Without a model, the centre distance.
        {"no model", bare.get(), {0, 6, 8}, 30.0f, 10.0f},
        {"no model, out of reach", bare.get(), {0, 6, 8}, 10.0f, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.target->seen.clear();
        c.target->applyBlast(player.get(), c.point, 50.0f, falloff, c.radius);
        if (c.distance < 0) {
            EXPECT_TRUE(c.target->seen.empty());
            continue;
        }
        ASSERT_EQ(c.target->seen.size(), 1u);
        EXPECT_NEAR(c.target->seen[0], 50.0f * std::exp(falloff * c.distance * c.distance), 1e-4f);
    }
}

TEST_F(BlastTest, TheModelBoxMovesWithTheObject)
{
    CPartsObject boxed = makePartsObject();
    boxed.object->life = boxed.object->maxLife = 100.0f;
    boxed.object->subObjects.clear();
    // Turned a quarter about y and moved to (100, 0, 0): the box spans x
    // 97..103 and z -2..2; its position field stays at the origin.
    boxed.object->setTransform(CMatrix::createRotationY(1.5707964f) * CMatrix::createTranslation(V3(100, 0, 0)));
    boxed.object->applyBlast(nullptr, V3(100, 0.5f, 7), 10.0f, -0.001f, 200.0f);
    ASSERT_EQ(boxed.object->seen.size(), 1u);
    EXPECT_NEAR(boxed.object->seen[0], 10.0f * std::exp(-0.001f * 25.0f), 1e-4f);
}

} // namespace
