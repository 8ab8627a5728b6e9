// A player's gun against a solid box through the engine's own tracer hit
// query: the box's collision tree needs the device.
#include "game/objects/base/DamageFixture.h"
#include "game/objects/weapons/WeaponsFixture.h"
#include "render_gl/material/MaterialFixture.h"

#include "engine/core/math/Random.h"
#include "game/objects/weapons/Gun.h"

#include <gtest/gtest.h>

using namespace Brak;
using damagetest::V3;

namespace {

class GunHit : public materialtest::MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        startDevice();
        reset();
        registerRenderSceneTypes();
        effectmedia::writeEffectMedia(dir);
        ASSERT_TRUE(mountResourceComponent(dir.path().string().c_str()));
        weaponstest::writeAndLoadMedia(dir);
        weaponstest::loadTable(weaponstest::testTable());
        setSceneRoot(CRefPtr<JNode>(world.root.get()));
        Brak::srand(1);
    }
    void TearDown() override
    {
        setSceneRoot(nullptr);
        world.list.clear();
        world.named.clear();
        world.root = nullptr;
        clearEquipmentTable();
        clearParticleCaches();
        reset();
        setSceneFileTypes(nullptr);
        MaterialFixture::TearDown();
    }

    static void reset()
    {
        releaseAllSharedEffects();
        resetSoundTable();
        clearResourceCaches();
        shutdownResourceSystem();
        resetFrameState();
    }

    // An active object at position holding a solid box model 4 across,
    // centred offset from it.
    CRefPtr<damagetest::CTarget> boxTarget(const V3& position, const V3& offset)
    {
        CRefPtr<damagetest::CTarget> obj(new damagetest::CTarget());
        obj->position = position;
        obj->setTransform(CMatrix::createTranslation(position));
        obj->lifeState = LifeState::Active;
        obj->life = -1.0f;
        damagetest::attach(*obj, gametest::solidBox(offset - V3(2, 2, 2), offset + V3(2, 2, 2)).get());
        // As objects do at birth: the model takes part in scene queries.
        obj->setFlagBits(2, ~0u, JNode::FlagAssign, JNode::FlagSelf | JNode::FlagChildren);
        world.add("box", obj.get());
        world.root->addChild(obj.get());
        world.root->attachChild(*obj);
        return obj;
    }

    // The player's aircraft at the origin facing +z, with an "M4" 2 up
    // that aims at target and fires.
    CRefPtr<JGun> playerGun(JGameObject* target)
    {
        CRefPtr<gametest::FakeAircraft> owner(new gametest::FakeAircraft());
        owner->setTransform(CMatrix::identity());
        owner->lifeState = LifeState::Active;
        owner->isPlayer = owner->isUser = true;
        world.addObject(owner.get());
        CRefPtr<JGroup> post(new JGroup(CMatrix::createTranslation(V3(0, 2, 0))));
        appendChild(*owner, post.get());
        CRefPtr<JGun> gun(new JGun(owner.get(), &requireEquipmentItem<JGunItem>("M4")));
        appendChild(*post, gun.get());
        gun->setUp();
        gun->setTarget(target);
        gun->trigger = true;
        return gun;
    }

    gametest::FakeGameWorld world;
};

TEST_F(GunHit, APlayersTracersHitABox300AheadAndMissOneAside)
{
    // Aimed at the object's origin 300 ahead, level with the gun; the
    // spread keeps every tracer within 1.5 of that line there, so each one
    // tested while it crosses a box centred on the origin hits it, and
    // none hits a box 10 aside of it.
    for (const float aside : {0.0f, 10.0f}) {
        SCOPED_TRACE(aside);
        CRefPtr<damagetest::CTarget> box = boxTarget(V3(0, 2, 300), V3(aside, 0, 0));
        CRefPtr<JGun> gun = playerGun(box.get());
        // 800 units a second: the first tracer reaches the front face
        // after 0.37 s.
        for (int i = 0; i < 30; ++i)
            frameMove(10);
        EXPECT_TRUE(box->seen.empty()) << "no tracer there yet";
        for (int i = 0; i < 70; ++i)
            frameMove(10);
        if (aside == 0.0f) {
            ASSERT_GE(box->seen.size(), 3u);
            // The player's damage at difficulty 1: [0.8, 1.2] x 0.65.
            for (float damage : box->seen) {
                EXPECT_GE(damage, 0.8f * 0.65f);
                EXPECT_LE(damage, 1.2f * 0.65f);
            }
        } else {
            EXPECT_TRUE(box->seen.empty());
        }
        gun->shutDown();
        world.remove("box");
        world.root->removeChild(box.get());
    }
}

} // namespace
