// Smoke trails and gun flames made from the shared effects.
#include "EffectsFixture.h"

#include "game/objects/effects/EffectMakers.h"

#include <stdexcept>

using namespace Brak;

// A trail can be made before the effects are loaded: it has the same settings but no ribbon map.
// After the preload it uses the shared map itself, not a copy.
TEST_F(EffectsFixture, ASmokeTrailFollowsItsSourceWithTheTrailSettings)
{
    CRefPtr<JNode> source(new JNode());
    for (const bool preloaded : {false, true}) {
        SCOPED_TRACE(preloaded ? "after the preload" : "before the preload");
        if (preloaded)
            initGameEffects(2);
        CRefPtr<JSmokeTrail> trail;
        // The maker returns the very reference it was given, so a call can be used in an
        // expression.
        EXPECT_EQ(&makeSmokeTrail(trail, source.get()), &trail);
        ASSERT_NE(trail, nullptr);
        EXPECT_EQ(trail->getSource(), source.get());
        const CVector4<float> colour = trail->getColor();
        EXPECT_EQ(colour, CVector4<float>(0.8f, 0.8f, 0.8f, 0.5f));
        EXPECT_EQ(trail->getSpacing(), 100);
        EXPECT_EQ(trail->getLifetime(), 2000);
        EXPECT_FLOAT_EQ(trail->getWidthGrowth(), 0.6f);
        EXPECT_FLOAT_EQ(trail->getBaseWidth(), 0.1f);
        EXPECT_FLOAT_EQ(trail->getTextureScale(), 0.125f);
        EXPECT_EQ(trail->getRibbonMap(), preloaded ? getSharedEffects().smokeTrailMap.get() : nullptr);
        EXPECT_EQ(trail->getPuffMap(), nullptr);
        // The trail's memory has to start on a 16-byte boundary.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(trail.get()) % 16, 0u);
    }
}

// Relies on no effects being loaded when the test starts. The error leaves the caller's pointer
// null.
TEST_F(EffectsFixture, AGunFlameBeforeThePreloadIsALogicError)
{
    CRefPtr<JNode> flame;
    try {
        makeGunFlame(flame);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Gun flame requested before the effect preload");
    }
    EXPECT_EQ(flame, nullptr);
}

TEST_F(EffectsFixture, GunFlamesAreCopiesSharingOneMaterialAndOneImageSequence)
{
    initGameEffects(2);
    CRefPtr<JNode> a, b;
    makeGunFlame(a);
    makeGunFlame(b);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    const JScene* scene = getSharedEffects().gunFlameScene.get();
    EXPECT_NE(a.get(), scene);
    auto flameOf = [](JNode& copy) {
        CRefPtr<JModelGroup> flame;
        // The copy is itself a scene, so the lookup gives the copy's own group. The reference cast
        // throws if the copy is of another type.
        dynamic_cast<JScene&>(copy).find("Flame", flame);
        return flame;
    };
    CRefPtr<JModelGroup> fa = flameOf(*a), fb = flameOf(*b), original;
    scene->find("Flame", original);
    EXPECT_NE(fa, fb);
    EXPECT_NE(fa, original);
    ASSERT_EQ(fa->getMaterials().size(), 1u);
    // The groups differ but the material is one object, so a change to it shows in every flame and
    // in the original.
    EXPECT_EQ(fa->getMaterials()[0], fb->getMaterials()[0]);
    EXPECT_EQ(fa->getMaterials()[0], original->getMaterials()[0]);
    const auto& maps = fa->getMaterials()[0]->getTextureMaps();
    // Asserted first, because at would throw on a missing entry.
    ASSERT_EQ(maps.count("mainMap"), 1u);
    EXPECT_EQ(maps.at("mainMap")->getTextureSlot().get(),
        fb->getMaterials()[0]->getTextureMaps().at("mainMap")->getTextureSlot().get());
}
