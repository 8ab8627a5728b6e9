// Debris on the game clock over the fake ground (flat at 0, water where
// x < 0): the physics step, water, a resting piece, expiry and release,
// the copied node, and the smoke trail.
#include "game/objects/base/DamageFixture.h"

#include "engine/render/material/ModelTextureMap.h"
#include "game/objects/effects/Debris.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace damagetest;
using Brak::CMatrix;

namespace {

class DebrisTest : public DamageFixture {};

void expectNear(const V3& a, const V3& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST_F(DebrisTest, OneTenMillisecondStep)
{
    // Bounce (0.4, -0.15, 0.2 on the spin), then drag 0.04, gravity 9.8,
    // spin drag 0.2, each over 0.01 s.
    const float drag = 1 - 0.04f * 0.01f, spinDrag = 1 - 0.2f * 0.01f;
    const struct {
        const char* name;
        V3 position, velocity;
        bool bounces;
    } cases[] = {
        {"falling onto land", {5, 0, 5}, {10, -20, 5}, true},
        {"falling below land", {5, -0.5f, 5}, {10, -20, 5}, true},
        {"falling above land", {5, 0.01f, 5}, {10, -20, 5}, false},
        {"rising out of land", {5, -0.5f, 5}, {10, 20, 5}, false},
        {"falling into water", {-5, 0, 5}, {10, -20, 5}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRefPtr<JDebris> piece(new JDebris(nullptr, 1000, 0));
        piece->position = c.position;
        piece->velocity = c.velocity;
        piece->angularVelocity = V3(1, 2, 3);
        world.clock.step();
        V3 v = c.velocity;
        V3 spin(1, 2, 3);
        if (c.bounces) {
            v = V3(v.x * 0.4f, v.y * -0.15f, v.z * 0.4f);
            spin = spin * 0.2f;
        }
        v = v * drag;
        v.y -= 0.098f;
        expectNear(piece->velocity, v);
        expectNear(piece->angularVelocity, spin * spinDrag);
        expectNear(piece->position, c.position + v * 0.01f);
        expectNear(piece->angles, spin * spinDrag * 0.01f);
        EXPECT_EQ(piece->remainingMs, 990);
        // Rotation by the angles, then the translation.
        CMatrix expected;
        D3DXMatrixRotationYawPitchRoll(&expected, piece->angles.x, piece->angles.y, piece->angles.z);
        expected = expected * CMatrix::createTranslation(piece->position);
        EXPECT_EQ(piece->getTransformSlot().get()->getValue(), expected);
    }
}

TEST_F(DebrisTest, ARestingPieceBouncesEverLessAndAPieceOverWaterFallsThrough)
{
    CRefPtr<JDebris> resting(new JDebris(2, 0, 0, 10000));
    CRefPtr<JDebris> sinking(new JDebris(-2, 0, 0, 10000));
    // Each step the bounce turns 0.15 of the fall upwards and gravity takes
    // 0.098 off again: the vertical speed settles at -0.098 / 1.15.
    for (int i = 0; i < 100; ++i)
        world.clock.step();
    EXPECT_NEAR(resting->velocity.y, -0.098f / 1.15f, 1e-4f);
    // So it sinks about 0.085 a second into the ground.
    EXPECT_NEAR(resting->position.y, -0.085f, 0.002f);
    EXPECT_LT(sinking->position.y, -4.5f);
    EXPECT_LT(sinking->velocity.y, -9.0f);
}

TEST_F(DebrisTest, LeavesItsParentAfterItsLifetimeAndTheClockWhenReleased)
{
    CRefPtr<JDebris> piece(new JDebris(nullptr, 30, 0));
    JDebris* raw = piece.get();
    attach(*world.root, raw);
    piece = nullptr;
    ASSERT_TRUE(world.clock.holds(raw));
    world.clock.run(20);
    world.root->update();
    ASSERT_EQ(world.root->getChildCount(), 1u);
    world.clock.run(10);
    EXPECT_EQ(raw->remainingMs, 0);
    // The first update after the lifetime: gone, released, off the clock.
    world.root->update();
    EXPECT_EQ(world.root->getChildCount(), 0u);
    EXPECT_FALSE(world.clock.holds(raw));
    world.clock.run(50);
}

// A mission broken off just after an explosion: the world leaves (and is
// then destroyed) while its pieces still fly; releasing one afterwards
// reaches no world.
TEST_F(DebrisTest, APieceReleasedAfterItsWorldLeftReachesNoWorld)
{
    struct CountingWorld : gametest::FakeGameWorld {
        int removed = 0;
        void removeClockClient(IClockClient* client, int group) override
        {
            ++removed;
            FakeGameWorld::removeClockClient(client, group);
        }
    };
    {
        CountingWorld left;
        CRefPtr<JDebris> piece(new JDebris(nullptr, 1000, 0));
        // The game instance's destructor lets go of the world first.
        setGameWorld(nullptr);
        piece = nullptr;
        EXPECT_EQ(left.removed, 0);
    }
    setGameWorld(&world);
}

TEST_F(DebrisTest, TheCopyKeepsTheSourcesOrientationAndScaleAtItsWorldPosition)
{
    CRefPtr<Brak::JGroup> holder(new Brak::JGroup(CMatrix::createTranslation(V3(100, 0, 0))));
    const CMatrix local = CMatrix::createScaling(V3(2, 2, 2)) * CMatrix::createRotationY(0.5f) *
                          CMatrix::createTranslation(V3(3, 4, 5));
    CRefPtr<Brak::JGroup> source(new Brak::JGroup(local));
    source->setName("wing");
    attach(*holder, source.get());
    CRefPtr<JDebris> piece(new JDebris(source.get(), 1000, 0));
    EXPECT_EQ(piece->position, V3(103, 4, 5));
    EXPECT_EQ(piece->getTransformSlot().get()->getValue(), CMatrix::createTranslation(V3(103, 4, 5)));
    ASSERT_EQ(piece->getChildCount(), 1u);
    Brak::JNode* copy = piece->getChild(0);
    EXPECT_NE(copy, source.get());
    EXPECT_EQ(copy->getName(), "wing");
    CMatrix expected = local;
    expected._41 = expected._42 = expected._43 = 0;
    EXPECT_EQ(copy->getTransformSlot().get()->getValue(), expected);
    // A source without a frame starts at the origin.
    CRefPtr<Brak::JNode> loose(new Brak::JNode());
    CRefPtr<JDebris> atOrigin(new JDebris(loose.get(), 1000, 0));
    EXPECT_EQ(atOrigin->position, V3(0, 0, 0));
}

TEST_F(DebrisTest, SmokeTrails)
{
    CRefPtr<JDebris> smokeOnly(new JDebris(1, 2, 3, 5000));
    CRefPtr<JDebris> withSmoke(new JDebris(nullptr, 1000, 700));
    CRefPtr<JDebris> none(new JDebris(nullptr, 1000, 0));
    EXPECT_EQ(none->getSmokeTrail(), nullptr);
    EXPECT_EQ(smokeOnly->position, V3(1, 2, 3));
    for (auto [piece, puffMs] : {std::pair{smokeOnly.get(), 2000}, std::pair{withSmoke.get(), 700}}) {
        SCOPED_TRACE(puffMs);
        Brak::JSmokeTrail* trail = piece->getSmokeTrail();
        ASSERT_NE(trail, nullptr);
        EXPECT_EQ(trail->getLifetime(), puffMs);
        EXPECT_EQ(trail->getSource(), piece);
        EXPECT_EQ(trail->getParent(), world.root.get());
        EXPECT_EQ(trail->getWidthGrowth(), 2.0f);
        EXPECT_EQ(trail->getColor(), Brak::CVector4<float>(0.1f, 0.1f, 0.1f, 0.5f));
        EXPECT_EQ(trail->getTransformSlot().get()->getValue(), CMatrix::identity());
        Brak::JModelTextureMap* map = trail->getRibbonMap();
        ASSERT_NE(map, nullptr);
        EXPECT_NE(map, getSharedEffects().smokeTrailMap.get());
        EXPECT_EQ(map->getMagFilter(), 2u);
        EXPECT_EQ(map->getMinFilter(), 2u);
        EXPECT_EQ(map->getMipFilter(), 2u);
    }
    // Joined the world's clock at priority 0.
    EXPECT_EQ(world.clock.clients.front(), std::make_pair(static_cast<IClockClient*>(smokeOnly.get()), 0));
}

} // namespace
