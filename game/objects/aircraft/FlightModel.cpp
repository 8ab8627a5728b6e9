// The flight model's step: the fixed-step loop, the Euler integration, the
// attitude and the placing of an aircraft.
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/aircraft/FlightMath.h"

#include "game/objects/base/Aiming.h"
#include "game/objects/base/TerrainView.h"

#include <algorithm>
#include <cmath>

using namespace Brak;
using namespace flightmath;

namespace {

const V3 kX(1.0f, 0.0f, 0.0f);
const V3 kY(0.0f, 1.0f, 0.0f);
const V3 kZ(0.0f, 0.0f, 1.0f);

constexpr std::uint32_t kDamageFigure = 0x4000001;
constexpr std::uint32_t kHeavyDamageFigure = 13;
constexpr std::uint32_t kLightDamageFigure = 44;
constexpr int kPilotLevel = 15;
constexpr int kHoldInPlaceCheat = 3;
// The most an aileron roll grows by in one update (only absurdly light
// aircraft get there).
constexpr float kMaxRollStep = 1.5707964f;

// Repeated products drift from unit length, so integrate rescales after each turn; a zero,
// infinite or NaN length gives the identity.
CQuaternion<float> normalized(const CQuaternion<float>& q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(length > 0.0f) || !std::isfinite(length))
        return CQuaternion<float>::identity();
    const float inv = 1.0f / length;
    return CQuaternion<float>(q.x * inv, q.y * inv, q.z * inv, q.w * inv);
}

} // namespace

// Splits the scaled time into sub-steps no longer than the clock's step, so a faster time scale
// runs more steps, not longer ones. With stepMs 20 and timeScale 2.5 there is 0.05 s to fly, in
// steps of 0.02, 0.02 and 0.01; with timeScale 0.5 there is a single step of 0.01.
void JAircraft::tick(int stepMs)
{
    if (stepMs <= 0 || !pilot)
        return;
    clockStepMs = stepMs;
    const float dt = float(stepMs) * 0.001f;
    float remaining = dt * flight.timeScale;
    if (!(remaining > 0.0f) || !std::isfinite(remaining))
        return;
    const float h = dt <= remaining ? dt : remaining;
    JAutoPilot& p = *pilot;
    // The life state is tested again for every sub-step, since the ground pass inside integrate
    // can end the aircraft partway through the time.
    while (remaining > 0.0f && lifeState == LifeState::Active) {
        // The last sub-step takes what is left of the scaled time.
        const float step = remaining < h ? remaining : h;
        if (damaged && p.getQueueLength() < 2) {
            p.addManeuver(kDamageFigure, kPilotLevel);
            p.addManeuver(mass > 3500.0f ? kHeavyDamageFigure : kLightDamageFigure, kPilotLevel);
        }
        p.step(step);
        // A command is taken only when no roll is under way; a running roll keeps its direction
        // until updateAttitude clears it.
        if (flight.rollDirection == 0)
            flight.rollDirection = p.rollCommand;
        if (p.gunTrigger)
            gunFiringTime += step;
        CVector3<float> linear, angular;
        computeForces(linear, angular);
        integrate(linear, step, angular);
        updateAttitude();
        setVelocity(velocity);
        setTransform(flight.rotation * CMatrix::createTranslation(position));
        remaining -= step;
    }
    aimPoint = position;
}

void JAircraft::integrate(const CVector3<float>& a, float h, const CVector3<float>& b)
{
    // The velocity turns toward the nose.
    const CQuaternion<float> turnToNose =
        CQuaternion<float>::createRotationAxis(flight.right, flight.angleOfAttack * -6.3661976f * h) *
        CQuaternion<float>::createRotationAxis(flight.up, flight.sideslip * -2.2281692f * h);
    // The turn is proportional to the angles left by the last updateAttitude: at an angle of
    // attack of 0.1 and h 0.02 the velocity swings by about 0.0127 rad, 13 percent of the gap.
    // Only its direction changes, not the speed.
    velocity = turn(velocity, turnToNose);

    // The Euler step.
    velocity += a * h;
    flight.angularVelocity += b * h;
    IGameWorld* world = getGameWorld();
    // The cheat holds only the position, while the velocity goes on changing. The move uses the
    // velocity already advanced by this step.
    if (!(isPlayer && world && world->cheatOn(kHoldInPlaceCheat)))
        position += velocity * h;

    // The ground, and the stop at idle.
    processGroundContact(h);
    if (pilot && pilot->throttle == 0.0f && velocity.getLength() < 2.0f)
        velocity = V3(0.0f, 0.0f, 0.0f);

    // The turn, never below walking pace.
    const float spin = flight.angularVelocity.getLength();
    // Orientation and spin are used after the ground pass because that pass can replace both. An
    // angle above the limit also means spin is above zero, so 1 / spin is finite.
    const float angle = spin * h;
    if (angle > 1e-5f && velocity.getLength() > 1.0f)
        flight.orientation =
            normalized(flight.orientation * CQuaternion<float>::createRotationAxis(flight.angularVelocity * (1.0f / spin), angle));
}

// Derives the attitude from orientation, velocity and angularVelocity, so it must run after they
// change. The roll advances once per call by the unscaled clock step, not the sub-step: at 20 ms a
// mass of 3000 adds 0.02 rad, a mass of 6000 adds 0.01.
void JAircraft::updateAttitude()
{
    CFlightState& f = flight;
    // Matrices, axes and the body's motion.
    f.rotation = CMatrix::createRotationQuaternion(f.orientation);
    f.inverseRotation = f.rotation.getInverse();
    // With row vectors, the rows of the rotation are the body's right, up and nose axes in world
    // space.
    f.right = V3(f.rotation._11, f.rotation._12, f.rotation._13);
    f.up = V3(f.rotation._21, f.rotation._22, f.rotation._23);
    f.noseAxis = V3(f.rotation._31, f.rotation._32, f.rotation._33);
    f.nose = f.noseAxis;
    f.bodyVelocity = turn(velocity, f.inverseRotation);
    f.bodyAngularVelocity = turn(f.angularVelocity, f.inverseRotation);

    // Direction of motion, angle of attack, lift, side and sideslip.
    const float bodySpeed = f.bodyVelocity.getLength();
    // At a speed of 1 or less the motion counts as straight ahead, so both flow angles come out
    // zero.
    f.bodyDirection = bodySpeed <= 1.0f ? kZ : f.bodyVelocity * (1.0f / bodySpeed);
    V3 p(0.0f, f.bodyDirection.y, f.bodyDirection.z);
    if (p.getLength() <= 1e-5f) {
        f.angleOfAttack = 0.0f;
        f.bodyLift = V3(0.0f, 0.0f, 0.0f);
    } else {
        p = p * (1.0f / p.getLength());
        // Positive when the motion points below the nose: a direction of (0, -0.1, 0.995) gives
        // about +0.1 and a lift direction of (0, 0.995, 0.1), square to the motion.
        f.angleOfAttack = -std::atan2(p.y, p.z);
        f.bodyLift = unitOrZero(kZ * -p.y + kY * p.z);
    }
    f.bodySide = f.bodyLift.cross(f.bodyDirection);
    p = V3(f.bodyDirection.x, 0.0f, f.bodyDirection.z);
    if (p.getLength() <= 1e-5f)
        f.sideslip = 0.0f;
    else {
        p = p * (1.0f / p.getLength());
        f.sideslip = std::atan2(p.x, p.z);
    }

    // Heading, pitch and bank.
    const V3 level = unitOrZero(V3(f.noseAxis.x, 0.0f, f.noseAxis.z));
    f.heading = std::atan2(-dot(kX, level), dot(kZ, level));
    f.pitch = std::atan2(dot(kY, f.noseAxis), dot(level, f.noseAxis));
    // World up without its part along the nose, the reference for both banks. In level flight with
    // the right wing 30 degrees down, the bank is +30 degrees.
    V3 u = unitOrZero(kY - f.noseAxis * f.noseAxis.y);
    f.bank = -std::atan2(dot(u, f.right), dot(u, f.up));

    // The bank in the frame of the roll under way.
    const CMatrix unroll = CMatrix::createRotationQuaternion(CQuaternion<float>::createRotationAxis(f.noseAxis, -f.rollAngle));
    const V3 up2 = turn(f.up, unroll);
    const V3 right2 = turn(f.right, unroll);
    // Flipping the reference for an inverted aircraft keeps relativeBank within a quarter turn
    // either way.
    if (up2.y < 0.0f)
        u = u * -1.0f;
    f.relativeBank = -std::atan2(dot(u, right2), dot(u, up2));

    // The end of an aileron roll.
    const float n = std::floor(f.rollAngle / kPi + 0.5f);
    const float rem = f.rollAngle - n * kPi;
    // For aircraft other than the player's this clears the direction before the growth below, so
    // no roll is added to them here. With notBomber false, the player's roll cannot start from
    // upright rest either.
    if (!isPlayer || (!notBomber && std::fabs(rem) < 0.0001f && f.up.y > 0.0f))
        f.rollDirection = 0;
    // A negative product means the roll is closing in on a half turn; within 10 degrees it snaps
    // there and ends. At rollAngle 6.2 and direction 1, n is 2 and rem about -0.083, so the angle
    // becomes two pi and then wraps to 0.
    if (float(f.rollDirection) * rem < -0.0001f && std::fabs(rem) < 0.17453294f) {
        f.rollDirection = 0;
        f.rollAngle = n * kPi;
        if (f.rollAngle > kPi)
            f.rollAngle -= 2.0f * kPi;
        else if (f.rollAngle < -kPi)
            f.rollAngle += 2.0f * kPi;
    }

    // The roll grows by the clock's step; heavier aircraft roll slower.
    if (onGround)
        f.rollAngle = 0.0f;
    else
        f.rollAngle += std::min(float(clockStepMs) * 0.001f * (3000.0f / mass), kMaxRollStep) * float(f.rollDirection);
}

void JAircraft::reposition(bool groundStart, const CVector3<float>& at, const CVector3<float>& v)
{
    if (at == position && v == velocity)
        return;
    validate();
    flight.contacts = flight.wheelContacts = 0;
    if (!isPlayer || !groundStart) {
        position = at;
        velocity = v;
        flight.angularVelocity = V3(0.0f, 0.0f, 0.0f);
        flight.gearArmed = true;
        onGround = false;
        // Without a velocity the aircraft keeps its orientation and nose.
        if (v.getLength() > 0.0f) {
            flight.nose = v * (1.0f / v.getLength());
            quaternionBetweenVectors(flight.orientation, kZ, v);
        }
        if (pilot)
            pilot->setAutopilot(false, 0);
        gearDown = false;
    } else {
        const float g = getTerrainView().getHeight(at.x, at.z);
        const V3 heading = unitOrZero(V3(v.x, 0.0f, v.z));
        const V3 nose = heading.getLengthSquared() > 0.0f ? heading : kZ;

        // The plane through the wheels, turned level, then yawed to the heading.
        CQuaternion<float> levelWheels = CQuaternion<float>::identity();
        V3 wheel[3];
        bool threeWheels = true;
        for (std::size_t i = 0; i < 3; ++i) {
            if (!gearContacts[i]) {
                threeWheels = false;
                break;
            }
            wheel[i] = bodyPointOf(*gearContacts[i]);
        }
        if (threeWheels) {
            V3 normal = (wheel[1] - wheel[0]).cross(wheel[2] - wheel[0]);
            // The order of the wheels decides which way the normal points, so it is flipped
            // upward; otherwise the levelling could turn the aircraft over. Wheels in one line
            // give no plane and leave the identity.
            if (normal.y < 0.0f)
                normal = normal * -1.0f;
            if (normal.getLength() > 1e-6f)
                quaternionBetweenVectors(levelWheels, normal, kY);
        }
        // Both directions given to the yaw are horizontal, so it turns about the vertical and,
        // applied second, keeps the wheels level.
        const V3 turnedNose = turn(kZ, levelWheels);
        CQuaternion<float> yaw;
        quaternionBetweenVectors(yaw, V3(turnedNose.x, 0.0f, turnedNose.z), nose);
        flight.orientation = normalized(levelWheels * yaw);

        // Height: the wheels (or with fewer, the lowest contact) at g.
        float lowest = 0.0f;
        bool any = false;
        auto consider = [&](JNode* node) {
            if (!node)
                return;
            const float y = turn(bodyPointOf(*node), flight.orientation).y;
            if (!any || y < lowest)
                lowest = y;
            any = true;
        };
        if (threeWheels)
            consider(gearContacts[0].get());
        else {
            for (const NodeRef& node : collisionPoints)
                consider(node.get());
            for (const NodeRef& node : gearContacts)
                consider(node.get());
        }
        // lowest is measured from the aircraft's origin: with g 100 and lowest -1.5 the origin
        // goes to 101.5.
        position = V3(at.x, g - lowest, at.z);
        velocity = V3(0.0f, 0.0f, 0.0f);
        flight.angularVelocity = V3(0.0f, 0.0f, 0.0f);
        onGround = true;
        if (pilot)
            pilot->setAutopilot(true, 0);
        gearDown = true;
    }
    flight.rotation = CMatrix::createRotationQuaternion(flight.orientation);
    flight.inverseRotation = flight.rotation.getInverse();
    setTransform(flight.rotation * CMatrix::createTranslation(position));
    setVelocity(velocity);
    // The ground pass can change the orientation, so updateAttitude has to follow it to rebuild
    // the matrices and angles.
    processGroundContact(0.0f);
    updateAttitude();
}
