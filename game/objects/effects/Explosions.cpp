#include "game/objects/effects/Explosions.h"

#include "engine/core/scene/AddAndAttach.h"
#include "engine/core/values/AlphaController.h"
#include "engine/core/values/Path.h"
#include "engine/render/material/Material2.h"
#include "engine/render/particles/ParticleCache.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/effects/GameEffects.h"
#include "game/objects/effects/ModelParticles.h"
#include "game/objects/effects/ParticleFiles.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/effects/SheetParticles.h"
#include "game/objects/effects/SpawnDelayValue.h"
#include "game/objects/sound/GameSound3D.h"

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

using namespace Brak;

namespace {

constexpr const char* kParticleFolder = "particles";
// The flash light of an explosion: twice as bright at its origin as at
// this distance.
constexpr float kFlashDistance = 50.0f;
// A torpedo drops a wake sheet per unit travelled, at least one this often.
constexpr std::int32_t kWakeMaxDelayMs = 300;

// The shared resources; throws before the preload.
CSharedEffects& preloaded(const char* what)
{
    if (!getGameEffects())
        throw std::logic_error(std::string(what) + " requested before the effect preload");
    return getSharedEffects();
}

// The game instance's group that explosion emitters join.
JGroup& worldGroup(const char* what)
{
    IGameWorld* world = getGameWorld();
    JGroup* group = world ? world->group() : nullptr;
    if (!group)
        throw std::logic_error(std::string(what) + " requested without a game world");
    return *group;
}

// A per-use copy of the cached description's particle system.
CRefPtr<JParticleSystem2> loadEmitter(const char* name)
{
    CRefPtr<JParticleSystem2> source;
    loadParticleSystem(source, name, kParticleFolder);
    CRefPtr<JParticleSystem2> copy;
    cloneObject(source.get(), copy, nullptr);
    return copy;
}

// A visible (so playing) copy of a shared hit sound in group.
void addHitSound(JGroup& group, const JGameSound3D* sound)
{
    if (!sound)
        return;
    CRefPtr<JSceneGraphObject> copy;
    cloneTemplate(sound, copy, nullptr);
    JNode& node = static_cast<JNode&>(*copy);
    node.setVisible(true);
    Brak::addAndAttach(group, &node);
}

enum class HitSound { Air, Ground };

// The flak, air, ground and unit explosions: the emitter under the game
// world in the new group's frame, the hit sound and a flash light at
// (0, lightHeight, 0).
CRefPtr<JGroup>& makeLitExplosion(CRefPtr<JGroup>& out, const char* description, HitSound hit, float lightHeight)
{
    CSharedEffects& shared = preloaded("Explosion");
    JGroup& world = worldGroup("Explosion");
    CRefPtr<JParticleSystem2> emitter = loadEmitter(description);
    Brak::addAndAttach(world, emitter.get());
    CRefPtr<JGroup> group(new JGroup(CMatrix::identity()));
    emitter->setParticleGroup(group.get());
    addHitSound(*group, hit == HitSound::Air ? shared.airHitSound : shared.groundHitSound);
    CRefPtr<JPointLight> light;
    makeFlashLight(light, kFlashDistance);
    Brak::addAndAttach(*group, light.get());
    light->setTransform(CMatrix::createTranslation(CVector3<float>(0.0f, lightHeight, 0.0f)));
    out = std::move(group);
    return out;
}

// A water system: melt sheets emitted every 100 ms from the start delay for
// the emission length, in the group's frame.
void addWaterSystem(JGroup& group, std::uint32_t capacity, JMaterial2* material, int durationMs)
{
    CRefPtr<JMeltSheetParticles> sheets(new JMeltSheetParticles(capacity, nullptr));
    CRefPtr<JParticleSystem> system(new JParticleSystem(100, nullptr, sheets.get(), material));
    system->setDuration(durationMs);
    system->setStartTime(100);
    Brak::addAndAttach(group, system.get());
}

// The burn length in milliseconds for a stop time and time scale, clamped
// to 1..INT_MAX (a plain conversion overflows near INT_MAX).
std::int32_t burnLength(int stop, float timeScale)
{
    const double length = std::nearbyint(double(stop) * double(timeScale));
    if (!(length >= 1.0))
        return 1;
    if (length >= double(INT_MAX))
        return INT_MAX;
    return static_cast<std::int32_t>(length);
}

} // namespace

CRefPtr<JGroup>& makeFlakExplosion(CRefPtr<JGroup>& out)
{
    return makeLitExplosion(out, particlefiles::flakExplosion, HitSound::Air, 0.0f);
}

CRefPtr<JGroup>& makeAirExplosion(CRefPtr<JGroup>& out)
{
    return makeLitExplosion(out, particlefiles::airExplosion, HitSound::Air, 0.0f);
}

CRefPtr<JGroup>& makeGroundExplosion(CRefPtr<JGroup>& out)
{
    return makeLitExplosion(out, particlefiles::groundExplosion, HitSound::Ground, 20.0f);
}

CRefPtr<JGroup>& makeUnitExplosion(CRefPtr<JGroup>& out)
{
    return makeLitExplosion(out, particlefiles::unitExplosion, HitSound::Ground, 20.0f);
}

CRefPtr<JGroup>& makeWaterExplosion(CRefPtr<JGroup>& out)
{
    CSharedEffects& shared = preloaded("Explosion");
    JGroup& world = worldGroup("Explosion");
    CRefPtr<JGroup> group(new JGroup(CMatrix::identity()));
    CRefPtr<JParticleSystem2> emitter = loadEmitter(particlefiles::waterExplosion);
    Brak::addAndAttach(world, emitter.get());
    emitter->setParticleGroup(group.get());
    // The ring: one sheet at 100 ms; the splash: three, at 100, 200, 300.
    addWaterSystem(*group, 1, shared.waterRingMaterial.get(), 50);
    addWaterSystem(*group, 3, shared.waterSplashMaterial.get(), 250);
    addHitSound(*group, shared.waterHitSound);
    out = std::move(group);
    return out;
}

CRefPtr<JParticleSystem2>& makeDustSmoke(CRefPtr<JParticleSystem2>& out, CRefPtr<JNode>& node)
{
    CRefPtr<JParticleSystem2> emitter = loadEmitter(particlefiles::dustSmoke);
    node = new JNode();
    emitter->setParticleGroup(node.get());
    out = std::move(emitter);
    return out;
}

void fadeBurnColour(JParticleSystem2& system)
{
    JMaterial2* source = system.getMaterial();
    if (!source)
        return;
    CRefPtr<JMaterial2> material;
    cloneObject(source, material, nullptr);
    // No stop time: the burn never ends and keeps its colour.
    if (system.stop != INT_MAX) {
        CVector4<float> c(1.0f, 1.0f, 1.0f, 1.0f);
        const auto& vectors = material->getVectorParameters();
        auto it = vectors.find("Color");
        if (it != vectors.end() && it->second.get())
            c = it->second.get()->getValue();
        using CKey = JPath<CVector4<float>>::CKey;
        const CKey keys[] = {{0.0f, c}, {0.7f, c}, {1.0f, CVector4<float>(c.x, c.y, c.z, 0.0f)}};
        CRefPtr<JPath<CVector4<float>>> path(new JPath<CVector4<float>>(keys, 3));
        CRefPtr<JAlpha> alpha(new JAlpha(1, burnLength(system.stop, system.getTimeScale()), 0));
        alpha->setSineEase(true);
        CRefPtr<JPathInterpolator<CVector4<float>>> colour(
            new JPathInterpolator<CVector4<float>>(alpha.get(), path.get()));
        material->connectVectorParameter("Color", colour.get());
    }
    system.setMaterial(material.get());
}

CRefPtr<JParticleSystem2>& makeBuildingBurn(CRefPtr<JParticleSystem2>& out, JNode* particleGroup)
{
    CRefPtr<JParticleSystem2> emitter = loadEmitter(particlefiles::buildingBurn);
    emitter->setParticleGroup(particleGroup);
    fadeBurnColour(*emitter);
    out = std::move(emitter);
    return out;
}

CRefPtr<JParticleSystem>& makeTorpedoWake(CRefPtr<JParticleSystem>& out, JGroup& torpedo)
{
    CSharedEffects& shared = preloaded("Torpedo wake");
    CRefPtr<JNode> emitterNode(new JNode());
    CRefPtr<JTorpedoSheets> sheets(new JTorpedoSheets(1000));
    CRefPtr<JParticleSystem> system(
        new JParticleSystem(1, emitterNode.get(), sheets.get(), shared.torpedoWakeMaterial.get()));
    system->removeWhenDone = true;
    CRefPtr<JSpawnDelayValue> interval(new JSpawnDelayValue(1.0f, kWakeMaxDelayMs, &torpedo));
    system->connectInterval(interval.get());
    Brak::addAndAttach(torpedo, emitterNode.get());
    out = std::move(system);
    return out;
}

CRefPtr<JGroup>& makeShipSwirls(CRefPtr<JGroup>& out, JNode* nodeA, JNode* nodeB)
{
    CSharedEffects& shared = preloaded("Ship swirls");
    CRefPtr<JGroup> group(new JGroup());
    CRefPtr<JSwirlParticles1> swirlsA(new JSwirlParticles1(4, nullptr));
    CRefPtr<JSwirlParticles2> swirlsB(new JSwirlParticles2(15, nullptr));
    CRefPtr<JParticleSystem> systemA(new JParticleSystem(800, nodeA, swirlsA.get(), shared.swirlMaterial.get()));
    CRefPtr<JParticleSystem> systemB(new JParticleSystem(1000, nodeB, swirlsB.get(), shared.swirlMaterial.get()));
    Brak::addAndAttach(*group, systemA.get());
    Brak::addAndAttach(*group, systemB.get());
    out = std::move(group);
    return out;
}

void preloadParticleFiles()
{
    for (const char* name : particlefiles::all) {
        CRefPtr<JParticleSystem2> source;
        loadParticleSystem(source, name, kParticleFolder);
        // Its material's effect too: compiled now when a device exists, so
        // that a broken one stops the set-up, not the first explosion.
        if (JMaterial2* material = source->getMaterial())
            if (JMaterial2::EffectValue* effect = material->getEffect())
                effect->getValue();
    }
}
