/*
 * Flies a short-lived piece of debris through the world. Both constructors fix its start position,
 * may hang smoke on it and finish by joining the world's clock. From then on tick moves it and
 * counts remainingMs down, and update, on a later pass, takes the spent piece out of its parent.
 * position and angles are the real state: tick rebuilds the transform from them, so a transform
 * set from outside lasts only until the next tick.
 */
#include "game/objects/effects/Debris.h"

#include "engine/core/scene/AddAndAttach.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/render/material/ModelTextureMap.h"
#include "game/objects/base/TerrainView.h"
#include "game/objects/effects/EffectMakers.h"

#include <cmath>

using namespace Brak;

namespace {

constexpr std::uint32_t kLinear = 2;

CMatrix translation(const CVector3<float>& p) { return CMatrix::createTranslation(p); }

} // namespace

JDebris::JDebris(JNode* source, int lifetimeMs, int smokeMs) : remainingMs(lifetimeMs)
{
    CMatrix placement = CMatrix::identity();
    if (source && source->getFrameNode()) {
        placement = source->getWorldMatrix();
        position = {placement._41, placement._42, placement._43};
    }
    if (source) {
        CRefPtr<JNode> copy;
        cloneObject<JNode>(source, copy, nullptr);
        // The world translation now lives in position, which becomes this group's own transform;
        // left in the copy as well, it would be applied twice. Rotation and scale stay on the
        // copy, because tick overwrites the group's transform.
        placement._41 = placement._42 = placement._43 = 0.0f;
        copy->setTransform(placement);
        Brak::addAndAttach(*this, copy.get());
    }
    if (smokeMs > 0)
        attachSmoke(smokeMs);
    setTransform(translation(position));
    joinClock();
}

JDebris::JDebris(float x, float y, float z, int lifetimeMs) : position(x, y, z), remainingMs(lifetimeMs)
{
    attachSmoke(int(std::lround(float(lifetimeMs) * 0.4f)));
    setTransform(translation(position));
    joinClock();
}

JDebris::~JDebris()
{
    // A piece may outlive its mission (broken off just after a blast): only
    // the world still current holds it on its clock.
    if (clockWorld && clockWorld == getGameWorld())
        clockWorld->removeClockClient(this, 0);
}

void JDebris::joinClock()
{
    clockWorld = getGameWorld();
    if (clockWorld)
        clockWorld->addClockClient(this, 0);
}

void JDebris::attachSmoke(int puffLifeMs)
{
    CRefPtr<JSmokeTrail> made;
    makeSmokeTrail(made, this);
    trail = made.get();
    CRefPtr<JModelTextureMap> map(new JModelTextureMap(loadImage("FX/SmokPuffWhite.tga", nullptr).get()));
    map->setFilters(kLinear, kLinear, kLinear);
    trail->setRibbonMap(map.get());
    trail->setLifetime(puffLifeMs);
    trail->setWidthGrowth(2.0f);
    trail->setColor(0.1f, 0.1f, 0.1f, 0.5f);
    // The trail hangs under the world's group, not under this piece, so it does not inherit the
    // piece's spin, and removing the piece does not in itself remove the trail.
    trail->setTransform(CMatrix::identity());
    if (IGameWorld* world = getGameWorld())
        if (JGroup* group = world->group())
            Brak::addAndAttach(*group, trail);
}

void JDebris::update()
{
    JGroup::update();
    // The parent may hold the last reference, so nothing may touch this object after removeChild.
    if (remainingMs <= 0)
        if (JGroup* parent = getParent())
            parent->removeChild(this);
}

void JDebris::tick(int stepMs)
{
    const float dt = float(stepMs) * 0.001f;
    ITerrainView& terrain = getTerrainView();
    const float ground = terrain.getHeight(position.x, position.z);
    const bool water = terrain.isWaterAt(position.x, position.z);
    // Testing for a fall stops a piece still below ground from being reversed again while it
    // rises. A fall at 10 units a second turns into a rise at 1.5, before drag and gravity.
    if (!water && position.y <= ground && velocity.y < 0.0f) {
        velocity.x *= 0.4f;
        velocity.z *= 0.4f;
        velocity.y *= -0.15f;
        angularVelocity *= 0.2f;
    }
    velocity -= velocity * (0.04f * dt);
    velocity.y -= 9.8f * dt;
    angularVelocity -= angularVelocity * (0.2f * dt);
    position += velocity * dt;
    angles += angularVelocity * dt;
    CMatrix rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, angles.x, angles.y, angles.z);
    // Rotation comes first, so the piece spins about its own origin instead of circling the
    // world's.
    setTransform(rotation * translation(position));
    remainingMs -= stepMs;
}
