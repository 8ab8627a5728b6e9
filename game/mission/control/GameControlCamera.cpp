// The camera half of the player control: the rig around the player's
// aircraft, the camera modes, the scripted cameras and the per-step camera
// update (pull-back, ground avoidance, look toward the target, zoom).
#include "game/mission/control/GameControl.h"

#include "engine/core/scene/ProgramExit.h"
#include "engine/core/values/Clock.h"
#include "engine/core/values/MulValue.h"
#include "engine/render/camera/NavController.h"
#include "engine/render/camera/OrbitController.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/shell/GlobalSettings.h"
#include "game/mission/camera/CameraValues.h"
#include "game/mission/camera/Viewer.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/control/FlightLink.h"
#include "game/mission/formula/MissionState.h"
#include "game/mission/input/InputDevices.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/TerrainView.h"

#include <algorithm>
#include <cmath>

using Brak::CMatrix;
using Brak::CQuaternion;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JCamera;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kQuarterPi = 0.7853982f;

// The flight's camera values, released by no exit-time destructor.
CRefPtr<JFadingNoiseValue>& shakeValue = Brak::makeExitHeld<CRefPtr<JFadingNoiseValue>>();
CRefPtr<JMovieCamValue>& movieValue = Brak::makeExitHeld<CRefPtr<JMovieCamValue>>();
CRefPtr<JMovieCamValue>& targetValue = Brak::makeExitHeld<CRefPtr<JMovieCamValue>>();
CRefPtr<JFollowCamValue>& followValue = Brak::makeExitHeld<CRefPtr<JFollowCamValue>>();

bool viewerOn() { return Brak::getProgramGlobals().viewerEnable; }

// After the aircraft's death its cockpit and turret eyes lie in the wreck:
// those keys show the death camera instead.
constexpr float kWreckEyeClearance = 3.0f;

// The weapon camera's view lasts at most this long, and ends this long
// after its weapon has burst or gone: the burst is seen, not the crater.
constexpr int kWeaponViewMs = 5000;
constexpr int kWeaponGoneMs = 1500;

// A null aircraft counts as intact. applyCameraMode uses the result to show the movie camera, and
// tick uses it to leave the rig alone, so both must ask with the same mode and aircraft.
bool eyeInWreck(CameraMode mode, const JAircraft* a)
{
    return a && a->lifeState != LifeState::Active &&
           (mode == CameraMode::Cockpit || mode == CameraMode::WideCockpit || mode == CameraMode::Tower);
}

float dot(const CVector3<float>& a, const CVector3<float>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Matrices here work on row vectors: the fourth row holds the position, and in a product A * B the
// transform A is applied first. The rig code below depends on that order.
CVector3<float> translationOf(const CMatrix& m) { return {m._41, m._42, m._43}; }

CVector3<float> transformPoint(const CVector3<float>& p, const CMatrix& m)
{
    return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
            p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}

// Leaves out the translation row, so it suits differences between points and axes; positions go
// through transformPoint.
CVector3<float> transformDirection(const CVector3<float>& p, const CMatrix& m)
{
    return {p.x * m._11 + p.y * m._21 + p.z * m._31, p.x * m._12 + p.y * m._22 + p.z * m._32,
            p.x * m._13 + p.y * m._23 + p.z * m._33};
}

CMatrix translation(float x, float y, float z) { return CMatrix::createTranslation(CVector3<float>(x, y, z)); }

CMatrix frame(const CVector3<float>& x, const CVector3<float>& y, const CVector3<float>& z, const CVector3<float>& q)
{
    return {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, q.x, q.y, q.z, 1};
}

// A camera frame looking along f from q, x axis horizontal (the movie
// camera's construction).
CMatrix lookFrame(const CVector3<float>& f, const CVector3<float>& q)
{
    // Removes from world up its part along f, which must be a unit vector. For f = (0, -1, 0)
    // nothing remains, u is zero, and the z axis takes its place; normalizing a zero vector would
    // otherwise spoil the frame.
    CVector3<float> u = CVector3<float>(0.0f, 1.0f, 0.0f) - f * f.y;
    if (u.getLength() <= 1e-6f)
        u = CVector3<float>(0.0f, 0.0f, 1.0f) - f * f.z;
    u.normalize();
    return frame(u.cross(f), u, f, q);
}

// Gives the transform relative to the parent. A null node, or a slot without a value, counts as
// identity, so callers can multiply the result without testing.
CMatrix localOf(Brak::JNode* node)
{
    return node ? node->getTransformSlot().getValueOr(CMatrix::identity()) : CMatrix::identity();
}

CRefPtr<Brak::JAbstractValue<CMatrix>> product(Brak::JAbstractValue<CMatrix>* first, const CMatrix& second)
{
    return CRefPtr<Brak::JAbstractValue<CMatrix>>(new Brak::JMulValue<CMatrix, CMatrix, CMatrix>(first, second));
}

CRefPtr<Brak::JAbstractValue<CMatrix>> product(Brak::JAbstractValue<CMatrix>* first,
                                               Brak::JAbstractValue<CMatrix>* second)
{
    auto* m = new Brak::JMulValue<CMatrix, CMatrix, CMatrix>();
    m->connectFirst(first);
    m->connectSecond(second);
    return CRefPtr<Brak::JAbstractValue<CMatrix>>(m);
}

// Moves a node to another parent. The local reference keeps it alive between the two parents, when
// the old parent's reference may have been the last one.
void moveNode(Brak::JNode& node, Brak::JGroup& parent)
{
    CRefPtr<Brak::JNode> keep(&node);
    node.detachFromParent();
    parent.addChild(&node);
    parent.attachChild(node);
}

} // namespace

JFadingNoiseValue* JGameControl::getShakeValue() { return shakeValue.get(); }
JMovieCamValue* JGameControl::getMovieValue() { return movieValue.get(); }
JMovieCamValue* JGameControl::getTargetValue() { return targetValue.get(); }
JFollowCamValue* JGameControl::getFollowValue() { return followValue.get(); }

// Starts a flight with fresh values. The movie and follow values stay null until buildCameraRig
// makes them for an aircraft, while the shake and target values exist from here on.
void JGameControl::resetCameraValues()
{
    shakeValue = new JFadingNoiseValue();
    shakeValue->startStamp = int(Brak::getClock().getTime()) - 1000;
    movieValue = nullptr;
    followValue = nullptr;
    // The old value lets go of its target before it is replaced, since a product connected to
    // scriptCamera may still refer to it.
    if (targetValue)
        targetValue->setTarget(nullptr);
    targetValue = new JMovieCamValue();
}

// Creates scriptCamera, which setPointCamera uses without a null test, so this has to run before a
// scripted camera is asked for.
void JGameControl::initCamera()
{
    rigGroup = new Brak::JGroup();
    targetValue = new JMovieCamValue();
    scriptCamera = new JCamera(kQuarterPi, 0.5f, 40000.0f, 0);
    resetCameraLook();
}

// With both ends of the blend at identity, the next updateLook starts from straight ahead, and
// zoom 0 is the wide 45 degree view.
void JGameControl::resetCameraLook()
{
    lookTarget = nullptr;
    lookTime = 0.0f;
    lookFrom = lookTo = CQuaternion<float>::identity();
    zoomIn = false;
    zoom = 0.0f;
}

void JGameControl::shakeCamera(float amplitude)
{
    if (shakeValue)
        shakeValue->shake(amplitude);
}

Brak::JViewport* JGameControl::mainViewport() const
{
    IFlightLink* flight = getCurrentFlight();
    return flight ? dynamic_cast<Brak::JViewport*>(flight->flightViewport()) : nullptr;
}

void JGameControl::setMainCamera(JCamera* camera)
{
    // A rig without that camera leaves the view as it is.
    if (!camera)
        return;
    if (Brak::JViewport* main = mainViewport())
        main->setCamera(camera);
}

// Hangs the rig on aircraft a and builds the transforms that applyCameraMode later picks from. The
// rig group becomes a child of the aircraft, so the rig transforms are relative to it and an eye's
// world place is camera * rig * aircraft. With the viewer on, or without an aircraft, nothing
// changes.
void JGameControl::buildCameraRig(JAircraft* a)
{
    if (viewerOn() || !a)
        return;
    if (!shakeValue)
        resetCameraValues();
    if (!rigGroup)
        rigGroup = new Brak::JGroup();
    // Releasing first puts the saved cockpit views back. If the same aircraft is rigged again
    // without this, the views saved below would be the ones that already contain the shake.
    if (rigAircraft)
        releaseCameraRig();
    moveNode(*rigGroup, *a);

    if (rigCamera)
        rigGroup->removeChild(rigCamera);
    rigCamera = a->cockpitCamera.get();
    if (rigCamera)
        moveNode(*rigCamera, *rigGroup);

    // An aircraft may carry fewer cameras than the rig knows; a missing entry is null here and
    // becomes identity in relative, which goes up two levels, the camera and its parent.
    auto entry = [&](std::size_t i) -> JCamera* { return i < a->cameras.size() ? a->cameras[i].get() : nullptr; };
    auto relative = [&](JCamera* c) {
        return c ? localOf(c) * localOf(c->getParent()) : CMatrix::identity();
    };
    const CMatrix m0 = relative(entry(0));
    const CMatrix m2 = relative(entry(2));

    // The orbit's start pitch: the elevation of camera 0's view in the rig.
    const CMatrix inv = m0.getInverse();
    // The difference of the two transformed points cancels the translation and leaves the
    // direction of the view axis.
    const CVector3<float> d = transformPoint({0, 0, 1}, inv) - transformPoint({0, 0, 0}, inv);
    float startPitch = 0.0f;
    const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
    if (horizontal > 1e-6f && d.getLength() > 1e-6f) {
        const CVector3<float> h(d.x / horizontal, 0.0f, d.z / horizontal);
        // The angle between the direction and its horizontal part. For d = (0, -0.5, 0.866) the
        // dot product is 0.866 and the pitch 0.524, or 30 degrees; with z = -0.866 it becomes pi -
        // 0.524 = 2.618. The clamp keeps rounding from pushing acos out of its domain. A vertical
        // d skips this and leaves 0.
        startPitch = std::acos(std::clamp(dot(h, d.getNormalized()), -1.0f, 1.0f));
        if (d.z <= 0.0f)
            startPitch = kPi - startPitch;
    }

    for (std::size_t i = 0; i < cockpitCameras.size(); ++i)
        cockpitCameras[i] = entry(i);
    // The original view is kept because connecting the shaken product replaces it on the
    // aircraft's own camera; releaseCameraRig needs it to hand the camera back as it was.
    if (JCamera* c4 = cockpitCameras[4]) {
        savedCockpitView = c4->getTransformSlot().getValueOr(CMatrix::identity());
        c4->connectTransform(product(shakeValue.get(), savedCockpitView).get());
    }
    if (JCamera* c3 = cockpitCameras[3]) {
        savedWideCockpitView = c3->getTransformSlot().getValueOr(CMatrix::identity());
        c3->connectTransform(product(shakeValue.get(), savedWideCockpitView).get());
    }
    extraCamera = entry(5);
    if (extraCamera && viewport)
        viewport->setCamera(extraCamera);

    orbit = new Brak::JOrbitController();
    orbit->zoomBound = a->getPartsRadius() + 0.5f;
    orbit->offset = {0.0f, 0.0f, -30.0f};
    orbit->pitch = startPitch;
    orbit->pitchOn = false;
    orbit->rollOn = false;
    orbit->setSensitivity(5.0f);
    setFreeCamera(orbit.get());
    // The orbit is combined with a floating transform that has CancelOrientation, while chase and
    // side put the fixed views of cameras 0 and 2 in front of one with FollowSway. All three begin
    // with the same shake value, so one call of shakeCamera reaches them together.
    orbitTransform = product(product(shakeValue.get(), orbit.get()).get(),
                             new JFloatingTransform(a, JFloatingTransform::CancelOrientation));
    chaseTransform = product(product(shakeValue.get(), m0).get(), new JFloatingTransform(a, JFloatingTransform::FollowSway));
    sideTransform = product(product(shakeValue.get(), m2).get(), new JFloatingTransform(a, JFloatingTransform::FollowSway));

    if (movieValue)
        movieValue->setTarget(nullptr);
    movieValue = new JMovieCamValue();
    movieValue->setTarget(a);
    movieValue->placeCamera(movieValue->maxDistance);

    setMainCamera(rigCamera);
    rigTransform = chaseTransform;

    // The follow camera is attached to the mission's root group and not to the rig, so its
    // transform is not carried along by the aircraft. Without a mission it stays without a parent.
    followCamera = new JCamera(kQuarterPi, 0.5f, 40000.0f, 0);
    if (followValue)
        followValue->setTarget(nullptr);
    followValue = new JFollowCamValue(followCamera.get());
    followCamera->connectTransform(product(shakeValue.get(), followValue.get()).get());
    if (IMissionState* mission = getMissionState())
        if (Brak::JGroup* root = mission->rootGroup())
            moveNode(*followCamera, *root);

    rigAircraft = a;
    userAircraft = a;
    // No longer matches the requested mode, so the next applyCameraMode goes through the whole
    // switch and connects the new rig's cameras.
    appliedMode = CameraMode::None;
}

// Undoes buildCameraRig for the current aircraft. The rig group and the rig camera stay where they
// are; the next build moves the one and replaces the other.
void JGameControl::releaseCameraRig()
{
    orbitTransform = nullptr;
    chaseTransform = nullptr;
    sideTransform = nullptr;
    rigTransform = nullptr;
    // Compared before the orbit is dropped. A free camera set by someone else after the build is
    // kept.
    if (freeCamera == orbit.get())
        freeCamera = nullptr;
    orbit = nullptr;
    if (movieValue) {
        movieValue->setTarget(nullptr);
        movieValue = nullptr;
    }
    if (followValue) {
        followValue->setTarget(nullptr);
        followValue->idleTime = 0;
    }
    if (followCamera) {
        followCamera->connectTransform(nullptr);
        followCamera->detachFromParent();
        followCamera = nullptr;
    }
    followValue = nullptr;
    // Must come before cockpitCameras is emptied, which forgets the cameras the saved views belong
    // to.
    if (cockpitCameras[4])
        cockpitCameras[4]->setTransform(savedCockpitView);
    if (cockpitCameras[3])
        cockpitCameras[3]->setTransform(savedWideCockpitView);
    cockpitCameras = {};
    extraCamera = nullptr;
    rigAircraft = nullptr;
}

// Shows a target with the movie-style camera for a number of seconds. The request is ignored while
// the camera lock set by skipping a scene still runs, and while the viewer is on.
void JGameControl::setTargetCamera(JGameObject* target, int argument, float maxDistance, float placeDistance)
{
    if (controlMemory().cameraLock > 0 || viewerOn() || !target || !targetValue)
        return;
    targetValue->setTarget(target);
    targetValue->maxDistance = maxDistance;
    // updateCameraTimers ends the view as soon as this count rises above zero, so a count left
    // from an earlier target would end the new view at once.
    targetValue->jumpCount = 0;
    targetValue->placeCamera(placeDistance);
    // When one scripted view follows another, the mode to return to is left alone, so the player
    // does not come back to a scripted camera.
    if (requestedMode != CameraMode::Point && requestedMode != CameraMode::Target)
        setLastNormalMode();
    scriptArgument = argument;
    // Seconds to milliseconds: an argument of 4 gives 4000. Zero or less sets 0, which
    // updateCameraTimers does not count down, so the view then has no time limit.
    setCameraTimer(argument > 0 ? argument * 1000 : 0);
    setCameraMode(CameraMode::Target);
}

// Places a fixed camera that looks at a point from the side the present camera is on. While a
// point view is already requested, a further call just replaces scriptArgument; place and timer
// stay.
void JGameControl::setPointCamera(const CVector3<float>& point, int argument, float distance, float pitch)
{
    if (controlMemory().cameraLock > 0 || viewerOn())
        return;
    if (requestedMode == CameraMode::Point) {
        scriptArgument = argument;
        return;
    }
    setLastNormalMode();
    CVector3<float> from(0.0f, 0.0f, 0.0f);
    Brak::JViewport* main = mainViewport();
    if (JCamera* camera = main ? main->getCamera() : nullptr)
        from = translationOf(camera->getWorldMatrix());
    CVector3<float> h(point.x - from.x, 0.0f, point.z - from.z);
    // An eye straight above or below the point has no horizontal direction to keep, so the z axis
    // stands in.
    h = h.getLength() < 1e-5f ? CVector3<float>(0.0f, 0.0f, 1.0f) : h.getNormalized();
    // The view direction tilted down by pitch. With h = (0, 0, 1) and 30 degrees it is (0, -0.5,
    // 0.866); at distance 100 the camera then stands 50 above the point and 86.6 before it.
    const CVector3<float> f(h.x * std::cos(pitch), -std::sin(pitch), h.z * std::cos(pitch));
    CVector3<float> q = point - f * distance;
    // Keeps the eye at least 10 above the terrain. Raising it changes the angle to the point,
    // which is why the look direction is computed again below.
    q.y = std::max(q.y, getTerrainView().getHeight(q.x, q.z) + 10.0f);
    const CVector3<float> look = point - q;
    const CMatrix m = lookFrame(look.getLength() > 1e-6f ? look.getNormalized() : f, q);
    scriptCamera->connectTransform(product(shakeValue.get(), m).get());
    setMainCamera(scriptCamera.get());
    const CameraMode old = requestedMode;
    // This path does not go through setCameraMode, so it tells the listeners itself, new mode
    // first. They are called while requestedMode still holds the old one.
    onCameraModeChanged.raise(numberOf(CameraMode::Point), numberOf(old));
    if (userAircraft && userAircraft->model)
        userAircraft->model->setVisible(true);
    resetCameraLook();
    requestedMode = CameraMode::Point;
    scriptArgument = argument;
    setCameraTimer(argument > 0 ? argument * 1000 : 0);
}

// Ends the views that have a limited life. A target view ends when its target is gone or the
// camera has jumped, a timed view when its timer runs out, and both return to modeBeforeScript.
void JGameControl::updateCameraTimers(int elapsedMs)
{
    if (requestedMode == CameraMode::Target && targetValue &&
        (!targetValue->getTarget() || targetValue->jumpCount > 0)) {
        // Cleared so that the countdown below does not change the mode a second time in the same
        // call.
        cameraTimer = 0;
        setCameraMode(modeBeforeScript);
    }
    if (cameraTimer > 0) {
        cameraTimer -= elapsedMs;
        if (cameraTimer <= 0)
            setCameraMode(modeBeforeScript);
    }
    // Only the view in place ends: a new request starts its time afresh
    // when it is applied. It is counted here, not by the follow value,
    // whose time stops with its weapon.
    if (requestedMode == CameraMode::Bomb && appliedMode == CameraMode::Bomb && !viewerOn()) {
        weaponViewTime += elapsedMs;
        const JGameObject* w = followValue ? followValue->getTarget() : nullptr;
        // A weapon that has burst and one that is no longer followed both count as gone. This time
        // is part of the total view time, so a weapon that bursts 4 seconds in leaves one more
        // second of view, not 1.5.
        if (!w || w->lifeState != LifeState::Active)
            weaponGoneTime += elapsedMs;
        if (weaponViewTime > kWeaponViewMs || weaponGoneTime > kWeaponGoneMs)
            changeMode(CameraMode::Chase);
    }
}

// Moves the viewer's matrix one step per key press and not continuously: a key acts when it is
// down now and was up in the previous state. Shift selects the big step.
void JGameControl::moveViewer()
{
    CViewerRecord* viewer = getViewer();
    if (!viewer || !viewer->matrix)
        return;
    const Brak::CProgramGlobals& globals = Brak::getProgramGlobals();
    const float step = float(viewerKeys.shift ? globals.viewerBigStep : globals.viewerSmallStep);
    CMatrix m = viewer->matrix->getValue();
    auto pressedNow = [](bool now, bool before) { return now && !before; };
    const CViewerKeys& was = previousViewerKeys;
    if (pressedNow(viewerKeys.up, was.up))
        m._43 += step;
    if (pressedNow(viewerKeys.down, was.down))
        m._43 -= step;
    if (pressedNow(viewerKeys.left, was.left))
        m._41 -= step;
    if (pressedNow(viewerKeys.right, was.right))
        m._41 += step;
    if (pressedNow(viewerKeys.lower, was.lower))
        m._42 -= step;
    if (pressedNow(viewerKeys.raise, was.raise))
        m._42 += step;
    if (viewerKeys.fire2 && viewer->navigation) {
        viewer->navigation->position = {0.0f, 0.0f, 0.0f};
        viewer->navigation->yaw = kPi * 0.5f;
        viewer->navigation->pitch = 0.0f;
    }
    viewer->matrix->setValue(m);
    // The step counts tens of degrees, turned into radians. The throttle keys hold it between 2
    // and 12, which gives 20 to 120 degrees.
    if (viewer->camera)
        viewer->camera->setFOV(float(viewerKeys.fovStep) * 10.0f * 0.017453292f);
    // pollInput also stores this, but a second call before the next poll would otherwise see the
    // same press as new and move again.
    previousViewerKeys = viewerKeys;
}

// Puts the extra camera straight above the aircraft's impact point, looking down, with the top of
// its picture pointing from the aircraft toward that point.
void JGameControl::placeExtraCamera()
{
    JAircraft* a = rigAircraft;
    if (!extraCamera || !a)
        return;
    const CVector3<float> q = a->impactPoint;
    const float dx = q.x - a->position.x;
    const float dz = q.z - a->position.z;
    const float fov = extraCamera->getFOVSlot().getValueOr(kQuarterPi);
    CMatrix rx;
    D3DXMatrixRotationX(&rx, kPi * 0.5f);
    CMatrix ry = CMatrix::identity();
    // With the impact point directly below the aircraft there is no heading to take, so the
    // picture keeps its unturned direction.
    if (std::sqrt(dx * dx + dz * dz) > 0.0001f)
        ry = CMatrix::createRotationY(std::atan2(dx, dz));
    // The quarter turn about x points the view axis down, then the heading turns it about the
    // vertical. The height makes 200 units fit in half the field of view: at 45 degrees it is 200
    // / 0.414, about 483 above the point.
    extraCamera->setTransform(rx * ry * translation(q.x, q.y + 200.0f / std::tan(fov * 0.5f), q.z));
}

// Brings the requested mode into effect. Most calls end early because requested and applied mode
// agree; on a change the main camera and rig transform are chosen, and a tick of zero length
// places them. An active viewer takes the whole call for itself.
void JGameControl::applyCameraMode()
{
    if (getViewer() && viewerOn()) {
        moveViewer();
        return;
    }
    placeExtraCamera();
    JAircraft* a = rigAircraft;
    if (requestedMode == CameraMode::Bomb && followValue) {
        JGameObject* w = a ? a->getTrackedWeapon() : nullptr;
        if (w && w->lifeState != LifeState::Active)
            w = nullptr;
        JGameObject* c = followValue->getTarget();
        // Follow when there is a new live weapon, or when the view is being switched on with a
        // target already set. The camera is changed just on the switch; a new weapon during the
        // view keeps the camera and restarts the times.
        if ((w && w != c) || (c && requestedMode != appliedMode)) {
            followValue->setTarget(w);
            if (requestedMode != appliedMode)
                setMainCamera(followCamera.get());
            followValue->followedTime = 0;
            weaponViewTime = weaponGoneTime = 0;
        } else if (!c) {
            // Nothing is followed and nothing can be, so the request is withdrawn and the present
            // view stays. If the weapon view is already applied this has no effect, and
            // updateCameraTimers ends it.
            requestedMode = appliedMode;
        }
    }
    const bool wreck = eyeInWreck(requestedMode, a);
    Brak::JViewport* main = mainViewport();
    // Whether the death camera already has the screen. A missing viewport or script camera counts
    // as shown, as there would be nothing to switch and the code below would run on each call.
    const bool deathShown = !main || !scriptCamera || main->getCamera() == scriptCamera.get();
    // An aircraft can die without a change of mode. The second condition lets that case through
    // once, until scriptCamera is the main camera.
    if (requestedMode == appliedMode && !(wreck && !deathShown))
        return;
    // Clears the pull-back, look and turn that tick wrote for the previous mode.
    if (rigCamera) {
        rigCamera->connectTransform(nullptr);
        rigCamera->setTransform(CMatrix::identity());
    }
    const CameraMode shown = wreck ? CameraMode::Movie : requestedMode;
    switch (shown) {
    case CameraMode::Cockpit:
        setMainCamera(cockpitCameras[4]);
        // The cockpit rig carries the shake alone; tick also multiplies it into the cockpit
        // camera.
        rigTransform = shakeValue.get();
        break;
    case CameraMode::Orbit:
    case CameraMode::Chase:
    case CameraMode::Side:
        setMainCamera(rigCamera);
        rigTransform = requestedMode == CameraMode::Orbit ? orbitTransform : requestedMode == CameraMode::Chase ? chaseTransform : sideTransform;
        break;
    case CameraMode::WideCockpit:
        setMainCamera(cockpitCameras[3]);
        break;
    case CameraMode::Movie:
    case CameraMode::Target: {
        JMovieCamValue* source = shown == CameraMode::Movie ? movieValue.get() : targetValue.get();
        if (source && scriptCamera) {
            scriptCamera->connectTransform(product(shakeValue.get(), source).get());
            setMainCamera(scriptCamera.get());
        }
        break;
    }
    // Point and Bomb arrive here with their camera already set, by setPointCamera and by the
    // weapon branch above.
    default:
        break;
    }
    // A step of zero puts the rig in place for the new mode without advancing the look or the
    // zoom. It runs before appliedMode is updated.
    tick(0);
    appliedMode = requestedMode;
    getTerrainView().clearBatches();
}

// Turns the camera gradually toward the targeted aircraft, or back to straight ahead without one.
// The look is multiplied onto the node's present transform, so tick must write that transform
// afresh before each call, or the turns would add up.
void JGameControl::updateLook(JCamera* node, float t)
{
    JAircraft* a = rigAircraft;
    JGameObject* g = a ? a->getTarget() : nullptr;
    CQuaternion<float> q = CQuaternion<float>::identity();
    if (g && g->kind == ObjectKind::Aircraft) {
        // The targeted part when there is one.
        CVector3<float> aim = g->position;
        if (const JGameObject::JSubObject* part = a->getTargetSubObject(); part && part->node)
            aim = translationOf(part->node->getWorldMatrix());
        const CVector3<float> eye = translationOf(node->getWorldMatrix());
        // The node's transform is relative to its parent, so the world direction to the target is
        // first brought into the parent's frame.
        CMatrix parentInverse = CMatrix::identity();
        if (Brak::JNode* parentFrame = node->getParentFrameNode())
            parentInverse = parentFrame->getInverseWorldMatrix();
        const CVector3<float> dir = transformDirection(aim - eye, parentInverse);
        if (dir.getLength() > 1e-5f) {
            const CVector3<float> z = dir.getNormalized();
            CVector3<float> x = CVector3<float>(0.0f, 1.0f, 0.0f).cross(z);
            // A target straight above or below leaves no horizontal axis from the cross product;
            // the x axis is used instead.
            x = x.getLength() < 1e-5f ? CVector3<float>(1.0f, 0.0f, 0.0f) : x.getNormalized();
            const CVector3<float> y = z.cross(x);
            q = CQuaternion<float>::createRotationMatrix(frame(x, y, z, {0, 0, 0}));
        }
    }
    // A change of target starts the blend from the look reached so far, so the view does not snap.
    if (g != lookTarget) {
        lookFrom = lookTo;
        lookTarget = g;
        lookTime = 0.0f;
    }
    lookTime += t;
    CQuaternion<float> next;
    // The share of the way covered is 0 at the start, about 63 percent after one second and 95
    // percent after three. lookTo receives the blended look of this step; the goal itself is q.
    D3DXQuaternionSlerp(&next, &lookFrom, &q, 1.0f - std::exp(-lookTime));
    D3DXQuaternionNormalize(&lookTo, &next);
    node->setTransform(CMatrix::createRotationQuaternion(lookTo) * localOf(node));
}

// Advances the camera by stepMs milliseconds: mouse control of the movie camera, then pull-back,
// ground avoidance, look and zoom for the rig. Zero is allowed and comes from applyCameraMode.
void JGameControl::tick(int stepMs)
{
    const float t = float(stepMs) * 0.001f;
    IMissionState* mission = getMissionState();
    if (rigAircraft && mission) {
        JAircraft* user = mission->userAircraft();
        // Moves the rig to the player's new aircraft once the old one is out of action. A rig put
        // on another aircraft that is still active stays there.
        if (user && user != rigAircraft && rigAircraft->lifeState != LifeState::Active)
            buildCameraRig(user);
    }

    CMousePointer& mouse = getMousePointer();
    if (requestedMode == CameraMode::Movie && movieValue && mouse.width > 0 && mouse.height > 0) {
        // Pointer positions are scaled to -1 to 1 before subtracting, so the same sweep counts
        // alike at different window sizes. In a window 800 wide, 40 pixels give 0.1 and shift the
        // offset by 2.
        const float dx = (2.0f * float(mouse.x) / float(mouse.width) - 1.0f) -
                         (2.0f * float(mouse.previousX) / float(mouse.width) - 1.0f);
        const float dy = (1.0f - 2.0f * float(mouse.y) / float(mouse.height)) -
                         (1.0f - 2.0f * float(mouse.previousY) / float(mouse.height));
        const bool left = mouse.buttons[0] & 0x80;
        const bool right = mouse.buttons[1] & 0x80;
        const bool middle = mouse.buttons[2] & 0x80;
        if (right && !left) {
            movieValue->offset.z -= 20.0f * dy;
        } else if (right && left) {
            movieValue->offset.x += 20.0f * dx;
            movieValue->offset.y -= 20.0f * dy;
        }
        if (middle)
            movieValue->roll -= dx;
    }

    if (CViewerRecord* viewer = getViewer(); viewer && viewerOn()) {
        if (viewer->matrix)
            viewer->matrix->getValue();
        return;
    }
    // These views take their place from scriptCamera and its value, so the rig below is not needed
    // for them.
    if (requestedMode == CameraMode::Movie || requestedMode == CameraMode::Point || requestedMode == CameraMode::Target ||
        eyeInWreck(requestedMode, rigAircraft))
        return;
    JAircraft* a = rigAircraft;
    if (!a || !rigTransform || !rigGroup)
        return;

    CMatrix T = rigTransform->getValue();
    const CMatrix W = a->getWorldMatrix();
    const CVector3<float> p = translationOf(T * W);
    // The lowest height allowed for the view: 5 above the terrain under the rig's origin.
    // Pull-back and avoidance both measure against it.
    const float h = getTerrainView().getHeight(p.x, p.z) + 5.0f;
    const bool ghost = isCheatOn(CheatGhostMode);

    if (rigCamera) {
        if (ghost) {
            rigCamera->setTransform(CMatrix::identity());
        } else {
            // An eased share of pull-back as the rig comes down: 0 at 10 or more above h, 0.5 at 5
            // above and 1 at h. The camera then moves back by up to 10 units.
            const float f = h + 10.0f <= p.y ? 0.0f : (std::sin(((h + 10.0f - p.y) * 0.1f - 0.5f) * kPi) + 1.0f) * 0.5f;
            float o = verticalOffset;
            if (IFlightLink* flight = getCurrentFlight())
                o = flight->sequenceValue();
            if (requestedMode == CameraMode::Chase) {
                const JAircraftParameters& params = a->getParameters();
                const float v = a->velocity.getLength();
                const float c = params.cruisVel;
                const float m = params.maxVel;
                // Above cruising speed the chase camera falls back further. With cruise 100,
                // maximum 200 and speed 125, k is 0.5 and 5 * speedShake is added; at full speed
                // it is 10 * speedShake. Requiring m > c keeps the division valid.
                if (v > c && m > c) {
                    const float k = std::sqrt(std::min((v - c) / (m - c), 1.0f));
                    o += m * 0.05f * (std::sin((k - 0.5f) * kPi) + 1.0f) * a->speedShake * 0.5f;
                }
            }
            // Written anew in each step, which is what allows updateLook to multiply its turn onto
            // it. Both amounts act backward along the camera's z axis.
            rigCamera->setTransform(translation(0.0f, 0.0f, -(10.0f * f + o)));
        }
        rigCamera->setFOV(kQuarterPi);
    }

    float nearPlane = 1.0f;
    Brak::JViewport* main = mainViewport();
    JCamera* mainCamera = main ? main->getCamera() : nullptr;
    if (mainCamera)
        nearPlane = std::max(mainCamera->getNearPlaneSlot().getValueOr(1.0f), 1.0f);

    const bool freeOrbit = requestedMode == CameraMode::Orbit && isCheatOn(CheatFreeCamera);
    if (rigCamera && !freeOrbit && !ghost) {
        const CMatrix camWorld = localOf(rigCamera) * T * W;
        const CVector3<float> eye = translationOf(camWorld);
        CVector3<float> v(camWorld._31, camWorld._32, camWorld._33);
        if (v.getLength() > 1e-6f) {
            v.normalize();
            const CVector3<float> down(0.0f, -1.0f, 0.0f);
            // World down with its part along the view removed, which gives the picture's downward
            // direction. Looking straight down leaves nothing, and the camera's own axis is used.
            CVector3<float> u = down - v * dot(down, v);
            u = u.getLength() > 1e-6f ? u.getNormalized() : CVector3<float>(-camWorld._21, -camWorld._22, -camWorld._23);
            const float fov = rigCamera->getFOVSlot().getValueOr(kQuarterPi);
            // A probe point just below the view: forward by the near distance and down by near /
            // cos(fov / 2). At 45 degrees and near 1 that is 1.08 down, beyond the lower edge of
            // the near plane at 0.41, so the ground is met before it shows.
            const CVector3<float> P = eye + v * nearPlane + u * (nearPlane / std::cos(fov * 0.5f));
            if (P.y < h) {
                const CVector3<float> O = translationOf(W);
                const CVector3<float> r = P - O;
                const float len = r.getLength();
                // The probe is to swing about the aircraft up to height h at an unchanged
                // distance. With len 50 and h 30 below the aircraft, the horizontal part becomes
                // 40. The clamp covers a height the radius cannot reach.
                float dy = std::clamp(h - O.y, -len, len);
                const float hl = std::sqrt(std::max(len * len - dy * dy, 0.0f));
                CVector3<float> hd(r.x, 0.0f, r.z);
                hd = hd.getLength() > 1e-6f ? hd.getNormalized() : CVector3<float>(0.0f, 0.0f, 1.0f);
                const CVector3<float> r2 = hd * hl + CVector3<float>(0.0f, dy, 0.0f);
                const CVector3<float> axisWorld = r.cross(r2);
                if (axisWorld.getLength() >= 1e-6f && len > 1e-6f) {
                    const float angle = std::acos(std::clamp(dot(r, r2) / (len * r2.getLength()), -1.0f, 1.0f));
                    // The turn is applied after T, in the aircraft's frame, so its axis must be
                    // given in that frame too.
                    CVector3<float> axis = transformDirection(axisWorld.getNormalized(), W.getInverse());
                    axis.normalize();
                    // The sense of the turn: whichever brings the probe to P'.
                    CMatrix turn;
                    D3DXMatrixRotationAxis(&turn, &axis, angle);
                    const CMatrix toLocal = W.getInverse();
                    const CVector3<float> localR = transformDirection(r, toLocal);
                    const CVector3<float> localR2 = transformDirection(r2, toLocal);
                    if ((transformDirection(localR, turn) - localR2).getLengthSquared() >
                        (transformDirection(localR, turn.getInverse()) - localR2).getLengthSquared())
                        turn = turn.getInverse();
                    // Turns the rig about the aircraft's origin, so the eye keeps its distance and
                    // the view turns with it.
                    T = T * turn;
                }
            }
        }
    }
    if (rigCamera && a->lifeState != LifeState::Active) {
        // The wreck lies on the ground: the rig's eye stays above it.
        const CVector3<float> eye = translationOf(localOf(rigCamera) * T * W);
        const float floor = getTerrainView().getHeight(eye.x, eye.z) + kWreckEyeClearance;
        if (eye.y < floor) {
            // The lift is vertical in the world, but T is relative to a wreck that may lie at an
            // angle, so it is turned into the aircraft's frame first.
            const CVector3<float> lift = transformDirection({0.0f, floor - eye.y, 0.0f}, W.getInverse());
            T = T * translation(lift.x, lift.y, lift.z);
        }
    }
    rigGroup->setTransform(T);

    JCamera* node = requestedMode == CameraMode::Cockpit ? mainCamera : requestedMode == CameraMode::Chase ? rigCamera : nullptr;
    const bool sequence = mission && mission->isPreanimationPlaying();
    // During a pre-animation the camera does not look toward the target, while the zoom below goes
    // on.
    if (node && !sequence) {
        if (requestedMode == CameraMode::Cockpit)
            node->setTransform(CMatrix::identity());
        updateLook(node, t);
    }
    if (node) {
        // The zoom runs from 0 to 1 in one second and back as fast, taking the field of view from
        // 45 to 10 degrees.
        zoom = std::clamp(zoom + (zoomIn ? t : -t), 0.0f, 1.0f);
        const float fov = (1.0f - zoom) * 0.7853982f + zoom * 0.17453294f;
        node->setFOV(fov);
        // Moves the near plane out as the view narrows, so the window it cuts keeps its size: 0.5
        // at 45 degrees, about 2.37 at 10.
        node->setNearPlane(0.5f * std::tan(0.39269909262657166f) / std::tan(fov * 0.5f));
        if (requestedMode == CameraMode::Cockpit)
            node->setTransform(rigTransform->getValue() * localOf(node));
    }
}
