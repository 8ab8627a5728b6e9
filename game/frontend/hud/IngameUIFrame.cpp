// The HUD's frame: the per-frame feed of the panel, the sights, the final
// sequence and the warning, and drawing.
#include "game/frontend/hud/IngameUI.h"

#include "game/frontend/hud/IngameUIShared.h"
#include "game/frontend/hud/HudColour.h"
#include "game/frontend/hud/HudLabels.h"
#include "game/frontend/hud/HudPlacement.h"
#include "game/frontend/hud/Radar.h"
#include "game/frontend/hud/SwitchableDevices.h"
#include "game/mission/settings/QuickFlight.h"
#include "game/mission/clock/GameClock.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/formula/MissionState.h"
#include "game/mission/runtime/QVGame.h"
#include "game/frontend/widgets/MovingText.h"
#include "game/mission/world/WorldLoader.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/weapons/Gun.h"
#include "game/objects/weapons/Tower.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/ScreenSpace.h"
#include "engine/render/framework/FrameTiming.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/world/sky/Horizon.h"
#include "engine/world/terra/Terra.h"
#include "platform/d3d9/PassProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::CVector4;
using Brak::JGroup;
using Brak::JNode;
using Brak::JScene;

using namespace ingameui;

namespace {

constexpr DWORD kGreen = 0xFF00FF00;
constexpr DWORD kYellow = 0xFFFFFF00;

// Direct3D multiplies row vectors, so the translation sits in the fourth row.
CMatrix translation(float x, float y)
{
    CMatrix m = CMatrix::identity();
    m._41 = x;
    m._42 = y;
    return m;
}

} // namespace

// ---------------------------------------------------------------- update

void JIngameUI::update()
{
    JGroup::update();
    const int now = gameNow();
    gameTimeStep = now - lastUpdateTime;
    lastUpdateTime = now;
    ensureValid();

    // Capture and sun keys; nothing more while the debug viewer runs.
    if (Brak::getProgramGlobals().captureTools)
        runCaptureKeys();
    if (isCheatOn(CheatSunMoving))
        runSunKeys();
    if (Brak::getProgramGlobals().viewerEnable)
        return;

    // The mission countdown.
    if (missionTimerMs > 0) {
        // The time is counted from the last reading here and not from gameTimeStep, so updates
        // that returned above for the viewer are made up later. With 60000 left, set at 10000 and
        // now 10016, 59984 remain. The step that reaches zero or below is still shown, then the
        // countdown stops.
        missionTimerMs -= now - missionTimerSetAt;
        showMissionTimer(missionTimerMs);
        missionTimerSetAt = now;
    }

    if (getQuickFlightSettings().debugInfo)
        runDebugKeys();

    // The panel's readings, the gun sight and the target marker (the radar
    // updates as the main image's child).
    if (aircraftInfo) {
        JSwitchableDevices::CReadings readings;
        IMissionState* state = getMissionState();
        readings.progress = state ? state->progress() : 0.0f;
        readings.attitude = aircraftInfo->getAttitudeAngle();
        readings.roll = aircraftInfo->getRollAngle();
        readings.altitude = aircraftInfo->getAltitude();
        readings.speedKmh = aircraftInfo->getSpeedKmh();
        readings.throttle = aircraftInfo->getThrottle();
        readings.lifePercent = aircraftInfo->getLifePercent();
        readings.weaponCount = aircraftInfo->getWeaponCount();
        // Standing still on its own field the aircraft is repaired and
        // re-armed; the panel shows how far that has come.
        if (auto* aircraft = dynamic_cast<JAircraft*>(aircraftInfo)) {
            // Only a velocity of exactly zero counts as standing. If aircraftInfo is not a
            // JAircraft, these readings keep the defaults of CReadings.
            readings.standing = aircraft->velocity.getLengthSquared() == 0.0f;
            readings.recovering = aircraft->repairing;
            readings.recoverProgress = aircraft->repairProgress;
        }
        panel->update(readings);
        // Both helpers read aircraftInfo without a test of their own, so they must stay inside
        // this block.
        updateGunAim();
        if (targetMarker)
            updateTargetMarker();
    }

    // The final sequence, the warning, the lowest frame rate.
    if (holdTime > 0)
        runFinalSequence();
    runWarning();
    // The engine frame's step (-1 outside a frame move).
    if (const int frameStep = Brak::getFrameElapsed(); frameStep > 0) {
        const float rate = 1000.0f / float(frameStep);
        if (rate < lowestFrameRate)
            lowestFrameRate = rate;
    }
}

// Marks where the aircraft is heading: a near and a far point on the line of its velocity are
// projected for bigTarget and smallTarget. The marks follow the velocity, not the attitude.
void JIngameUI::updateGunAim()
{
    if (!bigTarget || !smallTarget)
        return;
    const CVector3<float> p = aircraftInfo->getPosition();
    const CVector3<float> f = aircraftInfo->getVelocity();
    Brak::JTerra* terrain = getWorldTerrain();
    const float h = terrain ? terrain->getHeight(p.x, p.z) : 0.0f;
    JAircraft* aircraft = playerAircraft();
    JGameControl* control = getPlayerControl();
    const CameraMode mode = control ? control->cameraMode() : CameraMode::Chase;
    // The marks need the chase camera, an aircraft that is not disabled and more than 3 units of
    // height above the ground. With the ground at 120, a height of 123 still hides them and 123.5
    // does not.
    const bool hidden =
        (aircraft && aircraft->lifeState == LifeState::Disabled) || p.y - h <= 3.0f || mode != CameraMode::Chase;
    // A hidden mark and a point that cannot be projected take the same way out: s is empty and the
    // node is switched off, so no old position stays on the screen.
    const auto place = [this, hidden](JNode& mark, const CVector3<float>& point) {
        const std::optional<CVector3<float>> s = hidden ? std::nullopt : projectToScreen(point, true);
        if (!s) {
            mark.setVisible(false);
            return;
        }
        // The projected point in device units through the group's frame:
        // (x 512, -y 384) pixels in the HUD image.
        CMatrix m = gunAimInverse * translation(s->x, s->y) * gunAimBase;
        snapToPixel(m);
        mark.setTransform(m);
        mark.setVisible(true);
    };
    // With a velocity of (0, 0, 100) the points lie 3000 and 100000 units ahead.
    place(*bigTarget, p + f * 30.0f);
    place(*smallTarget, p + f * 1000.0f);
}

// Works in three steps: choose who is aiming, find the point on the target, then decide whether
// the view allows it. A step that fails hides the marker, so it does not linger at an old place.
void JIngameUI::updateTargetMarker()
{
    JAircraft* aircraft = playerAircraft();
    JGameControl* control = getPlayerControl();
    const CameraMode mode = control ? control->cameraMode() : CameraMode::Chase;
    JGameObject* target = nullptr;
    JGameObject::JSubObject* part = nullptr;
    JTower* tower = aircraft && mode == CameraMode::Tower ? aircraft->getCurrentTower() : nullptr;
    // When the tower's gun has no target the marker hides; there is no fallback to the aircraft's
    // own target.
    if (tower && tower->getGun()) {
        target = tower->getGun()->getTarget();
        part = tower->getGun()->getTargetPart();
    } else if (aircraft) {
        target = static_cast<JGameObject*>(aircraft)->getTarget();
        part = aircraft->getTargetSubObject();
    }
    if (!target) {
        targetMarker->setVisible(false);
        return;
    }
    // The target's position is the fallback. An aircraft gives its aiming point instead, and the
    // chosen part is then ignored; for other targets the part's node supplies the point.
    CVector3<float> point = target->position;
    if (auto* other = dynamic_cast<JAircraft*>(target)) {
        point = other->getAimingPoint();
    } else if (part && part->node) {
        const CMatrix& m = part->node->getWorldMatrix();
        point = CVector3<float>(m._41, m._42, m._43);
    }
    // The tower view needs no check of direction, chase and cockpit go through the test below, and
    // other modes leave the marker hidden.
    bool shown = mode == CameraMode::Tower;
    if (!shown && (mode == CameraMode::Chase || mode == CameraMode::Cockpit)) {
        const CVector3<float> f = aircraftInfo->getVelocity();
        Brak::JCamera* camera = getHudCamera();
        if (camera) {
            const CMatrix& c = camera->getWorldMatrix();
            // The third row of the camera's world matrix is its viewing axis, so this is the dot
            // product of velocity and view. Flying at (0, 0, 100), a camera facing (0, 0, 1) gives
            // 100 and shows the marker; one facing back gives -100 and hides it. Standing still
            // gives 0, which hides it too.
            shown = f.x * c._31 + f.y * c._32 + f.z * c._33 > 0.0f;
        }
    }
    const std::optional<CVector3<float>> s = shown ? projectToScreen(point, true) : std::nullopt;
    if (!s) {
        targetMarker->setVisible(false);
        return;
    }
    // A point off the screen (a target close beside the camera projects
    // far out) keeps the marker on the screen's edge.
    const float x = std::clamp(s->x, -1.0f, 1.0f), y = std::clamp(s->y, -1.0f, 1.0f);
    // Turns -1..1 with y up into pixels from the centre with y down, rounded to the nearest whole
    // pixel. The point (0.3, 0.5) becomes (154, -192).
    targetMarker->setTransform(translation(std::floor(x * 512.0f + 0.5f), std::floor(y * -384.0f + 0.5f)));
    targetMarker->setVisible(true);
}

// Called on each update while holdTime is set, in two stages told apart by whether finalText is
// visible. The first freezes the game and shows the text; the second waits for one cycle of it and
// gives the game back.
void JIngameUI::runFinalSequence()
{
    // The sound is taken from its parent before the pointer is dropped, or it would remain among
    // the parent's children. Later calls find the pointer null.
    if (bonusSound) {
        if (bonusSound->getParent())
            bonusSound->getParent()->removeChild(bonusSound.get());
        bonusSound = nullptr;
    }
    if (!finalText)
        return;
    IGameClock* clock = getGameClock();
    Brak::JTerra* terrain = getWorldTerrain();
    // The wait is measured on the engine clock, since this branch stops the game clock.
    if (std::int64_t(Brak::getClock().getTime()) >= holdTime && !finalText->isVisible()) {
        if (clock)
            clock->setSpeed(0.0f);
        JGameSound3D::setAllEnabled(false);
        finalText->setVisible(true);
        if (Brak::JHorizon* sky = getWorldSky())
            sky->setWeather("broken1");
        if (IMissionState* mission = getMissionState())
            if (JGameSound3D* battle = mission->battleSound())
                battle->setVisible(false);
        if (JSimManager* flight = getSimManager())
            flight->onReposUser.raise();
        finalText->reset();
        if (terrain)
            terrain->setVisible(false);
    } else if (finalText->isVisible() && finalText->getCycles() >= 1) {
        if (terrain)
            terrain->setVisible(true);
        if (clock)
            clock->setSpeed(1.0f);
        // Ends the sequence. If it stayed set, the first branch would start it again once the text
        // is hidden.
        holdTime = 0;
        fadeScreen(false, kFadeMs);
        if (JGameControl* control = getPlayerControl())
            control->setTargetCamera(playerAircraft(), 0, 100000.0f, 10000.0f);
        JGameSound3D::setAllEnabled(true);
        finalText->setVisible(false);
        if (emblemClock) {
            emblemClock->setTime(0);
            emblemClock->setRunning(true);
        }
        if (emblem)
            emblem->setVisible(true);
    }
}

void JIngameUI::runWarning()
{
    IMissionState* state = getMissionState();
    // A visible message means that a warning is still on, so it is not restarted. Once it is
    // hidden again and the aircraft is still outside, the next update starts a new one.
    if (!aircraftInfo || !state || !mainMessage || !mainMessageShadow || mainMessage->isVisible())
        return;
    const CMissionCircle circle = state->missionCircle();
    const CVector3<float> p = aircraftInfo->getPosition();
    const float dx = p.x - circle.x, dz = p.z - circle.z;
    // Only the horizontal distance counts, and the edge itself is still inside. With dx 3000 and
    // dz 4000 the distance is 5000, so a radius of 4500 brings the warning.
    if (std::sqrt(dx * dx + dz * dz) <= circle.radius)
        return;
    const std::string& text = localizedOrKey("outOfMissionText");
    const CVector4<float> base(1, 1, 1, 1), flash(1, 0, 0, 1);
    for (JNode* node : {mainMessage.get(), mainMessageShadow.get()}) {
        Brak::setSheetText(dynamic_cast<Brak::JTextSheet*>(node), true, text);
        // The value returned by the blink drives the node's visibility, which is what the test at
        // the top reads.
        CRefPtr<Brak::JAbstractValue<bool>> hold = blinkNode(*node, base, flash, 6, 3000);
        node->connectVisible(hold.get());
    }
    if (radar && radar->compass)
        blinkNode(*radar->compass, base, flash, 6, 3000);
}

// ---------------------------------------------------------------- render

void JIngameUI::render(bool effectPass, Brak::IRenderContext& context)
{
    Brak::d3d9::CPassScope pass("HUD");
    // The scene may have been cut to the rows the letterbox leaves open.
    if (IDirect3DDevice9* device = Brak::getDevice())
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    ensureValid();
    const bool viewer = Brak::getProgramGlobals().viewerEnable;
    if (!viewer) {
        Brak::CNoCameraScope scope;
        JGroup::render(effectPass, context);
    }
    // The viewer's rows replace the HUD altogether. The overlay is drawn after the HUD and left
    // out during a capture, so that its texts do not get into the frames.
    if (viewer) {
        drawViewerRows();
    } else if (getQuickFlightSettings().debugInfo && !getCaptureKeys().capturing) {
        drawOverlay();
    }
}

void JIngameUI::drawViewerRows()
{
    Brak::JCamera* camera = viewerCamera ? viewerCamera.get() : getHudCamera();
    if (!camera)
        return;
    const CMatrix& m = camera->getWorldMatrix();
    const FlightSettings& settings = getFlightSettings();
    const int a = settings.mapWidth, b = settings.mapHeight;
    // The bounds span a square of 12000 on each side, placed by the map size. A width and height
    // of 6000 give -6000, -6000, 6000, 6000.
    const int bounds[4] = {-a, b - 12000, 12000 - a, b};
    float tileX = 0, tileZ = 0;
    Brak::JTerra::worldToTile(tileX, tileZ, bounds, m._41, m._43);
    const float* fov = camera->getFOV();
    char line[96];
    // The value goes into a variadic call, so its type must match the format: int for %d, double
    // for %.2f. The callers convert for this reason.
    const auto row = [&line](int y, const char* format, auto value) {
        std::snprintf(line, sizeof line, format, value);
        drawDebugText(0, y, line, kGreen);
    };
    row(0, "X: %d", int(roundHalfEven(m._41)));
    row(10, "Y: %d", int(roundHalfEven(m._42)));
    row(20, "Z: %d", int(roundHalfEven(m._43)));
    row(30, "Tile X: %.2f", double(tileX));
    row(40, "Tile Z: %.2f", double(tileZ));
    // Radians to degrees: 0.7853982 shows as 45. A camera that returns no field of view shows 0.
    row(60, "FOV: %d", int(roundHalfEven((fov ? *fov : 0.0f) * 57.295776f)));
}

void JIngameUI::drawOverlay()
{
    char line[160];
    JAircraft* aircraft = playerAircraft();
    JAutoPilot* pilot = aircraft ? aircraft->getPilot() : nullptr;
    std::snprintf(line, sizeof line, "%s: %s", "Autopilot(TAB or any control)",
                  pilot && pilot->aiDriven ? "ON" : "OFF");
    drawDebugText(0, 10, line, kGreen);
    std::snprintf(line, sizeof line, "%s: %.2f sec", "Timer Tool (Z): ", double(measuredTime));
    drawDebugText(0, 30, line, kGreen);
    const CVector3<float> p = aircraftInfo ? aircraftInfo->getPosition() : CVector3<float>(0, 0, 0);
    // The offset from the point that runDebugKeys() stores while X is held, so the row reads zeros
    // just after the key is pressed.
    std::snprintf(line, sizeof line, "%s: %d %d %d", "Position Tool (X): ",
                  int(roundHalfEven(p.x - referencePosition.x)), int(roundHalfEven(p.y - referencePosition.y)),
                  int(roundHalfEven(p.z - referencePosition.z)));
    drawDebugText(0, 40, line, kYellow);
    const IGameClock* clock = getGameClock();
    std::snprintf(line, sizeof line, "%s: %d%%", "Time Accelaration (1:slower,2:normal,3:faster): ",
                  int(roundHalfEven((clock ? clock->getSpeed() : 0.0f) * 100.0f)));
    drawDebugText(0, 50, line, kYellow);
    drawDebugText(0, 60, Brak::formatFpsStats(), kGreen);
    drawDebugText(0, 70, Brak::formatRenderStats(), kYellow);
}

// The view tests its own visibility and skips empty or hidden children. The camera scope is opened
// anew for each child and closed before the next.
void JIngameUI::JBombView::render(bool effectPass, Brak::IRenderContext& context)
{
    if (!isVisible())
        return;
    for (std::size_t i = 0; i < getChildCount(); ++i) {
        JNode* child = getChild(i);
        if (!child || !child->isVisible())
            continue;
        Brak::CNoCameraScope scope;
        child->render(effectPass, context);
    }
}
