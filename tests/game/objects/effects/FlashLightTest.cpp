// The effects object's flash lights: the cap of four, the fade over
// 500 ms, expiry, the lit nodes, the attenuation of makeFlashLight.
#include "EffectsFixture.h"

#include "engine/core/values/Clock.h"

#include <stdexcept>

using namespace Brak;

namespace {

// Follows flash lights from creation through ageing to removal. SetUp builds the effects object
// and updates it once, so that later steps are measured from the current clock. flash() makes a
// light through makeFlashLight and hangs it in a group, and advance() moves the clock and then
// updates, which is when lights lose time, change colour, expire and are cut to four. The tests
// read the queue flashLights, oldest at the front, and check it against the groups' children and
// the lit nodes, because a removed light has to leave all of them.
class FlashLightTest : public EffectsFixture {
protected:
    void SetUp() override
    {
        EffectsFixture::SetUp();
        initGameEffects(2);
        effects = getGameEffects();
        ASSERT_NE(effects, nullptr);
        effects->update(); // in step with the clock
    }

    // A flash light in a group of its own.
    CRefPtr<JPointLight> flash(CRefPtr<JGroup>& group)
    {
        CRefPtr<JPointLight> light;
        makeFlashLight(light, 50.0f);
        group = new JGroup(CMatrix::identity());
        group->addChild(light.get());
        group->attachChild(*light);
        return light;
    }

    // The clock moves first, since update() works from the time passed since its last run.
    // advance(0) still runs an update, which colours a light without ageing it.
    void advance(std::uint32_t ms)
    {
        getClock().advance(ms);
        effects->update();
    }

    JGameEffects* effects = nullptr;
};

TEST_F(FlashLightTest, FiveLightsInOneFrameLeaveTheFourNewest)
{
    CRefPtr<JNode> terrain(new JNode());
    effects->attachTo(terrain.get());
    CRefPtr<JGroup> groups[5];
    CRefPtr<JPointLight> lights[5];
    for (int i = 0; i < 5; ++i)
        lights[i] = flash(groups[i]);
    EXPECT_EQ(effects->flashLights.size(), 5u) << "the cap waits for the update";
    EXPECT_EQ(terrain->getLights().size(), 5u);
    // One update both ages and trims: each survivor has 500 - 10 = 490 ms left, and the cut is
    // made at the front, so lights[i] moves to index i - 1.
    advance(10);
    ASSERT_EQ(effects->flashLights.size(), 4u);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(effects->flashLights[std::size_t(i - 1)].light, lights[i]);
        EXPECT_EQ(lights[i]->getParent(), groups[i].get());
        EXPECT_EQ(effects->flashLights[std::size_t(i - 1)].remainingMs, 490);
    }
    EXPECT_EQ(groups[0]->getChildCount(), 0u) << "the oldest left its group";
    EXPECT_EQ(lights[0]->getParent(), nullptr);
    EXPECT_TRUE(lights[0]->getLitNodes().empty());
    EXPECT_EQ(terrain->getLights().size(), 4u);
}

TEST_F(FlashLightTest, ALightFadesFromOrangeToBlackAndGoesBelowZero)
{
    CRefPtr<JGroup> group;
    CRefPtr<JPointLight> light = flash(group);
    ASSERT_NE(light->getDiffuse(), nullptr);
    EXPECT_EQ(*light->getDiffuse(), CVector3<float>(1, 1, 1)) << "white until the first update";
    EXPECT_EQ(*light->getAmbient(), CVector3<float>(0, 0, 0));
    EXPECT_EQ(*light->getSpecular(), CVector3<float>(1, 1, 1));
    // The colour is (4, 2, 1) scaled by remaining / 500, written only by an update. A zero step
    // gives the full colour, and 250 ms gives half of it, (2, 1, 0.5).
    advance(0);
    EXPECT_EQ(*light->getDiffuse(), CVector3<float>(4, 2, 1));
    advance(250);
    EXPECT_EQ(*light->getDiffuse(), CVector3<float>(2, 1, 0.5f));
    advance(250);
    ASSERT_EQ(effects->flashLights.size(), 1u) << "still there at exactly 0 ms left";
    EXPECT_EQ(effects->flashLights.front().remainingMs, 0);
    EXPECT_EQ(*light->getDiffuse(), CVector3<float>(0, 0, 0));
    EXPECT_EQ(light->getParent(), group.get());
    // Expiry needs a remaining time below zero, so the light outlives 0 ms as a black light and
    // goes at -1.
    advance(1);
    EXPECT_TRUE(effects->flashLights.empty());
    EXPECT_EQ(group->getChildCount(), 0u);
    EXPECT_EQ(light->getRefCount(), 1u) << "only the test holds it";
}

TEST_F(FlashLightTest, OnlyTheFrontIsTestedForExpiry)
{
    CRefPtr<JGroup> g1, g2;
    CRefPtr<JPointLight> first = flash(g1);
    CRefPtr<JPointLight> second = flash(g2);
    // Out of creation order, the back entry is past its time.
    effects->flashLights.back().remainingMs = -100;
    // The front has 490 ms left, so the check stops there and the back entry stays, although it is
    // now at -110.
    advance(10);
    EXPECT_EQ(effects->flashLights.size(), 2u);
    effects->flashLights.front().remainingMs = -5;
    // The front falls to -15 and is removed. That makes the second light the front, and at -120 it
    // goes in the same update.
    advance(10);
    EXPECT_TRUE(effects->flashLights.empty()) << "each new front is tested in turn";
}

TEST_F(FlashLightTest, ALightWhoseGroupLeftTheSceneStillLeavesTheGroupAndItsNodes)
{
    CRefPtr<JGroup> scene(new JGroup());
    CRefPtr<JNode> terrain(new JNode());
    effects->attachTo(terrain.get());
    CRefPtr<JGroup> group;
    CRefPtr<JPointLight> light = flash(group);
    scene->addChild(group.get());
    scene->attachChild(*group);
    // The light stays a child of its group, which is no longer in the scene. Removal must
    // therefore work from the light's own parent and not from a walk through the scene.
    scene->removeChild(group.get());
    advance(501);
    EXPECT_EQ(group->getChildCount(), 0u);
    EXPECT_EQ(light->getParent(), nullptr);
    EXPECT_TRUE(terrain->getLights().empty());
    EXPECT_TRUE(light->getLitNodes().empty());
}

TEST_F(FlashLightTest, AttachAndDetachReachEveryQueuedLight)
{
    CRefPtr<JGroup> g1, g2;
    CRefPtr<JPointLight> a = flash(g1), b = flash(g2);
    CRefPtr<JNode> terrain(new JNode());
    effects->attachTo(terrain.get());
    // Attaching the same node again must add neither a second litNodes entry nor a second link
    // from any light.
    effects->attachTo(terrain.get());
    EXPECT_EQ(effects->litNodes.size(), 1u);
    EXPECT_EQ(terrain->getLights().size(), 2u) << "lit at once, each light once";
    EXPECT_EQ(a->getLitNodes().size(), 1u);
    // A light made later lights the attached node too.
    CRefPtr<JGroup> g3;
    CRefPtr<JPointLight> c = flash(g3);
    EXPECT_EQ(c->getLitNodes().count(terrain.get()), 1u);

    // A node never attached, lit by hand: each light is still asked.
    CRefPtr<JNode> stray(new JNode());
    a->addLitNode(*stray);
    c->addLitNode(*stray);
    // stray is not in litNodes, so detachFrom cannot stop when its lookup there fails. b never lit
    // the node, which also covers a light with nothing to undo.
    effects->detachFrom(stray.get());
    EXPECT_EQ(effects->litNodes.size(), 1u);
    EXPECT_TRUE(stray->getLights().empty());

    effects->detachFrom(terrain.get());
    EXPECT_TRUE(effects->litNodes.empty());
    EXPECT_TRUE(terrain->getLights().empty());
}

TEST_F(FlashLightTest, AnUpdateWithoutLightsOnlyMovesTheLastUpdateAcrossTheWrap)
{
    getClock().advance(0xFFFFFFFFu - getClock().getTime() - 99); // 100 ms before the wrap
    // Brings lastUpdateMs up to the clock while the queue is empty. Without it the long jump would
    // be charged to the light made below.
    effects->update();
    EXPECT_EQ(effects->lastUpdateMs, 0xFFFFFF9Cu);
    CRefPtr<JNode> terrain(new JNode());
    effects->attachTo(terrain.get());
    CRefPtr<JGroup> group;
    CRefPtr<JPointLight> light = flash(group);
    // The clock wraps from 0xFFFFFF9C to 100. In unsigned arithmetic 100 - 0xFFFFFF9C is 200, so
    // 500 - 200 = 300 ms remain.
    advance(200);
    EXPECT_EQ(effects->lastUpdateMs, 100u);
    ASSERT_EQ(effects->flashLights.size(), 1u);
    EXPECT_EQ(effects->flashLights.front().remainingMs, 300) << "an unsigned difference";
    advance(400);
    EXPECT_TRUE(effects->flashLights.empty());
    advance(7);
    EXPECT_EQ(effects->lastUpdateMs, 507u);
    EXPECT_EQ(effects->litNodes.size(), 1u);
    EXPECT_EQ(effects->maxFlashLights, 4);
}

TEST_F(FlashLightTest, TheAttenuationDoublesTheLightAtItsOriginAndHalvesItAtTheDistance)
{
    CRefPtr<JPointLight> light;
    EXPECT_EQ(&makeFlashLight(light, 50.0f), &light);
    ASSERT_NE(light->getAttenuation(), nullptr);
    // The light is divided by 0.5 + 0.0002 * d * d. At the origin that is 0.5, doubling the light;
    // at 50 it is 0.5 + 0.5 = 1, half as bright as at the origin. The last factor is 0.5 /
    // (distance * distance), so a distance of 10 gives 0.005.
    EXPECT_EQ(*light->getAttenuation(), CVector3<float>(0.5f, 0.0f, 0.0002f));
    EXPECT_EQ(*light->getPosition(), CVector3<float>(0, 0, 0));
    EXPECT_EQ(light->getStoredValues(), (std::array<float, 4>{5.0f, 100.0f, 50.0f, 0.1f}));
    EXPECT_EQ(light->getParent(), nullptr) << "the caller places it";
    EXPECT_EQ(effects->flashLights.back().light, light);
    EXPECT_EQ(effects->flashLights.back().remainingMs, 500);
    CRefPtr<JPointLight> near;
    makeFlashLight(near, 10.0f);
    EXPECT_FLOAT_EQ(near->getAttenuation()->z, 0.005f);
}

// Uses the plain fixture, so no effects object exists at first: an update is then ignored, but
// asking for a light throws and leaves the caller's pointer null.
TEST_F(EffectsFixture, FlashLightsAndTheUpdateBeforeThePreload)
{
    updateGameEffects(); // nothing to update
    CRefPtr<JPointLight> light;
    try {
        makeFlashLight(light, 50.0f);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Flash light requested before the effect preload");
    }
    EXPECT_EQ(light, nullptr);
    initGameEffects(2);
    makeFlashLight(light, 50.0f);
    getClock().advance(600);
    updateGameEffects();
    EXPECT_TRUE(getGameEffects()->flashLights.empty());
    EXPECT_EQ(getGameEffects()->lastUpdateMs, getClock().getTime());
}

} // namespace
