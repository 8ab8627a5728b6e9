/*
 * Computes the camera matrices on demand: a read evaluates the value, and the engine clock puts it
 * out of date again. Points are row vectors here, so in a product the left factor acts first and
 * the translation sits in the fourth row. The floating rotation changes its state in game-clock
 * ticks, and its evaluate only converts that state to a matrix. The movie and follow cameras do
 * their work in evaluate and keep the last matrix when they have no target. Both hold a plain
 * target pointer, so each change of target must pair adding the destroy listener with removing it.
 */
#include "game/mission/camera/CameraValues.h"

#include "engine/core/math/Noise.h"
#include "engine/core/scene/Group.h"
#include "engine/core/values/Clock.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/formula/MissionState.h"
#include "game/objects/base/TerrainView.h"

#include <cmath>

using Brak::CMatrix;
using Brak::CQuaternion;
using Brak::CVector3;

namespace {

constexpr float kTwoPi = 6.2831853f;

int gameTimeMs()
{
    // Without a world the time reads 0, so callers need no check of their own.
    IGameWorld* world = getGameWorld();
    return world ? world->gameTimeMs() : 0;
}

CMatrix rotationOf(const CQuaternion<float>& q) { return CMatrix::createRotationQuaternion(q); }

// The local transform of obj without its translation.
CMatrix localRotation(JGameObject& obj)
{
    CMatrix m = obj.getTransformSlot().getValueOr(CMatrix::identity());
    m._41 = m._42 = m._43 = 0.0f;
    return m;
}

CVector3<float> transformPoint(const CVector3<float>& p, const CMatrix& m)
{
    // The point is a row vector with an implied fourth component of 1, which is what adds the
    // translation row.
    return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
            p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}

// rows x, y, z and translation q.
CMatrix frame(const CVector3<float>& x, const CVector3<float>& y, const CVector3<float>& z, const CVector3<float>& q)
{
    return {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, q.x, q.y, q.z, 1};
}

} // namespace

// --- time-dependent base ------------------------------------------------

void JClockMatrixValue::validate() { addTo(Brak::getClock()); }

void JClockMatrixValue::invalidate()
{
    // Leaves the clock's dependents before the base class handles the change; the next validate
    // joins them again.
    removeFrom(Brak::getClock());
    JAbstractValue::invalidate();
}

// --- floating transform -------------------------------------------------

JFloatingTransform::JFloatingTransform(IClientFT* followed, int mode) : followed(followed), mode(mode)
{
    // Takes both states from the aircraft at once, so a read before the first tick already shows
    // its attitude instead of easing in from identity.
    if (followed) {
        current = followed->getSway();
        inverseOrientation = rotationOf(followed->getOrientation()).getInverse();
    }
}

// clockJoined is not copied: the copy is not yet a client of the game clock and joins it in its
// own first validate.
JFloatingTransform::JFloatingTransform(const JFloatingTransform& source, Brak::CloneMap* cloneMap)
    : JClockMatrixValue(source, cloneMap), followed(source.followed), mode(source.mode), current(source.current)
{
}

JFloatingTransform::~JFloatingTransform()
{
    // The clock keeps a plain pointer to this client, so it must be withdrawn before the object
    // goes. At program exit the clock is not touched.
    if (clockJoined && !Brak::programExiting())
        if (IGameClock* clock = getGameClock())
            clock->removeClient(this, 1);
}

void JFloatingTransform::clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JFloatingTransform::validate()
{
    JClockMatrixValue::validate();
    // The flag is set only after a real join, so with no game clock present the next validate
    // tries again.
    if (!clockJoined)
        if (IGameClock* clock = getGameClock()) {
            clock->addClient(this, 1);
            clockJoined = true;
        }
}

void JFloatingTransform::invalidate()
{
    // The override undoes validate in reverse order, game clock first. Clearing the flag lets the
    // next read join again.
    if (clockJoined) {
        if (IGameClock* clock = getGameClock())
            clock->removeClient(this, 1);
        clockJoined = false;
    }
    JClockMatrixValue::invalidate();
}

void JFloatingTransform::tick(int stepMs)
{
    // The step in seconds doubles as the most that s may shrink by in one tick, which limits the
    // turning rate.
    const float t = float(stepMs) * 0.001f;
    if (followed && mode == FollowSway) {
        const CQuaternion<float> goal = followed->getSway();
        CQuaternion<float> conj;
        D3DXQuaternionConjugate(&conj, &current);
        // The rotation still missing between current and goal. For unit quaternions its vector
        // part has the length of the sine of half the angle.
        const CQuaternion<float> d = conj * goal;
        const float s = 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Close enough to arrive within this step, so it lands exactly on the goal and cannot
        // overshoot.
        if (s < t) {
            current = goal;
        } else {
            CQuaternion<float> next;
            // With a positive step s is at least t here, so the fraction is at most 1 and the
            // division is sound. Example: 30 degrees apart gives s = 0.5 * 0.259 = 0.129, and a 40
            // ms step covers 0.04 / 0.129, about 31 percent of the way.
            D3DXQuaternionSlerp(&next, &current, &goal, t / s);
            current = next;
        }
    } else if (followed && mode == CancelOrientation) {
        inverseOrientation = rotationOf(followed->getOrientation()).getInverse();
    }
    // The qualified call skips this class's own invalidate, which would take the client off the
    // game clock in the middle of its ticks.
    if (isValid())
        CDependentObject::invalidate();
}

void JFloatingTransform::evaluate()
{
    // A mode other than the two handled leaves value at the identity set by the base constructor.
    JAbstractValue::evaluate();
    if (mode == FollowSway)
        value = rotationOf(current);
    else if (mode == CancelOrientation)
        value = inverseOrientation;
}

// --- movie camera ---------------------------------------------------------

JMovieCamValue::JMovieCamValue(const JMovieCamValue& source, Brak::CloneMap* cloneMap)
    : JClockMatrixValue(source, cloneMap), maxDistance(source.maxDistance), flat(source.flat),
      basePosition(source.basePosition)
{
    // The base copy constructor resets value to identity, so the last matrix has to be carried
    // over here.
    value = source.value;
    // Goes through setTarget so that the copy registers as a listener in its own right.
    setTarget(source.target);
}

JMovieCamValue::~JMovieCamValue()
{
    // Withdraws the listener, as the target would otherwise notify a destroyed object.
    if (!Brak::programExiting())
        setTarget(nullptr);
}

void JMovieCamValue::clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JMovieCamValue::setTarget(JGameObject* obj)
{
    // Setting the same target again must not touch the listener registration.
    if (target == obj)
        return;
    if (target)
        target->removeDestroyListener(this);
    target = obj;
    if (target)
        target->addDestroyListener(this);
}

void JMovieCamValue::placeCamera(float distance)
{
    if (!target)
        return;
    // With flat set the direction is not brought back to unit length, so a climbing target gets a
    // nearer camera: direction (0, 0.6, 0.8) at distance 200 puts it 160 ahead. previousDistance
    // is therefore measured, not taken from the argument.
    CVector3<float> r = target->direction;
    if (flat)
        r.y = 0.0f;
    basePosition = target->position + r * distance;
    previousDistance = (basePosition - target->position).getLength();
    // Frozen at placement: offset is turned by this rotation, so the waiting camera does not swing
    // when the target banks.
    targetRotation = localRotation(*target);
}

void JMovieCamValue::onDestroy(JGameObject* obj)
{
    if (obj == target)
        setTarget(nullptr);
}

void JMovieCamValue::evaluate()
{
    JAbstractValue::evaluate();
    if (!target)
        return;
    const float dist = (target->position - basePosition).getLength();
    // Jumps only when the target is both out of range and moving away. With maxDistance 200, going
    // from 195 to 205 jumps, while coming in from 300 to 290 does not.
    if (dist > maxDistance && dist > previousDistance) {
        placeCamera(maxDistance);
        ++jumpCount;
    }
    // Also replaces what placeCamera stored. After a jump at 205 it holds 205, so a next reading
    // near 200 counts as approaching and causes no second jump.
    previousDistance = dist;

    CVector3<float> q = basePosition + transformPoint(offset, targetRotation);
    // Keeps the camera at least 10 units above the terrain under it, whatever the offset says.
    const float floor = getTerrainView().getHeight(q.x, q.z) + 10.0f;
    if (q.y < floor)
        q.y = floor;

    const CVector3<float> toTarget = target->position - q;
    // With the camera on top of the target there is no viewing direction; the previous matrix
    // stays.
    if (toTarget.getLength() <= 1e-6f)
        return;
    const CVector3<float> f = toTarget.getNormalized();
    // Straight above or below: take the up axis from z instead of y.
    CVector3<float> u = CVector3<float>(0.0f, 1.0f, 0.0f) - f * f.y;
    if (u.getLength() <= 1e-6f)
        u = CVector3<float>(0.0f, 0.0f, 1.0f) - f * f.z;
    u.normalize();
    // Both factors have unit length and are at right angles, so x needs no normalizing: up y and
    // forward z give (1, 0, 0).
    const CVector3<float> x = u.cross(f);
    CMatrix rz;
    D3DXMatrixRotationZ(&rz, roll);
    // Roll comes first, about the camera's own viewing axis, so it tilts the picture without
    // moving the camera.
    value = rz * frame(x, u, f, q);
}

// --- follow camera --------------------------------------------------------

JFollowCamValue::JFollowCamValue(Brak::JCamera* camera) : camera(camera) {}

// Registers the listener directly, since setTarget would also move the shared camera node in the
// tree. sideAxis starts at zero in the copy, and the first evaluate with a moving target replaces
// it.
JFollowCamValue::JFollowCamValue(const JFollowCamValue& source, Brak::CloneMap* cloneMap)
    : JClockMatrixValue(source, cloneMap), camera(source.camera), target(source.target)
{
    value = source.value;
    if (target)
        target->addDestroyListener(this);
}

JFollowCamValue::~JFollowCamValue()
{
    if (!Brak::programExiting())
        setTarget(nullptr);
}

void JFollowCamValue::clone(Brak::CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JFollowCamValue::moveCameraToRoot()
{
    if (!camera)
        return;
    // Holds a reference while the camera has no parent, so that detaching cannot release the last
    // one.
    Brak::CRefPtr<Brak::JCamera> keep(camera);
    camera->detachFromParent();
    IMissionState* mission = getMissionState();
    if (Brak::JGroup* root = mission ? mission->rootGroup() : nullptr) {
        root->addChild(camera);
        root->attachChild(*camera);
    }
}

void JFollowCamValue::setTarget(JGameObject* obj)
{
    if (target) {
        target->removeDestroyListener(this);
        moveCameraToRoot();
    }
    target = obj;
    if (obj) {
        // A horizontal axis square to the motion: velocity (0, 0, 50) gives (50, 0, 0), normalized
        // to (1, 0, 0). Standing still or flying straight up or down leaves no such axis, and x
        // stands in.
        const CVector3<float> side = CVector3<float>(0.0f, 1.0f, 0.0f).cross(obj->velocity);
        sideAxis = side.getLength() < 1e-5f ? CVector3<float>(1.0f, 0.0f, 0.0f) : side.getNormalized();
        obj->addDestroyListener(this);
        if (camera) {
            Brak::CRefPtr<Brak::JCamera> keep(camera);
            camera->detachFromParent();
            obj->addChild(camera);
            obj->attachChild(*camera);
        }
        // Computes the matrix for the new parent at once, because the old one was relative to
        // another node.
        evaluate();
    }
    idleTime = 0;
}

void JFollowCamValue::onDestroy(JGameObject* obj)
{
    if (obj != target)
        return;
    // The matrix was relative to the target; multiplying by the target's transform brings it into
    // the space of the target's parent. This must come before target is cleared. Evaluating
    // without a target leaves value alone, so the view stays where the target was lost.
    value = value * target->getTransformSlot().getValueOr(CMatrix::identity());
    target->removeDestroyListener(this);
    moveCameraToRoot();
    target = nullptr;
    idleTime = 0;
    CDependentObject::invalidate();
}

void JFollowCamValue::evaluate()
{
    JAbstractValue::evaluate();
    const int now = gameTimeMs();
    if (!target) {
        // The time stamp advances in both branches, so an interval is counted once, either as idle
        // or as followed time.
        idleTime += now - timeStamp;
        timeStamp = now;
        return;
    }
    followedTime += now - timeStamp;
    timeStamp = now;
    if (target->lifeState == LifeState::Disabled) {
        setTarget(nullptr);
        return;
    }
    const CVector3<float> v = target->velocity;
    CMatrix m = CMatrix::identity();
    if (v.getLength() > 1e-5f) {
        const CVector3<float> f = v.getNormalized();
        // sideAxis is carried from one evaluation to the next instead of being rebuilt from the
        // world's up axis, so the picture does not flip when the target passes through the
        // vertical.
        CVector3<float> u = f.cross(sideAxis);
        if (u.getLength() < 1e-6f) {
            // Turned onto the side axis: a new one as setTarget makes it.
            const CVector3<float> side = CVector3<float>(0.0f, 1.0f, 0.0f).cross(v);
            sideAxis = side.getLength() < 1e-5f ? CVector3<float>(1.0f, 0.0f, 0.0f) : side.getNormalized();
            u = f.cross(sideAxis);
            if (u.getLength() < 1e-6f) {
                // Reached only when the x axis stood in and the motion lies along x as well; z
                // cross that direction has full length.
                sideAxis = CVector3<float>(0.0f, 0.0f, 1.0f).cross(f).getNormalized();
                u = f.cross(sideAxis);
            }
        }
        u.normalize();
        // Squares the side axis to the new direction and stores it for the next evaluation.
        sideAxis = u.cross(f);
        float dist = 100.0f;
        if (followedTime < 5000) {
            // Draws back from 20 to 100 units over five seconds, slowly at first: at 2500 ms k is
            // 0.25 and the distance 40.
            const float k = float(followedTime) * 0.0002f * (float(followedTime) * 0.0002f);
            dist = 100.0f * k + 20.0f * (1.0f - k);
        }
        // Sits behind the motion by dist and 3 units up along u. A target at rest keeps the
        // identity instead.
        m = frame(sideAxis, u, f, u * 3.0f - f * dist);
    }
    // The camera hangs under the target and would inherit its rotation. The inverse cancels that,
    // leaving a view along the velocity while the target tumbles.
    value = m * localRotation(*target).getInverse();
}

// --- timer rotation ---------------------------------------------------------

void JTimerRotationValue::evaluate()
{
    JAbstractValue::evaluate();
    // Worked out from the total time, not summed per frame, so unread frames lose nothing. Speed
    // 0.5 at 3000 ms is 1.5 turns, about 9.42 radians.
    const float angle = float(gameTimeMs()) * 0.001f * speed * kTwoPi;
    D3DXMatrixRotationAxis(&value, &axis, angle);
}

// --- shake ------------------------------------------------------------------

void JFadingNoiseValue::shake(float amplitude)
{
    // A new shake replaces the one still fading; the two do not add up.
    intensity = amplitude * 0.17453292f;
    startStamp = int(Brak::getClock().getTime());
    if (isValid())
        CDependentObject::invalidate();
}

void JFadingNoiseValue::evaluate()
{
    JAbstractValue::evaluate();
    const int now = int(Brak::getClock().getTime());
    const int e = now - startStamp;
    // Linear fade: 250 ms after the start 75 percent of the intensity is left, and from 1000 ms on
    // both angles are 0.
    const float a = e < 1000 ? intensity * float(1000 - e) * 0.001f : 0.0f;
    const float x = float(now) * 0.02f;
    // Sampled 1000 units away from the pitch, so the two angles do not move in step.
    const float yaw = Brak::noise1(x + 1000.0f) * a;
    const float pitch = Brak::noise1(x) * a;
    CMatrix rx, ry;
    D3DXMatrixRotationX(&rx, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    value = rx * ry;
}
