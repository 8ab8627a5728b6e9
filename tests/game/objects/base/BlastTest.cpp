// The blast reaction and the distance to a transformed box.
#include "DamageFixture.h"

#include "game/objects/base/BoxDistance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>

using namespace damagetest;
using Brak::CMatrix;

namespace {

// The hull is the tetrahedron of the min corner and its three neighbours, not the whole box. That
// is why the box's far corner (1, 1, 1) is not at distance 0: the slanted face lies on x + y + z =
// 1, which is (3 - 1) / sqrt(3) = 1.155 away.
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
        // The tolerance also takes up the rounding of the half turn, whose sine is not exactly 0
        // in float.
        EXPECT_NEAR(distanceToTransformedBox(c.point, unit, c.m), c.distance, 1e-5f);
    }
}

class BlastTest : public DamageFixture {};

TEST_F(BlastTest, DamageFallsWithTheSquareOfTheNearerDistance)
{
    CPartsObject boxed = makePartsObject();
    // Set before the parts are dropped, so the object is left as one body whose life outlasts the
    // blast that reaches it, about 26.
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
        // The negative value stands for no hit, since a real distance can be 0.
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
        // Both targets serve several rows, so only the hits of this row may remain.
        c.target->seen.clear();
        c.target->applyBlast(player.get(), c.point, 50.0f, falloff, c.radius);
        // The reach is exclusive: a distance equal to the radius, 8 for the box and 10 without a
        // model, must leave no record at all.
        if (c.distance < 0) {
            EXPECT_TRUE(c.target->seen.empty());
            continue;
        }
        ASSERT_EQ(c.target->seen.size(), 1u);
        // At distance 8 this is 50 * exp(-0.64), about 26.4; at 10 it is 50 * exp(-1), about 18.4.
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
    // The radius of 200 also lets in the distance to the position field, about 100, so the nearer
    // box has to win. The point is 5 away from the face at z = 2. A box left at the origin would
    // be almost 100 away and the damage nearly 0. The attacker may be null.
    boxed.object->applyBlast(nullptr, V3(100, 0.5f, 7), 10.0f, -0.001f, 200.0f);
    ASSERT_EQ(boxed.object->seen.size(), 1u);
    EXPECT_NEAR(boxed.object->seen[0], 10.0f * std::exp(-0.001f * 25.0f), 1e-4f);
}

// The object is kept in a parent inside a grandparent; between two blasts
// each step changes what the blast measures (or, once, nothing): the next
// blast must measure the box and world matrix as they are now, bit for bit.
TEST_F(BlastTest, EveryChangeOfTheBoxOrItsPlaceReachesTheNextBlast)
{
    using Brak::JGroup;
    using Brak::JNode;
    CPartsObject boxed = makePartsObject();
    CTarget& obj = *boxed.object;
    // Each blast deals at most 10 and every step fires three, so the life cannot run out before
    // the last step.
    obj.life = obj.maxLife = 1e7f;
    obj.subObjects.clear();
    obj.setTransform(CMatrix::createRotationY(0.5f) * CMatrix::createTranslation(V3(2, 0, 1)));
    CRefPtr<JGroup> grandparent(new JGroup(CMatrix::identity()));
    CRefPtr<JGroup> parent(new JGroup(CMatrix::createTranslation(V3(1, 0, 0))));
    attach(*grandparent, parent.get());
    attach(*parent, &obj);
    JGroup& model = static_cast<JGroup&>(*obj.model);
    // debrisModels holds its own reference, so the piece outlives its removal from the model in a
    // later step.
    JNode* piece = obj.debrisModels[0].get();
    // Declared outside the table because one step creates and connects the value and the next one
    // changes it.
    CRefPtr<Brak::JValue<CMatrix>> parentPlace;
    CRefPtr<Brak::JValue<CMatrix>> ownPlace;
    CRefPtr<JNode> otherModel(gametest::solidBox({-1, -1, -1}, {3, 1, 1}).get());

    // The steps build on each other and must run in this order: a value is connected before it is
    // changed, and the piece is moved before it is removed.
    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"first", [] {}},
        {"nothing changed", [] {}},
        {"the object moved", [&] { obj.setTransform(CMatrix::createTranslation(V3(3, 0.5f, 1))); }},
        {"the parent moved", [&] { parent->setTransform(CMatrix::createRotationY(0.3f)); }},
        {"the grandparent moved", [&] { grandparent->setTransform(CMatrix::createTranslation(V3(0, 1, -1))); }},
        {"the parent follows a value",
         [&] {
             parentPlace = new Brak::JValue<CMatrix>(CMatrix::createTranslation(V3(-1, 0, 0)));
             parent->connectTransform(parentPlace.get());
         }},
        {"that value changed", [&] { parentPlace->setValue(CMatrix::createTranslation(V3(-1, 0, 2))); }},
        {"the object follows a value",
         [&] {
             ownPlace = new Brak::JValue<CMatrix>(CMatrix::createRotationY(1.2f));
             obj.connectTransform(ownPlace.get());
         }},
        {"that value changed", [&] { ownPlace->setValue(CMatrix::createRotationY(1.4f)); }},
        {"the object moved to the grandparent",
         [&] {
             // The object survives the removal because boxed still holds a reference. From here on
             // the parent's value no longer affects it.
             parent->removeChild(&obj);
             attach(*grandparent, &obj);
         }},
        {"a piece of the model moved", [&] { piece->setTransform(CMatrix::createTranslation(V3(0, 4, 2))); }},
        {"that piece removed", [&] { model.removeChild(piece); }},
        {"a piece added", [&] { attach(model, gametest::solidBox({-4, 0, -1}, {-2, 1, 1}).get()); }},
        {"another model", [&] { obj.model = otherModel; }},
    };
    // Three points on different sides, so that a change which happens to keep one distance still
    // shows at another.
    const V3 points[] = {{6, 3, 4}, {-5, 1, 0}, {2, 6, -5}};
    float last[3] = {};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // The blasts first, so that they are the first to read the changes.
        obj.seen.clear();
        // The radius of 1000 keeps every point in reach, so each step yields exactly three records
        // in the order of the points.
        for (const V3& point : points)
            obj.applyBlast(nullptr, point, 10.0f, -0.001f, 1000.0f);
        ASSERT_EQ(obj.seen.size(), 3u);
        Brak::CBoundingBox<float> box;
        obj.model->getBoundingBox(box);
        const CMatrix world = obj.getWorldMatrix();
        float boxDistance[3];
        for (int i = 0; i < 3; ++i) {
            boxDistance[i] = distanceToTransformedBox(points[i], box, world);
            const V3 d = points[i] - obj.position;
            const float dist = std::min(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), boxDistance[i]);
            // Compared exactly, so the product has to be formed in the same order as in the blast:
            // falloff times distance, then times distance again. Squaring first could differ in
            // the last bit.
            EXPECT_EQ(obj.seen[i], 10.0f * std::exp(-0.001f * dist * dist)) << "at point " << i;
        }
        // Every step but the second changes what a blast sees.
        if (std::string(step.name) != "first") {
            // Checks the steps themselves in both directions: the idle step must repeat all three
            // distances, and each other step must alter at least one. A step without effect would
            // prove nothing about the blast. The first step has nothing to compare with.
            EXPECT_EQ(std::string(step.name) == "nothing changed",
                      std::equal(std::begin(last), std::end(last), std::begin(boxDistance)));
        }
        // Kept for the comparison in the next step.
        std::copy(std::begin(boxDistance), std::end(boxDistance), std::begin(last));
    }
}

} // namespace
