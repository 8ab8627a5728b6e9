// An aircraft for tests: a game object of kind 1 whose crash flag and
// "armo" are set by the test. It records every hit its damage reaction
// sees, and as the user's aircraft it has a silent bullet-hit sound and
// records the points of its hit reaction. Tests that need another kind of
// target set kind. It is also what a pilot controller flies: forward and up
// vectors, mass, the roll-in-progress flag, the throttle for a speed
// (throttlePerSpeed x speed), the autopilot permission and the aiming point
// are set by the test, and fly() moves it by a simple flight of its own.
// For the weapon sights it carries stocks per ordnance kind (the bonus
// stock counted unless key-gated and the key is not held), answers
// consumeWeapon with `powered` and records the kinds consumed; pitch,
// speed and the world matrix are set by the test.
#pragma once

#include "game/objects/base/AircraftPilotView.h"
#include "game/objects/base/AircraftWeaponView.h"
#include "game/objects/base/BulletHitReceiver.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/sound/GameSound3D.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace gametest {

class FakeAircraft : public JGameObject, public IBulletHitReceiver, public IAircraftPilotView,
                     public IAircraftWeaponView {
public:
    explicit FakeAircraft(const std::string& countryName = "britain") : JGameObject(countryName) { kind = ObjectKind::Aircraft; }
    FakeAircraft(const FakeAircraft& source, Brak::CloneMap* cloneMap)
        : JGameObject(source, cloneMap), IAircraftPilotView(source), IAircraftWeaponView(source), crashing(source.crashing), armo(source.armo),
          forward(source.forward), up(source.up), mass(source.mass), rolling(source.rolling),
          throttlePerSpeed(source.throttlePerSpeed), autopilotAllowed(source.autopilotAllowed),
          aimingPoint(source.aimingPoint), speed(source.speed)
    {
    }

    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const override
    {
        cloneAs(*this, out, cloneMap);
    }
    bool isCrashing() const override { return crashing; }
    float getArmo() const override { return armo; }
    void onHit(CHitRecord& hit) override
    {
        hits.push_back(hit);
        hits.back().point = nullptr;
        JGameObject::onHit(hit);
    }

    // A silent sound, made and attached on first use, hidden until played.
    JGameSound3D* getBulletHitSound() override
    {
        if (!bulletHitSound) {
            bulletHitSound = new JGameSound3D(CSoundParams{}, false);
            bulletHitSound->setVisible(false);
            addChild(bulletHitSound.get());
            attachChild(*bulletHitSound);
        }
        return bulletHitSound.get();
    }
    void onBulletHit(const Brak::CVector3<float>& point) override { hitReactions.push_back(point); }

    JGameObject& pilotedObject() override { return *this; }
    JGameObject& weaponCarrier() override { return *this; }
    int getWeaponCount(OrdnanceKind kind, bool keyGated) override
    {
        const std::size_t k = std::size_t(numberOf(kind) & 3);
        const int own = stock[k];
        const int extra = keyGated && !bonusKey ? 0 : bonusStock[k];
        return own + extra;
    }
    bool consumeWeapon(OrdnanceKind kind) override
    {
        consumed.push_back(kind);
        const std::size_t k = std::size_t(numberOf(kind) & 3);
        if (stock[k] > 0)
            --stock[k];
        else if (bonusStock[k] > 0)
            --bonusStock[k];
        return powered;
    }
    float getPitch() override { return pitch; }
    Brak::CVector3<float> getVelocity() override { return velocity; }
    float getSpeed() override { return speed; }
    Brak::CMatrix getWorldMatrix() override { return worldMatrix; }
    Brak::CVector3<float> getForward() override { return forward; }
    Brak::CVector3<float> getUp() override { return up; }
    Brak::CVector3<float> getPosition() override { return position; }
    float getMass() override { return mass; }
    bool isRollInProgress() override { return rolling; }
    float getThrottleForSpeed(float s) override
    {
        askedSpeed = s;
        return throttlePerSpeed * s;
    }
    bool allowsAutopilot() override { return autopilotAllowed; }
    Brak::CVector3<float> getAimingPoint() override { return aimingPoint; }

    // Points the nose along a unit direction with up as level as it allows.
    void face(const Brak::CVector3<float>& direction)
    {
        forward = direction;
        const Brak::CVector3<float> right = Brak::CVector3<float>(0, 1, 0).cross(forward);
        up = right.getLengthSquared() > 1e-10f ? forward.cross(right).getNormalized()
                                               : Brak::CVector3<float>(0, 0, -1);
    }

    // One step of dt seconds at constant speed: the nose pitches about the
    // body's right axis, climb > 0 raising it toward the sky whichever way
    // up the aircraft is, and turns about the world's vertical (turn > 0 to
    // the right), each at up to 1 rad/s. A
    // roll command while no roll runs starts a half roll of one second
    // (-1 to the left), with rolling set until it ends.
    void fly(float turn, float climb, int rollCommand, float dt)
    {
        if (rolling) {
            const float angle = std::fmin(rollLeft, kRollRate * dt);
            rollLeft -= angle;
            turnAbout(up, forward, rollSign * angle);
            rolling = rollLeft > 0.0f;
        } else if (rollCommand != 0) {
            rolling = true;
            rollLeft = kPi;
            rollSign = rollCommand < 0 ? 1.0f : -1.0f;
        }
        const Brak::CVector3<float> right = up.cross(forward);
        const float pitch = climb * (up.y >= 0.0f ? 1.0f : -1.0f) * dt;
        forward = forward * std::cos(pitch) + up * std::sin(pitch);
        up = forward.cross(right);
        const Brak::CVector3<float> vertical(0, 1, 0);
        turnAbout(forward, vertical, turn * dt);
        turnAbout(up, vertical, turn * dt);
        forward.normalize();
        up = (up - forward * dotOf(up, forward)).getNormalized();
        velocity = forward * speed;
        position += velocity * dt;
    }

    bool crashing = false;
    float armo = 0.0f;
    // The hits onHit saw, in order (without their point).
    std::vector<CHitRecord> hits;
    Brak::CRefPtr<JGameSound3D> bulletHitSound;
    std::vector<Brak::CVector3<float>> hitReactions;
    Brak::CVector3<float> forward{0, 0, 1};
    Brak::CVector3<float> up{0, 1, 0};
    float mass = 3100.0f;
    bool rolling = false;
    float throttlePerSpeed = 0.005f;
    float askedSpeed = -1.0f;
    bool autopilotAllowed = true;
    Brak::CVector3<float> aimingPoint{0, 0, 0};
    // Units per second along forward in fly(); also the weapon view's speed.
    float speed = 100.0f;

    // The weapon view: stocks by ordnance kind (index 1 to 3), the bonus
    // key, the answer of consumeWeapon and the kinds it was called with.
    std::array<int, 4> stock{0, 10, 10, 10};
    std::array<int, 4> bonusStock{0, 0, 0, 0};
    bool bonusKey = false;
    bool powered = false;
    std::vector<OrdnanceKind> consumed;
    float pitch = 0.0f;
    Brak::CMatrix worldMatrix = Brak::CMatrix::identity();

private:
    static constexpr float kPi = 3.14159265f;
    static constexpr float kRollRate = kPi;

    static float dotOf(const Brak::CVector3<float>& a, const Brak::CVector3<float>& b)
    {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    }
    // Rotates v about the unit axis by angle: positive turns v toward axis x v.
    static void turnAbout(Brak::CVector3<float>& v, const Brak::CVector3<float>& axis, float angle)
    {
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        v = v * c + axis.cross(v) * s + axis * (dotOf(axis, v) * (1.0f - c));
    }

    float rollLeft = 0.0f;
    float rollSign = 1.0f;
};

} // namespace gametest
