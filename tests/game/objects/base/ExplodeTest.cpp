// Destruction: debris and smoke pieces by level of detail, the builder per
// explosion kind and where its group goes, the ground explosion's terrain
// and road notices, the broadcast, the final state and the generator draws.
#include "DamageFixture.h"

#include "engine/core/math/Random.h"
#include "engine/core/scene/Light.h"
#include "game/objects/effects/Debris.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace damagetest;
using Brak::CMatrix;

namespace {

float length(const V3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

class ExplodeTest : public DamageFixture {
protected:
    void SetUp() override
    {
        DamageFixture::SetUp();
        // The explosion reports to roads through the world pointer, so the network has to be in
        // place before a wreck blows up.
        world.roadNetwork = &roads;
    }
    // The box object at (5, 30, 7), moving at (0, 0, 40), blast 80/-0.02/60.
    CPartsObject wreck(int explosionKind, int lod)
    {
        CPartsObject made = makePartsObject();
        JGameObject& obj = *made.object;
        obj.explosionKind = explosionKind;
        obj.lodLevel = lod;
        obj.position = V3(5, 30, 7);
        obj.setTransform(CMatrix::createTranslation(obj.position));
        obj.setVelocity(V3(0, 0, 40));
        obj.blastDamage = 80.0f;
        obj.blastFalloff = -0.02f;
        obj.blastRadius = 60.0f;
        return made;
    }
    // Collects the debris in child order, which the table test relies on to tell node copies from
    // smoke pieces. The explosion group is also a child of the root and is dropped by the cast.
    // The pointers are bare and last only as long as the root keeps its children.
    std::vector<JDebris*> pieces() const
    {
        std::vector<JDebris*> out;
        for (const auto& child : world.root->getChildren())
            if (auto* d = dynamic_cast<JDebris*>(child.get()))
                out.push_back(d);
        return out;
    }

    gametest::FakeRoads roads;
};

// The box's diagonal: (4, 2.5, 6).
const float kSize = std::sqrt(58.25f) * 0.06666667f;

TEST_F(ExplodeTest, OneTableOverKindsLevelsAndBroadcast)
{
    // Each row names an explosion kind and what it should leave behind. Kind 0 expects the same as
    // kind 1, kind 3 is the water one, and the level 1 rows differ from level 0 by having no
    // pieces at all.
    const struct {
        int kind;
        int lod;
        bool broadcast;
        bool water, scaled;
        float lightHeight; // < 0: no light
    } cases[] = {
        {1, 0, true, false, true, 20.0f}, {1, 1, false, false, true, 20.0f}, {2, 0, true, false, false, 0.0f},
        {2, 1, true, false, false, 0.0f}, {3, 0, true, true, false, -1.0f}, {4, 0, false, false, false, 20.0f},
        {4, 1, true, false, false, 20.0f}, {0, 0, true, false, true, 20.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " lod " << c.lod << " broadcast " << c.broadcast);
        // A fresh root and emptied logs keep the counts below per case; otherwise the 17 pieces of
        // one row would still be there in the next.
        world.root = new Brak::JGroup();
        world.broadcasts.clear();
        roads.blocks.clear();
        ground.vertexUpdates.clear();
        CPartsObject made = wreck(c.kind, c.lod);
        JGameObject& obj = *made.object;
        // The last argument is the size. At -1 it is taken from the model's box: sqrt(16 + 6.25 +
        // 36) = 7.632, times 0.0666667 gives kSize, about 0.509.
        obj.explode(c.broadcast, -0.5f, 1.0f, -1.0f);
        EXPECT_EQ(obj.lifeState, LifeState::Finished);

        const std::vector<JDebris*> all = pieces();
        const bool debris = c.lod == 0 && !c.water;
        // Two copies of debris nodes come first and fifteen smoke pieces follow, 17 together. A
        // higher level or a water explosion makes neither sort.
        ASSERT_EQ(all.size(), debris ? 17u : 0u);
        for (std::size_t i = 0; i < all.size(); ++i) {
            JDebris& d = *all[i];
            if (i < 2) {
                // A copy of a debris node, at its world position.
                EXPECT_EQ(d.remainingMs, 10000);
                EXPECT_EQ(d.getSmokeTrail(), nullptr);
                EXPECT_EQ(d.position, V3(5, 32, i == 0 ? 9.0f : 5.0f));
                V3 v = d.velocity;
                // Only kind 2 hands the object's own speed of 40 along z to the node copies.
                // Taking it off leaves the random scatter, whose length is kSize * 10, about 5.09.
                // The smoke pieces below need no such step, as they get none of that speed.
                if (c.kind == 2)
                    v -= V3(0, 0, 40);
                EXPECT_NEAR(length(v), kSize * 10.0f, 1e-4f);
                EXPECT_NEAR(length(d.angularVelocity), 2.0f, 1e-4f);
            } else {
                EXPECT_EQ(d.remainingMs, 4000);
                EXPECT_EQ(d.position, V3(5, 30, 7));
                ASSERT_NE(d.getSmokeTrail(), nullptr);
                EXPECT_EQ(d.getSmokeTrail()->getLifetime(), 1600);
                EXPECT_NEAR(length(d.velocity), kSize * 25.0f, 1e-3f);
                EXPECT_EQ(d.angularVelocity, V3(0, 0, 0));
            }
        }

        // The explosion group goes last under the world's group.
        auto* group = dynamic_cast<Brak::JGroup*>(world.root->getChildren().back().get());
        ASSERT_NE(group, nullptr);
        const CMatrix& placed = group->getTransformSlot().get()->getValue();
        if (c.scaled) {
            // Scaling stands on the left, so it acts first and leaves the translation as it is.
            // The group sits at height 0.1 and not at the object's 30, because this kind is laid
            // on the ground.
            const CMatrix expected = CMatrix::createScaling(V3(kSize, kSize, kSize)) *
                                     CMatrix::createTranslation(V3(5, 0.1f, 7));
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR((&placed._11)[i], (&expected._11)[i], 1e-5f) << i;
            ASSERT_EQ(ground.vertexUpdates.size(), 1u);
            EXPECT_EQ(ground.vertexUpdates[0].x, 5.0f);
            EXPECT_EQ(ground.vertexUpdates[0].z, 7.0f);
            // The terrain radius stays 20 whatever the size, while the road radius below shrinks
            // with it: 0.509 * 20 is about 10.18. The road point also keeps the object's own
            // height.
            EXPECT_EQ(ground.vertexUpdates[0].radius, 20.0f);
            ASSERT_EQ(roads.blocks.size(), 1u);
            EXPECT_EQ(roads.blocks[0].point, V3(5, 30, 7));
            EXPECT_NEAR(roads.blocks[0].radius, kSize * 20.0f, 1e-5f);
        } else {
            EXPECT_EQ(placed, CMatrix::createTranslation(V3(5, 30, 7)));
            EXPECT_TRUE(ground.vertexUpdates.empty());
            EXPECT_TRUE(roads.blocks.empty());
        }
        Brak::JPointLight* light = nullptr;
        for (const auto& child : group->getChildren())
            if (auto* l = dynamic_cast<Brak::JPointLight*>(child.get()))
                light = l;
        if (c.lightHeight < 0) {
            EXPECT_EQ(light, nullptr);
            EXPECT_GE(group->getChildCount(), 3u); // ring, splash, sound
        } else {
            ASSERT_NE(light, nullptr);
            // Element _42 is the y part of the translation, so this compares the light's height
            // inside its group, before the group's own placement.
            EXPECT_EQ(light->getTransformSlot().get()->getValue()._42, c.lightHeight);
        }

        // The flag alone is not enough: the water row asks for a broadcast and still gets none.
        if (c.broadcast && !c.water) {
            ASSERT_EQ(world.broadcasts.size(), 1u);
            const gametest::CBroadcast& b = world.broadcasts[0];
            EXPECT_EQ(b.point, V3(5, 30, 7));
            EXPECT_EQ(b.damage, 80.0f);
            EXPECT_EQ(b.falloff, -0.02f);
            EXPECT_EQ(b.radius, 60.0f);
            // With no tracked object set, the wreck itself is named as the attacker; the next test
            // covers the other case.
            EXPECT_EQ(b.attacker, &obj);
        } else {
            EXPECT_TRUE(world.broadcasts.empty());
        }
    }
}

TEST_F(ExplodeTest, TheBroadcastNamesTheTrackedObjectAndReachesTheNeighbours)
{
    CPartsObject made = wreck(2, 1);
    CRefPtr<CTarget> neighbour(new CTarget());
    neighbour->life = neighbour->maxLife = 100.0f;
    neighbour->position = V3(5, 30, 17);
    world.add("neighbour", neighbour.get());
    made.object->setTrackedObject(player.get());
    made.object->explode(true, 0.0f, 1.0f, 2.0f);
    ASSERT_EQ(world.broadcasts.size(), 1u);
    EXPECT_EQ(world.broadcasts[0].attacker, player.get());
    ASSERT_EQ(neighbour->seen.size(), 1u);
    // The neighbour stands 10 away along z, and the falloff works on the squared distance: 80 *
    // exp(-0.02 * 100) = 80 * 0.1353, about 10.83. That lies inside the blast radius of 60.
    EXPECT_NEAR(neighbour->seen[0], 80.0f * std::exp(-0.02f * 100.0f), 1e-4f);
}

TEST_F(ExplodeTest, WithoutAModelANegativeSizeBecomesOne)
{
    CRefPtr<CTarget> bare(new CTarget());
    bare->explosionKind = 1;
    bare->lodLevel = 0;
    bare->explode(false, 0.0f, 1.0f, -1.0f);
    const std::vector<JDebris*> all = pieces();
    // No model means no debris nodes, so only the fifteen smoke pieces remain, and with size 1
    // they fly at the plain 25.
    ASSERT_EQ(all.size(), 15u);
    EXPECT_NEAR(length(all[0]->velocity), 25.0f, 1e-4f);
}

TEST_F(ExplodeTest, DrawsSixTimesPerDebrisNodeAndThreeTimesPerSmokePiece)
{
    // Both runs start from the same seed and differ only in level, so draws common to both cancel
    // out. Skipping 2 * 6 + 15 * 3 = 57 numbers after the run without pieces must land on the same
    // next number as the run with them.
    Brak::srand(11);
    wreck(2, 0).object->explode(false, -1.0f, 1.0f, 1.0f);
    const int afterDebris = Brak::rand();
    Brak::srand(11);
    wreck(2, 1).object->explode(false, -1.0f, 1.0f, 1.0f);
    for (int i = 0; i < 2 * 6 + 15 * 3; ++i)
        Brak::rand();
    EXPECT_EQ(Brak::rand(), afterDebris);
}

} // namespace
