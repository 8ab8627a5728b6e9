// The damage side of JVehicle: blasts, destroyed units, their explosions
// and fires, and the road they block.
#include "game/objects/ground/Vehicle.h"

#include "engine/core/scene/AddAndAttach.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/Explosions.h"
#include "game/objects/effects/ParticleFiles.h"
#include "game/objects/weapons/Flak.h"

#include <cmath>

using namespace Brak;

namespace {

constexpr float kBlockRadius = 40.0f;
constexpr float kCraterRadius = 20.0f;
constexpr float kExplosionBlock = 20.0f;
// explodeUnit multiplies this by kExplosionBlock for the road it blocks: 2 x 20 = 40, the same
// radius as kBlockRadius. Keep the three in step when one changes.
constexpr float kDestroyedScale = 2.0f;
constexpr float kFireSpacing = 4.0f;
constexpr int kFireLengthMs = 30000;

float length(const CVector3<float>& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
CVector3<float> translationOf(const CMatrix& m) { return {m._41, m._42, m._43}; }

// A name the model lacks is skipped, so a unit without a wreck node can still be destroyed.
void show(JScene& scene, const char* name, bool visible)
{
    auto it = scene.namedNodes.find(name);
    if (it != scene.namedNodes.end() && it->second)
        it->second->setVisible(visible);
}

} // namespace

void JVehicle::blockRoad(const CVector3<float>& at, float radius)
{
    IGameWorld* world = getGameWorld();
    if (IRoadNetwork* roads = world ? world->roads() : nullptr)
        roads->blockRoadsAround(at, radius);
}

// Tests each unit on its own, so one blast can hit several units, each with its own distance.
void JVehicle::applyBlast(JGameObject* attacker, const CVector3<float>& point, float damage, float falloff,
                          float radius)
{
    if (radius == 0.0f)
        return;
    // A unit's own blast may reach here again: walk a snapshot.
    const std::vector<JVehicleUnit*> snapshot = units;
    for (JVehicleUnit* unit : snapshot) {
        JNode* node = unit->node;
        const float d = length(translationOf(node->getWorldMatrix()) - point);
        CBoundingBox<float> box;
        node->getBoundingBox(box);
        float extent = 0.0f;
        // The mean of the three box sides widens the blast's reach: a 12 x 3 x 3 box gives 6, so a
        // radius of 20 hits while d is below 26. An empty box adds nothing.
        if (!box.isEmpty()) {
            const CVector3<float> size = box.max - box.min;
            extent = (std::fabs(size.x) + std::fabs(size.y) + std::fabs(size.z)) / 3.0f;
        }
        if (d < extent + radius)
            applyBlastHit(attacker, node, damage, falloff, d);
    }
}

void JVehicle::onHit(CHitRecord& hit)
{
    JVehicleUnit* unit = unitOf(hit.part);
    // The destroyed flag lets a wreck be hit again without a second explosion.
    if (unit && unit->strength <= 0.0f && !unit->destroyed)
        destroyUnit(*unit);
    if (life <= 0.0f)
        lifeState = LifeState::Destroyed;
}

void JVehicle::destroyUnit(JVehicleUnit& unit)
{
    // Set before the explosion, so that a hit arriving during the steps below finds the unit
    // already destroyed in onHit.
    unit.destroyed = true;
    unit.stopDust();
    if (unit.flak)
        unit.flak->outOfAction = true;
    unit.strength = 0.0f;
    explodeUnit(unit, kDestroyedScale);
    startUnitFire(unit, translationOf(unit.node->getWorldMatrix()));
    if (unit.scene) {
        show(*unit.scene, "!", false);
        show(*unit.scene, "#1", true);
    }
    // A tight vehicle is never uncoupled: all of it stops, and every unit blocks the road where it
    // is now.
    if (tight) {
        startStopping();
        for (JVehicleUnit* part : units)
            blockRoad(translationOf(part->node->getWorldMatrix()), kBlockRadius);
        return;
    }
    if (unit.node == firstUnitNode)
        startStopping();
    // Only the link to the front is cut. The links behind must hold, since the loop below walks
    // them to reach the units left standing. The destroyed unit is not in that loop because
    // explodeUnit has already blocked the road around it.
    uncouple(unit);
    for (JVehicleUnit* behind = nextOf(unit); behind; behind = nextOf(*behind)) {
        behind->stopDust();
        blockRoad(translationOf(behind->node->getWorldMatrix()), kBlockRadius);
    }
}

void JVehicle::explodeUnit(JVehicleUnit& unit, float scale)
{
    const CVector3<float> p = translationOf(unit.node->getWorldMatrix());
    IGameWorld* world = getGameWorld();
    // Without a world group only the visible effect is left out; the terrain update and the road
    // block still follow.
    if (world && world->group()) {
        CRefPtr<JGroup> explosion;
        makeUnitExplosion(explosion);
        const CMatrix own = explosion->getTransformSlot().getValueOr(CMatrix::identity());
        // The scale comes first, so it enlarges the effect about its own origin; the effect's own
        // transform and the move to p are not enlarged.
        explosion->setTransform(CMatrix::createScaling(CVector3<float>(scale, scale, scale)) * own *
                                CMatrix::createTranslation(p));
        Brak::addAndAttach(*world->group(), explosion.get());
    }
    getTerrainView().updateVerticesAround(p.x, p.z, kCraterRadius);
    blockRoad(p, scale * kExplosionBlock);
}

void JVehicle::startUnitFire(JVehicleUnit& unit, const CVector3<float>& point)
{
    auto* holder = dynamic_cast<JGroup*>(unit.node);
    if (!holder)
        return;
    // In the unit's space the fire moves with the unit, and the spacing test compares points that
    // stay put while it drives.
    const CVector3<float> local = point.transformCoord(unit.node->getInverseWorldMatrix());
    for (const auto& [fire, node] : unit.fires) {
        const CMatrix at = node->getTransformSlot().getValueOr(CMatrix::identity());
        if (length(translationOf(at) - local) < kFireSpacing)
            return;
    }
    // The fire needs a group of its own as emitter: emitFrom returns null for any other node, and
    // its result is used unchecked below.
    CRefPtr<JGroup> node(new JGroup(CMatrix::createTranslation(local)));
    Brak::addAndAttach(*holder, node.get());
    CRefPtr<JParticleSystem2> fire = emitFrom(particlefiles::objectBurn, node.get());
    fire->stop = kFireLengthMs;
    fadeBurnColour(*fire);
    unit.fires.emplace_back(fire, CRefPtr<JNode>(node.get()));
}
