// The engine and the controls: the accelerations of one flight step.
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/aircraft/FlightCurves.h"
#include "game/objects/aircraft/FlightMath.h"

#include "engine/core/math/Scalar.h"
#include "game/objects/base/PlayerControlView.h"
#include "game/objects/base/TerrainView.h"

#include <algorithm>
#include <cmath>

using namespace Brak;
using namespace flightmath;

namespace {

const V3 kY(0.0f, 1.0f, 0.0f);

constexpr float kCruiseThrottle = 0.7f;
constexpr float kLowThrottle = 0.3f;
constexpr float kLowSpeed = 25.0f;
constexpr float kTakeOffSpeed = 27.777779f;
constexpr float kSixtyDegrees = 1.0471976f;
// Far beyond any table's aircraft; absurd but accepted numbers (a mass of
// 1e-30) stop here instead of overflowing.
constexpr float kMaxLinearAcceleration = 1e5f;
constexpr float kMaxAngularAcceleration = 1e4f;

} // namespace

// The dive factor: a nose-down attitude raises the target speed in
// proportion to the mass.
static float diveFactor(float pitch, float mass)
{
    // The pitch is in radians and 0.63661975 is 2/pi, so straight down counts as 1: at a mass of
    // 3000 the factor is then 1.3.
    return pitch < 0.0f ? 1.0f + -pitch * 0.63661975f * (mass * 0.00033333333f) * 0.3f : 1.0f;
}

float JAircraft::getTargetSpeed(float throttle)
{
    // The two parts meet at throttle 0.3, where 0.3 * 83.33333 is 25, the low speed. The curve
    // then passes through cruisVel at 0.7 and maxVel at 1.
    float speed = throttle < kLowThrottle
                      ? throttle * 83.33333f
                      : lagrangeQuadratic(throttle, kLowThrottle, kCruiseThrottle, 1.0f, kLowSpeed, params->cruisVel,
                                          params->maxVel);
    return speed * diveFactor(flight.pitch, mass);
}

float JAircraft::getThrottleForSpeed(float speed)
{
    // Inverse of the straight part: 0.012 is 0.3 / 25, so a speed of 12.5 gives throttle 0.15.
    if (speed < kLowSpeed)
        return speed * 0.012f;
    if (speed >= params->maxVel)
        return 1.0f;
    // getTargetSpeed multiplies by the dive factor after the curve, so it is divided out before
    // the curve is inverted.
    const float s = speed / diveFactor(flight.pitch, mass);
    const float t = inverseLagrangeQuadratic(s, kLowThrottle, kCruiseThrottle, 1.0f, kLowSpeed, params->cruisVel,
                                             params->maxVel);
    // A straight or bent curve, or one the numbers overflow, still gives a
    // throttle the pilot can use.
    return std::isfinite(t) ? std::clamp(t, kLowThrottle, 1.0f) : 1.0f;
}

void JAircraft::computeForces(CVector3<float>& a, CVector3<float>& b)
{
    JAutoPilot& p = *pilot;
    IPlayerControlView* control = isPlayer ? getPlayerControlView() : nullptr;
    const float s = velocity.getLength();
    const float maxVel = params->maxVel;
    const float cruise = params->cruisVel;

    // The engine along the direction of motion, and the sink when slow.
    const V3 d = s > 0.05f ? velocity * (1.0f / s) : flight.noseAxis;
    const float power = std::pow(params->enginePower, 2.0f / 3.0f) * 130.0f;
    const float target = getTargetSpeed(p.throttle);
    float force;
    // Slowing down on the ground at low speed swaps the speed term for a mass term, which is 1 at
    // a mass of 14000. In both forms a gap of 40 between target and speed gives the power term a
    // factor of 1.
    if (onGround && s < kLowSpeed && target < s)
        force = signedPow((target - s) * 0.025f, 0.2f) * std::sqrt(mass / 14000.0f) * power;
    else
        force = ((s / maxVel) * (s / maxVel) + 1.0f) * signedPow((target - s) * 0.025f, 0.2f) * power;
    a = d * (force / mass);
    // The sink is the full 9.8 at standstill, 4.9 at speed 12.5 and fades to nothing at 25.
    if (s < kLowSpeed)
        a += kY * ((s * 0.04f - 1.0f) * 9.8f);

    const float height = position.y - getTerrainView().getHeight(position.x, position.z);

    // The player's ground handling, touch-down and take-off.
    bool playerTorques = false;
    if (isPlayer) {
        if (onGround && (s < kTakeOffSpeed || p.pitchInput <= 0.1f))
            a.y -= 0.05f * mass;
        else if (s <= kTakeOffSpeed)
            a.y -= 0.0005f * mass * (1.0f - 0.036f * s);
        // A touch-down counts only after gearArmed was set, which takes a height above partsRadius
        // without contacts. Contacts during the take-off run therefore do not count as a new
        // landing.
        if (!onGround && flight.gearArmed && flight.contacts > 0) {
            if (control)
                control->setThrottle(0.0f);
            onGround = true;
            flight.gearArmed = false;
        } else if (flight.contacts == 0) {
            if (p.pitchInput > 0.1f && p.throttle > kLowThrottle && s > kTakeOffSpeed)
                onGround = false;
            if (height > partsRadius)
                flight.gearArmed = true;
        }
        const float controlThrottle = control ? control->throttle() : p.throttle;
        // Standing still with the throttle closed clears both velocity and a, so the engine and
        // downward terms added above cannot make the aircraft creep.
        if (onGround && controlThrottle == 0.0f && s <= 0.01f) {
            velocity = V3(0.0f, 0.0f, 0.0f);
            a = V3(0.0f, 0.0f, 0.0f);
        }
        // Chooses between two ways of steering below: direct torques from the player's input, or a
        // commanded bank for AI aircraft, manoeuvres and the tower camera.
        playerTorques = !p.isManeuvering() && !(control && control->cameraMode() == CameraMode::Tower);
    }

    // Control effectiveness.
    float k = p.throttle > kLowThrottle ? 1.0f : p.throttle * 3.3333333f;
    // Control falls with the square of the speed: half of cruise leaves a quarter.
    if (s < cruise)
        k *= (s / cruise) * (s / cruise);
    const float m = s > kTakeOffSpeed ? 1.0f : 0.1f;
    const float massScale = 14000.0f / mass;
    const bool airborne = !onGround;
    const float bank = flight.bank;
    const float pitch = flight.pitch;

    b = V3(0.0f, 0.0f, 0.0f);
    if (playerTorques) {
        // Roll, bank return and pitch torques.
        float roll;
        if (onGround && flight.rollDirection == 0)
            roll = flight.relativeBank * 4.0f;
        else {
            // A bomber loses roll control towards 60 degrees of bank: at 55 degrees, rolling
            // further out, the weight is 0.5. Input against the present bank keeps full effect, so
            // the pilot can always roll back.
            const float f = notBomber || p.rollInput * bank < 0.0f
                                ? 1.0f
                                : trapezoidWeight(bank, -kSixtyDegrees, kSixtyDegrees, 0.17453294f);
            roll = p.rollInput * f * k * -1.4137167f;
        }
        float r = bank * 0.63661975f;
        // Past 90 degrees the value folds back, so 135 degrees (1.5) pulls like 45 degrees (0.5).
        if (std::fabs(r) > 1.0f)
            r = 2.0f * flightmath::sign(r) - r;
        b += flight.noseAxis * (roll + 0.3f * signedPow(r, 0.5f));
        const float g = notBomber || p.pitchInput * pitch < 0.0f
                            ? 1.0f
                            : trapezoidWeight(pitch, -kSixtyDegrees, 0.7853982f, 0.17453294f);
        b += flight.right * (-(p.pitchInput * k) * m * g);
        // Only roll and pitch are scaled by mass; the yaw terms are added afterwards so that they
        // stay out of it.
        b *= massScale;

        // Yaw, and the turn the bank gives.
        if (s > 0.0f) {
            const float folded = std::fabs(bank) <= kPi / 2.0f ? bank : flightmath::sign(bank) * (kPi - std::fabs(bank));
            IGameWorld* world = getGameWorld();
            const float bankYaw = world ? world->namedFloat("bankYaw") : 0.0f;
            const float y1 = folded * bankYaw * k * 0.84f;
            if (onGround)
                b += flight.up * (s < 5.0f ? p.yawInput * s * 0.2f : p.yawInput);
            else
                b += kY * y1 + flight.up * (p.yawInput * k * 0.84f);
        }
    } else {
        // The bank command.
        const V3 h = unitOrZero(V3(flight.right.x, 0.0f, flight.right.z));
        // The factor stays continuous, since at a pitch of 0.5 the second form is also about 1; it
        // shrinks to 0 as the pitch nears pi.
        const float c = std::fabs(pitch) < 0.5f ? 1.0f : signedPow((kPi - std::fabs(pitch)) * 0.3785595f, 1.5f);
        // Roll input here asks for a bank of up to 60 degrees at full deflection, and t is the
        // error still to be turned away.
        const float t = onGround && flight.rollDirection == 0 ? flight.relativeBank
                                                              : flight.relativeBank - p.rollInput * kSixtyDegrees;
        b += flight.noseAxis * (2.0f * t * c);

        // Pitch, and a bomber's pitch limit.
        float sigma = 1.0f, q = 1.0f;
        if (isPlayer && !p.aiDriven && !p.forcedAutopilot && !p.isManeuvering()) {
            const CameraMode mode = control ? control->cameraMode() : CameraMode::Cockpit;
            q = mode == CameraMode::Orbit || mode == CameraMode::Chase || mode == CameraMode::Movie ? 1.0f : (flight.up.y >= 0.0f ? 1.0f : -1.0f);
        } else
            sigma = flight.up.y < 0.0f ? -1.0f : 1.0f;
        b += h * (-(sigma * k * p.pitchInput) * 0.6f * m);
        // For a bomber pitching further out, the weight runs from 1 at 30 degrees to 0 at 60, with
        // 0.5 at 45. It scales the bank command too, as b holds both by now.
        if (!notBomber && !p.isManeuvering() && p.pitchInput * pitch > 0.0f && std::fabs(pitch) > 0.5235988f)
            b *= std::fabs(pitch) >= kSixtyDegrees ? 0.0f : 2.0f - std::fabs(pitch) * 1.9098593f;
        b *= massScale;

        // The turn about the vertical.
        if (s > 0.0f) {
            if (onGround && isPlayer)
                b += kY * (p.rollInput * (s < 5.0f ? s * 0.8f : 4.0f));
            else if (airborne)
                b += kY * (p.rollInput / mass / (1.0f + std::fabs(6.0f * t)) * q * k * 12600.0f);
        }
    }

    // Damping.
    b += flight.angularVelocity * -5.0f;

    // The lowered undercarriage, the bank drop and the ceiling.
    if (airborne && (playerTorques || isPlayer)) {
        // n is the level axis across the nose, about which the following terms pitch the aircraft.
        const V3 n = unitOrZero(flight.noseAxis.cross(kY));
        const float ground = height < 50.0f ? height * 0.02f : 1.0f;
        if (p.gearDown && s > 12.5f)
            b += n * ((1.0f + pitch * 0.95492965f) * ((s * 0.04f - 0.5f) / mass * ground * -625.0f));
        if (playerTorques) {
            const float c = std::fabs(bank) <= kPi / 2.0f ? bank : kPi / 2.0f;
            b += n * (-0.4f * c * c);
        }
        // e turns positive above half of practAltitude + 500, so 8000 gives a limit of 4250.
        const float e = 2.0f * position.y - 500.0f - params->practAltitude;
        // The push grows with the square of the excess and reaches zero at 10 degrees nose down,
        // where the condition ends, so there is no jump.
        if (e > 0.0f && pitch > -0.17453294f)
            b += n * ((-1.0f - pitch * 5.7295775f) * (e * 0.005f) * (e * 0.005f));
    }
    // The limits come last so that they cover the sum of all terms.
    a = bounded(a, kMaxLinearAcceleration);
    b = bounded(b, kMaxAngularAcceleration);
}
