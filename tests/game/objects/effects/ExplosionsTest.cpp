// The explosion and fire builders over fixture descriptions: what each
// returns and where its parts go, the water systems' emission, the torpedo
// wake's interval, the ship swirls, the building burn's fading colour, and
// the errors before the preload and for a missing description.
#include "EffectsFixture.h"

#include "game/support/FakeGameWorld.h"

#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Clock.h"
#include "engine/core/values/Path.h"
#include "engine/render/particles/ParticleCache.h"
#include "engine/render/sound/Sound3D.h"
#include "game/objects/effects/Explosions.h"
#include "game/objects/effects/ModelParticles.h"
#include "game/objects/effects/SheetParticles.h"
#include "game/objects/effects/SpawnDelayValue.h"
#include "game/objects/sound/GameSound3D.h"

#include <climits>
#include <filesystem>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

using namespace Brak;

namespace {

using CColour = CVector4<float>;

// SetUp writes these names, and other tests rewrite or delete the same files, so a description
// that a builder loads has to be listed here.
const char* const kDescriptions[] = {"flack_explosion.txt", "air_explosion.txt", "ground_explosion.txt",
    "unit_explosion.txt", "water_explosion.txt", "dust_smoke.txt", "building_burn.txt"};

// The preload's media, a 4x4 white texture, a puff material and the seven
// descriptions; a sound table whose three hit sounds play waves of their
// own names.
class ExplosionsTest : public EffectsFixture {
protected:
    // The base class comes first, since it mounts the folder the files go into. The sound table is
    // loaded last because it reads the sounds.txt written just before.
    void SetUp() override
    {
        EffectsFixture::SetUp();
        writeExplosionMedia({std::begin(kDescriptions), std::end(kDescriptions)});
        loadSoundTable();
    }
    void TearDown() override
    {
        // The fixture's reset has no call for the particle caches. Left filled, they could hand
        // the next test a template from this one, as each test writes descriptions under the same
        // names.
        clearParticleCaches();
        EffectsFixture::TearDown();
    }

    // The emitter the builder put under the world's group: its last child.
    JParticleSystem2* lastEmitter() const
    {
        // Gives null when the world has no children or when the last one is not an emitter. Call
        // it right after the builder, before anything else is attached to the world; the pointer
        // is borrowed from the world's group.
        const auto& children = world.root->getChildren();
        return children.empty() ? nullptr : dynamic_cast<JParticleSystem2*>(children.back().get());
    }

    // The builders reach this world through the global that setGameWorld sets, not through a
    // parameter.
    gametest::FakeGameWorld world;
};

struct CExplosionCase {
    const char* name;
    // The builder stores the new group in the reference it is given and returns that same
    // reference.
    CRefPtr<JGroup>& (*make)(CRefPtr<JGroup>&);
    const char* wave; // the hit sound's file
    bool light;
    float lightHeight;
};

// The ground and unit explosions share a sound and lift their light 20 above the group's origin.
// Water is the one row without a light, so its height is not used.
const CExplosionCase kExplosions[] = {
    {"flak", &makeFlakExplosion, "air.wav", true, 0.0f},
    {"air", &makeAirExplosion, "air.wav", true, 0.0f},
    {"ground", &makeGroundExplosion, "ground.wav", true, 20.0f},
    {"unit", &makeUnitExplosion, "ground.wav", true, 20.0f},
    {"water", &makeWaterExplosion, "water.wav", false, 0.0f},
};

TEST_F(ExplosionsTest, EachExplosionIsAGroupWithItsSoundAndLightAndAnEmitterUnderTheWorld)
{
    initGameEffects(2);
    for (const CExplosionCase& c : kExplosions) {
        SCOPED_TRACE(c.name);
        // Emitters and flash lights pile up from row to row, so both counts are taken again before
        // each builder and the checks look for one more.
        const std::size_t worldChildren = world.root->getChildCount();
        const std::size_t lights = getGameEffects()->flashLights.size();
        CRefPtr<JGroup> group;
        // Comparing addresses shows that the caller's own reference comes back, not a copy of it.
        EXPECT_EQ(&c.make(group), &group);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->getParent(), nullptr) << "the caller places the group";
        ASSERT_TRUE(group->getTransformSlot().getValuePtr());
        EXPECT_EQ(*group->getTransformSlot().getValuePtr(), CMatrix::identity());

        ASSERT_EQ(world.root->getChildCount(), worldChildren + 1);
        JParticleSystem2* emitter = lastEmitter();
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->getParent(), world.root.get());
        // The emitter hangs under the world but is tied to the group by this link, which lets the
        // particles follow wherever the caller puts the group.
        EXPECT_EQ(emitter->getParticleGroup(), group.get());
        EXPECT_EQ(emitter->stop, 400) << "a copy of the description";

        // Water: ring, splash, sound; the others: sound, light.
        const auto& children = group->getChildren();
        ASSERT_EQ(children.size(), c.light ? 2u : 3u);
        // With a light the sound is child 0 and the light child 1. On water the ring and the
        // splash take 0 and 1, so the sound is child 2.
        auto* sound = dynamic_cast<JGameSound3D*>(children[c.light ? 0 : 2].get());
        ASSERT_NE(sound, nullptr);
        // The copy can't be recognised by its address, so the file name tells which entry of the
        // table it came from.
        EXPECT_EQ(sound->getParams().fname, c.wave);
        EXPECT_TRUE(sound->isVisible());
        EXPECT_EQ(sound->getParent(), group.get());
        ASSERT_NE(sound->getSoundNode(), nullptr);
        EXPECT_FALSE(sound->getSoundNode()->isLooping());
        const CSharedEffects& shared = getSharedEffects();
        for (const JGameSound3D* table : {shared.airHitSound, shared.groundHitSound, shared.waterHitSound})
            EXPECT_NE(sound, table) << "a copy, not the table's sound";

        if (c.light) {
            auto* light = dynamic_cast<JPointLight*>(children[1].get());
            ASSERT_NE(light, nullptr);
            EXPECT_EQ(light->getParent(), group.get());
            EXPECT_EQ(*light->getTransformSlot().getValuePtr(),
                CMatrix::createTranslation(CVector3<float>(0, c.lightHeight, 0)));
            EXPECT_EQ(*light->getAttenuation(), CVector3<float>(0.5f, 0.0f, 0.0002f));
            ASSERT_EQ(getGameEffects()->flashLights.size(), lights + 1);
            // The list for flash lights refers to the same light that hangs in the group.
            EXPECT_EQ(getGameEffects()->flashLights.back().light.get(), light);
        } else {
            EXPECT_EQ(getGameEffects()->flashLights.size(), lights) << "no light on water";
            const JMaterial2* materials[] = {shared.waterRingMaterial.get(), shared.waterSplashMaterial.get()};
            const std::uint32_t capacities[] = {1, 3};
            // Emission starts at 100 ms with one sheet every 100 ms. The ring's window of 50 ms
            // ends at 150, which leaves room for the sheet at 100 only. The splash's 250 ms end at
            // 350 and take in 100, 200 and 300. That matches the capacities 1 and 3.
            const int durations[] = {50, 250};
            for (std::size_t i = 0; i < 2; ++i) {
                auto* system = dynamic_cast<JParticleSystem*>(children[i].get());
                ASSERT_NE(system, nullptr) << i;
                auto* sheets = dynamic_cast<JMeltSheetParticles*>(system->getGeometry());
                ASSERT_NE(sheets, nullptr) << i;
                EXPECT_EQ(sheets->getMaxParticles(), capacities[i]);
                EXPECT_EQ(sheets->getModelSource(), nullptr);
                EXPECT_EQ(system->getMaterial(), materials[i]);
                EXPECT_EQ(system->getEmitter(), nullptr);
                EXPECT_EQ(system->getInterval(), 100);
                EXPECT_EQ(system->duration, durations[i]);
                EXPECT_EQ(system->startTime, 100);
                EXPECT_FALSE(system->removeWhenDone);
            }
        }
    }
}

TEST_F(ExplosionsTest, TheWaterSystemsEmitOneAndThreeSheetsAHundredMillisecondsApart)
{
    initGameEffects(2);
    CRefPtr<JGroup> group;
    makeWaterExplosion(group);
    CRefPtr<JGroup> root(new JGroup());
    root->addChild(group.get());
    root->attachChild(*group);
    // The frames below move what hangs under the scene root, so the group has to be in that tree
    // before the first one.
    setSceneRoot(CRefPtr<JNode>(root.get()));
    // The casts are unchecked and rely on the builder's child order: ring first, splash second.
    const JParticleGeometry* ring = static_cast<JParticleSystem&>(*group->getChild(0)).getGeometry();
    const JParticleGeometry* splash = static_cast<JParticleSystem&>(*group->getChild(1)).getGeometry();
    std::vector<int> ringTimes, splashTimes;
    std::uint32_t ringCount = 0, splashCount = 0;
    // Steps of 10 ms fix each emission to within one frame. Running to 600 goes well past the end
    // of both windows, at 150 and 350 ms, so a sheet too many would be seen.
    for (int t = 10; t <= 600; t += 10) {
        frameMove(10);
        // A time is noted once per frame in which the count changed. Two sheets in one frame would
        // give a single time, which is why the totals are checked as well.
        if (ring->getEmittedCount() != ringCount)
            ringTimes.push_back(t), ringCount = ring->getEmittedCount();
        if (splash->getEmittedCount() != splashCount)
            splashTimes.push_back(t), splashCount = splash->getEmittedCount();
    }
    // The scene root is global and would otherwise keep this test's tree into the next one.
    setSceneRoot(nullptr);
    EXPECT_EQ(ringCount, 1u);
    EXPECT_EQ(splashCount, 3u);
    EXPECT_EQ(ringTimes, (std::vector<int>{100}));
    EXPECT_EQ(splashTimes, (std::vector<int>{100, 200, 300}));
}

// The builders hang their emitters under the game instance and place the
// particles through the particle group: they start where the caller puts
// the group (or the dust or burn node), not at the game instance's origin.
TEST_F(ExplosionsTest, ParticlesStartWhereTheCallerPlacesTheirGroup)
{
    // A still puff every 10 ms.
    for (const char* name : kDescriptions)
        dir.write(std::string("particles/") + name,
            "Material \"puff_mat.txt\"\nParticle { Emit { Delay 0.01 Stop 400 } LifeTime { Base 1000 } }\n");
    // The descriptions above replace those from SetUp. That works because no builder has run yet,
    // so no template is in the cache.
    initGameEffects(2);
    setSceneRoot(CRefPtr<JNode>(world.root.get()));
    const auto attach = [](JGroup& parent, JNode* child) {
        parent.addChild(child);
        parent.attachChild(*child);
    };
    const auto expectPuffsAt = [](const JParticleSystem2& emitter, JNode& group, const CVector3<float>& at) {
        // One puff every 10 ms makes two in the single frame of 20 ms that precedes each call.
        ASSERT_EQ(emitter.getParticles().size(), 2u);
        for (const JParticleSystem2::CParticle& p : emitter.getParticles()) {
            // Particle positions are stored relative to the particle group, so the group's world
            // matrix is needed to get the place where a puff is seen.
            const CVector3<float> seen = p.position.transformCoord(group.getWorldMatrix());
            EXPECT_NEAR(seen.x, at.x, 1e-3);
            EXPECT_NEAR(seen.y, at.y, 1e-3);
            EXPECT_NEAR(seen.z, at.z, 1e-3);
        }
    };
    // A flak burst 900 units from its gun, and the other explosions.
    const CVector3<float> burst(300, 400, -900);
    for (const CExplosionCase& c : kExplosions) {
        SCOPED_TRACE(c.name);
        CRefPtr<JGroup> group;
        c.make(group);
        JParticleSystem2* emitter = lastEmitter();
        ASSERT_NE(emitter, nullptr);
        // The caller places the group after the builder returns but before the first frame, as the
        // puffs are only emitted in frameMove.
        group->setTransform(CMatrix::createTranslation(burst));
        attach(*world.root, group.get());
        frameMove(20);
        expectPuffsAt(*emitter, *group, burst);
        // The emitter stays under the world while the later rows run their frames, so it is told
        // to stop adding puffs.
        emitter->emitting = false;
    }
    {
        SCOPED_TRACE("dust: the node on a part of a building, the system under the building");
        CRefPtr<JGroup> building(new JGroup(CMatrix::createTranslation(CVector3<float>(-50, 0, 80))));
        CRefPtr<JGroup> part(new JGroup(CMatrix::createTranslation(CVector3<float>(4, 6, 0))));
        attach(*world.root, building.get());
        attach(*building, part.get());
        CRefPtr<JNode> node;
        CRefPtr<JParticleSystem2> dust;
        makeDustSmoke(dust, node);
        attach(*part, node.get());
        attach(*building, dust.get());
        frameMove(20);
        // The node's place is the building's (-50, 0, 80) plus the part's (4, 6, 0). Puffs placed
        // by the system's own parent would appear at the building's origin instead.
        expectPuffsAt(*dust, *node, CVector3<float>(-46, 6, 80));
    }
    {
        SCOPED_TRACE("burn: a node at the hit point under the game instance");
        CRefPtr<JNode> node(new JNode(CMatrix::createTranslation(CVector3<float>(20, 3, -7))));
        CRefPtr<JParticleSystem2> burn;
        makeBuildingBurn(burn, node.get());
        attach(*world.root, node.get());
        attach(*world.root, burn.get());
        frameMove(20);
        // The system hangs directly under the world, so the offset (20, 3, -7) can only come from
        // the node passed to the builder.
        expectPuffsAt(*burn, *node, CVector3<float>(20, 3, -7));
    }
    setSceneRoot(nullptr);
}

TEST_F(ExplosionsTest, DustSmokeStoresItsNewNodeInTheOutReference)
{
    CRefPtr<JNode> held(new JNode());
    // Two references now share the old node. When the builder overwrites this one, the count read
    // through the other falls from 2 to 1.
    CRefPtr<JNode> node = held;
    CRefPtr<JParticleSystem2> dust;
    EXPECT_EQ(&makeDustSmoke(dust, node), &dust) << "needs no preload";
    ASSERT_NE(dust, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node, held);
    EXPECT_EQ(held->getRefCount(), 1u) << "what the reference held is released";
    // Without a transform of its own the node takes the place of whatever the caller attaches it
    // to.
    EXPECT_FALSE(node->hasTransform());
    EXPECT_EQ(dust->getParticleGroup(), node.get());
    EXPECT_EQ(dust->getParent(), nullptr);
    EXPECT_EQ(node->getParent(), nullptr);
    EXPECT_EQ(dust->stop, 400);
    CRefPtr<JParticleSystem2> cached;
    // The second load under the same name gives the cached template, against which the builder's
    // result is compared.
    loadParticleSystem(cached, "dust_smoke.txt", "particles");
    EXPECT_NE(dust, cached) << "a copy of the cached template";
}

TEST_F(ExplosionsTest, ATorpedoWakeHangsItsEmitterUnderTheTorpedoAndPacesByDistance)
{
    initGameEffects(2);
    CRefPtr<JGroup> torpedo(new JGroup(CMatrix::identity()));
    CRefPtr<JParticleSystem> wake;
    EXPECT_EQ(&makeTorpedoWake(wake, *torpedo), &wake);
    ASSERT_NE(wake, nullptr);
    EXPECT_TRUE(wake->removeWhenDone);
    EXPECT_EQ(wake->getParent(), nullptr) << "the caller attaches the system";
    EXPECT_EQ(wake->getMaterial(), getSharedEffects().torpedoWakeMaterial.get());
    auto* sheets = dynamic_cast<JTorpedoSheets*>(wake->getGeometry());
    ASSERT_NE(sheets, nullptr);
    EXPECT_EQ(sheets->getMaxParticles(), 1000u);
    ASSERT_EQ(torpedo->getChildCount(), 1u);
    // The builder itself adds this node to the torpedo, while the system is left for the caller to
    // attach. With no transform the node sits at the torpedo's origin and moves with it.
    EXPECT_EQ(torpedo->getChild(0), wake->getEmitter());
    EXPECT_EQ(wake->getEmitter()->getParent(), torpedo.get());
    EXPECT_FALSE(wake->getEmitter()->hasTransform());
    // The interval is not a fixed number but a connected value, worked out from the torpedo's
    // speed.
    ASSERT_TRUE(wake->getIntervalSlot().isConnected());
    auto* delay = dynamic_cast<JSpawnDelayValue*>(wake->getIntervalSlot().get());
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->getNode(), torpedo.get());
    EXPECT_EQ(delay->getSpacing(), 1.0f);
    EXPECT_EQ(delay->getMaxDelay(), 300);
    frameMove(10); // starts the frame's list of changed values
    // With no speed the distance is never covered, so the longest delay of 300 ms applies.
    EXPECT_EQ(wake->getInterval(), 300) << "at rest";
    torpedo->setVelocity(CVector3<float>(0, 6, 8));
    frameMove(10);
    // The velocity (0, 6, 8) has length 10. A spacing of 1 takes 1/10 s, or 100 ms, at that speed,
    // and the value reads one millisecond more.
    EXPECT_EQ(wake->getInterval(), 101) << "at speed 10";
}

TEST_F(ExplosionsTest, ShipSwirlsAreTwoSystemsOfTheSwirlMaterial)
{
    initGameEffects(2);
    CRefPtr<JNode> a(new JNode()), b(new JNode());
    CRefPtr<JGroup> swirls;
    EXPECT_EQ(&makeShipSwirls(swirls, a.get(), b.get()), &swirls);
    ASSERT_NE(swirls, nullptr);
    EXPECT_FALSE(swirls->hasTransform());
    ASSERT_EQ(swirls->getChildCount(), 2u);
    auto* first = dynamic_cast<JParticleSystem*>(swirls->getChild(0));
    auto* second = dynamic_cast<JParticleSystem*>(swirls->getChild(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The two systems use different geometry classes, so the casts also check which one comes
    // first.
    auto* g1 = dynamic_cast<JSwirlParticles1*>(first->getGeometry());
    auto* g2 = dynamic_cast<JSwirlParticles2*>(second->getGeometry());
    ASSERT_NE(g1, nullptr);
    ASSERT_NE(g2, nullptr);
    EXPECT_EQ(g1->getMaxParticles(), 4u);
    EXPECT_EQ(g2->getMaxParticles(), 15u);
    EXPECT_EQ(first->getInterval(), 800);
    EXPECT_EQ(second->getInterval(), 1000);
    // The nodes go in by argument order: the first system emits from a, the second from b.
    EXPECT_EQ(first->getEmitter(), a.get());
    EXPECT_EQ(second->getEmitter(), b.get());
    for (JParticleSystem* s : {first, second}) {
        EXPECT_EQ(s->getMaterial(), getSharedEffects().swirlMaterial.get());
        EXPECT_EQ(s->getParent(), swirls.get());
        // Unlike a torpedo wake, these systems are not removed when done.
        EXPECT_FALSE(s->removeWhenDone);
    }
    EXPECT_EQ(a->getParent(), nullptr) << "the emitters stay where they are";
}

// The burn's colour path and alpha, or null path when the colour is not
// connected.
struct CBurnFade {
    // Both pointers are borrowed from the material and must not outlive it.
    const JPath<CColour>* path = nullptr;
    const JAlpha* alpha = nullptr;
};

// The path stays null in three cases: the material has no "Color", the colour is a plain value, or
// it is connected to something other than a path interpolator. The alpha can be null on its own,
// so callers check it separately.
CBurnFade burnFade(const JMaterial2& material)
{
    CBurnFade fade;
    auto it = material.getVectorParameters().find("Color");
    if (it == material.getVectorParameters().end() || !it->second.connected)
        return fade;
    auto* colour = dynamic_cast<JPathInterpolator<CColour>*>(it->second.get());
    if (!colour)
        return fade;
    fade.path = colour->getPath();
    fade.alpha = dynamic_cast<const JAlpha*>(colour->getAlpha());
    return fade;
}

TEST_F(ExplosionsTest, ABuildingBurnFadesItsOwnMaterialCopyOverTheScaledStopTime)
{
    struct CCase {
        const char* what;
        const char* emit;      // inside Emit { }
        const char* timeScale; // the TimeScale entry, or ""
        const char* colour;    // the material's float4 Color, or ""
        std::int32_t length;   // -1: no fade
        CColour c;
    };
    // The length is the stop time multiplied by the time scale: 3000 * 2 = 6000, and 2500 without
    // a scale stays 2500. Doubling 2147483000 passes the top of a 32-bit int, so INT_MAX is
    // expected, and a stop of 0 is raised to 1 ms. Without a stop time there is nothing to fade
    // towards, and the colour stays a plain value.
    const CCase cases[] = {
        {"stop 3000", "Stop 3000", "TimeScale 1", "float4 Color { 1 0.5 0.25 0.8 }", 3000, {1, 0.5f, 0.25f, 0.8f}},
        {"time scale 2", "Stop 3000", "TimeScale 2", "float4 Color { 1 0.5 0.25 0.8 }", 6000, {1, 0.5f, 0.25f, 0.8f}},
        {"no colour: white", "Stop 2500", "", "", 2500, {1, 1, 1, 1}},
        {"no stop: the colour stays", "", "TimeScale 1", "float4 Color { 1 0.5 0.25 0.8 }", -1, {1, 0.5f, 0.25f, 0.8f}},
        {"near the top, clamped", "Stop 2147483000", "TimeScale 2", "", INT_MAX, {1, 1, 1, 1}},
        {"a length below 1 ms", "Stop 0", "TimeScale 1", "", 1, {1, 1, 1, 1}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row rewrites the same two files. Both caches have to be emptied first, or the
        // builder would get the material and description of the row before.
        clearParticleCaches();
        clearResourceCaches();
        dir.write("particles/burn_mat.txt", std::string("\"puff.fx\"\ntexture puff \"white.tga\"\n") + c.colour + "\n");
        dir.write("particles/building_burn.txt", std::string("Material \"burn_mat.txt\"\nParticle { Emit { ") +
                                                     c.emit + " } LifeTime { Base 1000 } " + c.timeScale + " }\n");
        CRefPtr<JNode> fireGroup(new JNode());
        CRefPtr<JParticleSystem2> burn;
        EXPECT_EQ(&makeBuildingBurn(burn, fireGroup.get()), &burn) << "needs no preload";
        ASSERT_NE(burn, nullptr);
        EXPECT_EQ(burn->getParticleGroup(), fireGroup.get());
        CRefPtr<JMaterial2> shared;
        // This load gives the material that the cache shares. The fade must have been connected to
        // the burn's copy alone, or other users of this material would fade with it.
        loadParticleMaterial(shared, "burn_mat.txt", "particles");
        ASSERT_NE(burn->getMaterial(), nullptr);
        EXPECT_NE(burn->getMaterial(), shared.get()) << "a copy of its own";
        EXPECT_TRUE(burnFade(*shared).path == nullptr) << "the shared material keeps its colour";

        const CBurnFade fade = burnFade(*burn->getMaterial());
        if (c.length < 0) {
            EXPECT_EQ(fade.path, nullptr);
            EXPECT_EQ(burn->getMaterial()->getVectorParameters().at("Color").get()->getValue(), c.c);
            continue;
        }
        ASSERT_NE(fade.path, nullptr);
        // Two equal keys at 0 and 0.7 hold the colour, and the last one keeps red, green and blue
        // and takes only the fourth component to 0. The first row goes from (1, 0.5, 0.25, 0.8) to
        // (1, 0.5, 0.25, 0).
        const auto& keys = fade.path->getKeys();
        ASSERT_EQ(keys.size(), 3u);
        EXPECT_EQ(keys[0].time, 0.0f);
        EXPECT_EQ(keys[1].time, 0.7f);
        EXPECT_EQ(keys[2].time, 1.0f);
        EXPECT_EQ(keys[0].value, c.c);
        EXPECT_EQ(keys[1].value, c.c);
        EXPECT_EQ(keys[2].value, CColour(c.c.x, c.c.y, c.c.z, 0.0f));
        ASSERT_NE(fade.alpha, nullptr);
        EXPECT_EQ(fade.alpha->getIncreasingAlphaDuration(), c.length);
        // A single pass, so the colour rests at the last key and does not start again.
        EXPECT_EQ(fade.alpha->getLoopCount(), 1);
        EXPECT_EQ(fade.alpha->getTime(), 0);
        EXPECT_TRUE(fade.alpha->getSineEase());
        EXPECT_TRUE(fade.alpha->isRunning());
    }
}

TEST_F(ExplosionsTest, TheBurnColourHoldsThenFadesToTransparentAtTheStopTime)
{
    dir.write("particles/burn_mat.txt", "\"puff.fx\"\nfloat4 Color { 1 0.5 0.25 0.8 }\n");
    dir.write("particles/building_burn.txt",
        "Material \"burn_mat.txt\"\nParticle { Emit { Stop 1000 } LifeTime { Base 100 } TimeScale 1 }\n");
    CRefPtr<JParticleSystem2> burn;
    // A null particle group is accepted here; only the material's fade matters to this test.
    makeBuildingBurn(burn, nullptr);
    // The value belongs to the burn's material, so burn has to stay alive while this reference is
    // read.
    auto& colour = *burn->getMaterial()->getVectorParameters().at("Color").get();
    EXPECT_EQ(colour.getValue(), CColour(1, 0.5f, 0.25f, 0.8f));
    // Eased: (sin((a - 0.5) pi) + 1) / 2 reaches 0.7 at a = 0.6310.
    getClock().advance(600);
    // At a = 0.6 the eased value is (sin(0.1 pi) + 1) / 2 = 0.655, still short of the key at 0.7,
    // so the colour is unchanged.
    EXPECT_EQ(colour.getValue(), CColour(1, 0.5f, 0.25f, 0.8f));
    getClock().advance(100);
    // At a = 0.7 the eased value is 0.794, about 0.31 of the way from the key at 0.7 to the one at
    // 1. The fourth component is then near 0.8 * 0.69 = 0.55, which lies between the two bounds.
    EXPECT_LT(colour.getValue().w, 0.8f);
    EXPECT_GT(colour.getValue().w, 0.5f);
    getClock().advance(400);
    // The clock stands at 1100 ms, past the length of 1000, and the value stays at the last key.
    EXPECT_EQ(colour.getValue(), CColour(1, 0.5f, 0.25f, 0.0f));
}

TEST_F(ExplosionsTest, BuildersBeforeThePreloadAndWithoutADescription)
{
    CRefPtr<JGroup> torpedo(new JGroup());
    const std::vector<std::pair<const char*, std::function<void()>>> shared{
        {"flak", [] { CRefPtr<JGroup> g; makeFlakExplosion(g); }},
        {"air", [] { CRefPtr<JGroup> g; makeAirExplosion(g); }},
        {"ground", [] { CRefPtr<JGroup> g; makeGroundExplosion(g); }},
        {"unit", [] { CRefPtr<JGroup> g; makeUnitExplosion(g); }},
        {"water", [] { CRefPtr<JGroup> g; makeWaterExplosion(g); }},
        {"wake", [&] { CRefPtr<JParticleSystem> s; makeTorpedoWake(s, *torpedo); }},
        {"swirls", [] { CRefPtr<JGroup> g; makeShipSwirls(g, nullptr, nullptr); }},
    };
    for (const auto& [name, make] : shared) {
        SCOPED_TRACE(name);
        EXPECT_THROW(make(), std::logic_error);
    }
    // The counts show that each builder gave up before attaching anything to the world or the
    // torpedo.
    EXPECT_EQ(world.root->getChildCount(), 0u) << "nothing half built";
    EXPECT_EQ(torpedo->getChildCount(), 0u);

    // Dust and burns need no preload; a missing description is the
    // loader's error, whoever asks.
    initGameEffects(2);
    for (const char* name : kDescriptions)
        std::filesystem::remove(dir.path() / "particles" / name);
    // Deleting the files is not enough: a template still in the cache would be handed out without
    // touching the disk.
    clearParticleCaches();
    const std::vector<std::pair<const char*, std::function<void()>>> described{
        {"flack_explosion.txt", [] { CRefPtr<JGroup> g; makeFlakExplosion(g); }},
        {"water_explosion.txt", [] { CRefPtr<JGroup> g; makeWaterExplosion(g); }},
        {"dust_smoke.txt", [] { CRefPtr<JParticleSystem2> s; CRefPtr<JNode> n; makeDustSmoke(s, n); }},
        {"building_burn.txt", [] { CRefPtr<JParticleSystem2> s; makeBuildingBurn(s, nullptr); }},
    };
    for (const auto& [name, make] : described) {
        SCOPED_TRACE(name);
        std::string loaderError;
        // The expected text is taken from the loader itself, so the test holds whatever its
        // wording is, as long as the builders pass it on unchanged.
        try {
            CRefPtr<JParticleSystem2> s;
            loadParticleSystem(s, name, "particles");
        } catch (const std::exception& e) {
            loaderError = e.what();
        }
        ASSERT_FALSE(loaderError.empty());
        try {
            make();
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& e) {
            // This handler has to stand before the general one, since logic_error derives from
            // std::exception. It would mean that the builder complained about the preload, which
            // has been done by now.
            ADD_FAILURE() << e.what();
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), loaderError);
        }
    }
    // The flak builder failed on its description without leaving a light in the list.
    EXPECT_EQ(getGameEffects()->flashLights.size(), 0u);
}

TEST_F(ExplosionsTest, ExplosionsWithoutAGameWorldAreALogicError)
{
    // With the preload done and the descriptions in place, only the lack of a world can cause the
    // logic errors below.
    initGameEffects(2);
    setGameWorld(nullptr);
    CRefPtr<JGroup> g;
    EXPECT_THROW(makeGroundExplosion(g), std::logic_error);
    EXPECT_THROW(makeWaterExplosion(g), std::logic_error);
    // The global is put back, so the teardown finds the world as SetUp left it.
    setGameWorld(&world);
}

} // namespace
