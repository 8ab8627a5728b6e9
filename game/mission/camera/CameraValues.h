// The matrix values of the flight cameras. Each is time-dependent: reading
// it joins the engine clock's dependents, so the frame move puts it out of
// date once per frame and it is evaluated at most once per frame, when read.
//
//   JFloatingTransform  a rotation that floats after an aircraft (mode 0
//                       follows its sway smoothed on the game clock, mode 2
//                       cancels its orientation)
//   JMovieCamValue      a fly-by camera that waits for its target, looks at
//                       it and jumps ahead once it has passed
//   JFollowCamValue     a chase camera behind a moving object (bomb view)
//   JTimerRotationValue a rotation turning with game time
//   JFadingNoiseValue   the camera shake, fading out over one second
//
// The movie and follow values hold plain pointers to their targets and
// leave them through the targets' destroy notification.
#pragma once

#include "engine/core/math/Quaternion.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/values/AbstractValue.h"
#include "game/objects/aircraft/AircraftInfo.h"
#include "game/objects/base/GameObject.h"
#include "game/objects/base/GameWorld.h"

// The time-dependent part: validate joins the engine clock's dependents,
// invalidate leaves them.
class JClockMatrixValue : public Brak::JAbstractValue<Brak::CMatrix> {
public:
    JClockMatrixValue() { value = Brak::CMatrix::identity(); }
    JClockMatrixValue(const JClockMatrixValue& source, Brak::CloneMap* cloneMap) : JAbstractValue(source, cloneMap)
    {
        value = Brak::CMatrix::identity();
    }
    using JAbstractValue::getValue;
    // Reads the current matrix without evaluating (tests).
    const Brak::CMatrix& peekValue() const { return value; }

protected:
    void validate() override;
    void invalidate() override;
};

class JFloatingTransform : public JClockMatrixValue, public IClockClient {
public:
    using IClientFT = ::IClientFT;
    enum : int { FollowSway = 0, CancelOrientation = 2 };

    JFloatingTransform(IClientFT* followed, int mode);
    JFloatingTransform(const JFloatingTransform& source, Brak::CloneMap* cloneMap);
    ~JFloatingTransform() override;
    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const override;

    // A game-clock step: smooths toward the sway (mode 0) or takes the
    // inverse orientation (mode 2), then marks the value out of date.
    void tick(int stepMs) override;

    int getMode() const { return mode; }
    const Brak::CQuaternion<float>& getCurrent() const { return current; }
    const Brak::CMatrix& getInverseOrientation() const { return inverseOrientation; }

protected:
    // Also joins the game clock (group 1); invalidate leaves it first.
    void validate() override;
    void invalidate() override;
    void evaluate() override;

private:
    IClientFT* followed;
    int mode;
    Brak::CQuaternion<float> current = Brak::CQuaternion<float>::identity();
    Brak::CMatrix inverseOrientation = Brak::CMatrix::identity();
    bool clockJoined = false;
};

class JMovieCamValue : public JClockMatrixValue, public IDestroyEvent {
public:
    JMovieCamValue() = default;
    JMovieCamValue(const JMovieCamValue& source, Brak::CloneMap* cloneMap);
    ~JMovieCamValue() override;
    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const override;

    // Subscribes to the target's destroy notification (null: drops it).
    void setTarget(JGameObject* target);
    JGameObject* getTarget() const { return target; }
    // Waits at distance along the target's direction (flat: horizontal only).
    void placeCamera(float distance);
    void onDestroy(JGameObject* obj) override;

    float maxDistance = 200.0f;
    bool flat = false;
    int jumpCount = 0;
    Brak::CVector3<float> offset{20.0f, 0.0f, 0.0f};
    float roll = 0.0f;
    float previousDistance = 0.0f;
    Brak::CVector3<float> basePosition{0.0f, 0.0f, 0.0f};
    Brak::CMatrix targetRotation = Brak::CMatrix::identity();

protected:
    void evaluate() override;

private:
    JGameObject* target = nullptr;
};

class JFollowCamValue : public JClockMatrixValue, public IDestroyEvent {
public:
    // Drives camera's transform (the caller connects it).
    explicit JFollowCamValue(Brak::JCamera* camera);
    JFollowCamValue(const JFollowCamValue& source, Brak::CloneMap* cloneMap);
    ~JFollowCamValue() override;
    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const override;

    // Leaves the old target (its camera back to the root group), takes the
    // new one (the camera under it) and evaluates once; idle time 0.
    void setTarget(JGameObject* target);
    JGameObject* getTarget() const { return target; }
    void onDestroy(JGameObject* obj) override;

    Brak::CVector3<float> sideAxis{0.0f, 0.0f, 0.0f};
    int timeStamp = 0;
    int followedTime = 0;
    int idleTime = 0;

protected:
    void evaluate() override;

private:
    // Moves the camera node out of its parent into the root group.
    void moveCameraToRoot();

    Brak::JCamera* camera;
    JGameObject* target = nullptr;
};

class JTimerRotationValue : public JClockMatrixValue {
public:
    // speed: turns per second of game time.
    JTimerRotationValue(const Brak::CVector3<float>& axis, float speed) : axis(axis), speed(speed) {}
    JTimerRotationValue(const JTimerRotationValue& source, Brak::CloneMap* cloneMap)
        : JClockMatrixValue(source, cloneMap), axis(source.axis), speed(source.speed)
    {
    }
    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const override
    {
        cloneAs(*this, out, cloneMap);
    }

    Brak::CVector3<float> axis;
    float speed;

protected:
    void evaluate() override;
};

class JFadingNoiseValue : public JClockMatrixValue {
public:
    JFadingNoiseValue() = default;
    JFadingNoiseValue(const JFadingNoiseValue& source, Brak::CloneMap* cloneMap)
        : JClockMatrixValue(source, cloneMap), startStamp(source.startStamp)
    {
    }
    void clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const override
    {
        cloneAs(*this, out, cloneMap);
    }

    // Intensity = amplitude x 10 degrees, from now on the engine clock,
    // decaying to nothing in one second.
    void shake(float amplitude);

    int startStamp = 0;
    // Radians.
    float intensity = 0.0f;

protected:
    void evaluate() override;
};
