/*
 * Builds a gun turret out of a pivot group that carries the gun and the camera, and keeps that
 * pivot within its limits. Two routes change the angles: aimAt derives them from a world point,
 * and update adds the turn rates. Both end in applyAngles, which bounds yaw and pitch and rewrites
 * the pivot's transform, so code that sets the angles elsewhere must call it too.
 */
#include "game/objects/weapons/Tower.h"

#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Frame.h"
#include "game/objects/base/TableLimits.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/objects/weapons/WeaponQueries.h"

#include <algorithm>
#include <cmath>

using namespace Brak;

namespace {

constexpr float kDegree = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;

float dot(const CVector3<float>& a, const CVector3<float>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

CMatrix rotationX(float angle)
{
    CMatrix m;
    D3DXMatrixRotationX(&m, angle);
    return m;
}

} // namespace

CTurretLimits readTurretLimits(CStructuredDataText& reader)
{
    CTurretLimits limits;
    reader.enterSection();
    for (auto [key, field] : {std::pair{"a1", &limits.a1}, std::pair{"a2", &limits.a2}, std::pair{"b1", &limits.b1},
                              std::pair{"b2", &limits.b2}}) {
        reader.expectKeyword(key);
        reader.readFloatInRange(key, -tablelimits::degrees, tablelimits::degrees, *field);
        *field *= kDegree;
    }
    reader.leaveSection();
    return limits;
}

JTower::JTower(JGameObject* owner, const CTurretLimits& limits)
    : yawMin(limits.a1), yawMax(limits.a2), pitchMin(limits.b1), pitchMax(limits.b2),
      fullCircle(limits.a2 - limits.a1 >= kTwoPi)
{
    JGunItem& item = requireEquipmentItem<JGunItem>("M4");
    pivot = new JGroup(CMatrix::identity());
    appendChild(*this, pivot.get());
    camera = new JCamera(0.6981317f, 0.5f, 40000.0f);
    camera->setActive(false);
    appendChild(*pivot, camera.get());
    gun = new JGun(owner, &item);
    appendChild(*pivot, gun.get());
    CRefPtr<JSceneGraphObject> copy;
    createGameSound("tower_gun", nullptr)->clone(copy, nullptr);
    firingSound = static_cast<JGameSound3D*>(copy.get());
    firingSound->setVisible(false);
    // Row vectors apply the quarter turn first, so the offset stays 1 unit along the gun's z.
    firingSound->setTransform(rotationX(1.5707964f) * CMatrix::createTranslation(CVector3<float>(0, 0, 1)));
    appendChild(*gun, firingSound.get());
    // Brings the zero start angles within limits: with yaw limits of 1 to 2 radians the turret
    // starts at 1.
    applyAngles();
}

void JTower::setUpGun() { gun->setUp(); }

void JTower::setTrigger(bool on)
{
    gun->trigger = on;
    firingSound->setVisible(on);
}

// Splits the unit direction into a part e along the tower's y axis and a level rest h. For a point
// at (0, 3, 4) in the tower's frame, e is 0.6 and h is +z, giving yaw 0 and pitch atan2(0.6, 0.8),
// about 0.64.
void JTower::anglesTo(const CVector3<float>& point, float& outYaw, float& outPitch)
{
    const CMatrix& w = getWorldMatrix();
    const CVector3<float> x(w._11, w._12, w._13), y(w._21, w._22, w._23), z(w._31, w._32, w._33);
    const CVector3<float> d = (point - CVector3<float>(w._41, w._42, w._43)).getNormalized();
    const float e = dot(d, y);
    const CVector3<float> h = (d - y * e).getNormalized();
    outYaw = std::atan2(dot(h, x), dot(h, z));
    outPitch = std::atan2(e, dot(d, h));
}

bool JTower::canAimAt(const CVector3<float>& point)
{
    float y = 0.0f, p = 0.0f;
    anglesTo(point, y, p);
    return y >= yawMin && y <= yawMax && p >= pitchMin && p <= pitchMax;
}

bool JTower::aimAt(const CVector3<float>& point)
{
    anglesTo(point, yaw, pitch);
    // Must precede applyAngles, whose clamping would hide an overshoot.
    const bool inside = yaw >= yawMin && yaw <= yawMax && pitch >= pitchMin && pitch <= pitchMax;
    applyAngles();
    return inside;
}

CVector3<float> JTower::getPivotPosition()
{
    const CMatrix& m = pivot->getWorldMatrix();
    return {m._41, m._42, m._43};
}

void JTower::update()
{
    // The children update before this frame's rates turn the pivot.
    JGroup::update();
    const float frameTime = float(getFrameElapsed()) * 0.001f;
    yaw += yawRate * frameTime;
    pitch += pitchRate * frameTime;
    applyAngles();
}

void JTower::shutDown() { gun->shutDown(); }

void JTower::applyAngles()
{
    // An angle that is not a number (a point at the pivot) counts as 0.
    if (!std::isfinite(yaw))
        yaw = 0.0f;
    if (!std::isfinite(pitch))
        pitch = 0.0f;
    if (fullCircle)
        yaw = std::remainder(yaw, kTwoPi);
    else
        yaw = std::clamp(yaw, yawMin, std::max(yawMin, yawMax));
    // The inner max keeps the upper bound from falling below the lower, which std::clamp requires.
    pitch = std::clamp(pitch, pitchMin, std::max(pitchMin, pitchMax));
    // The 0.2 lift comes first and therefore swings with the pitch. Pitch is negated because a
    // positive turn about x lowers +z, while anglesTo counts upwards as positive.
    pivot->setTransform(CMatrix::createTranslation(CVector3<float>(0, 0.2f, 0)) * rotationX(-pitch) *
                        CMatrix::createRotationY(yaw));
}
