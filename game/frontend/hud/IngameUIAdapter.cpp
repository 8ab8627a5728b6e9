// The HUD as the flight sees it: the player-HUD calls and the handlers of
// the camera, score and bonus events.
#include "game/frontend/hud/IngameUI.h"

#include "game/frontend/hud/IngameUIShared.h"
#include "game/frontend/hud/HudColour.h"
#include "game/frontend/hud/HudPlacement.h"
#include "game/frontend/hud/MessageManager.h"
#include "game/frontend/hud/Radar.h"
#include "game/frontend/hud/SwitchableDevices.h"
#include "game/frontend/hud/WideScreen.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/flight/SimManager.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/weapons/Tower.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/values/Clock.h"
#include "engine/render/shell/GlobalSettings.h"

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;
using Brak::CVector4;
using Brak::JGroup;
using Brak::JNode;
using Brak::JScene;

using namespace ingameui;

// ---------------------------------------------------------------- IPlayerHud

// The HUD's own message lines and letterbox, the ones its build published.
void JIngameUI::showMessage(const std::string& text, std::uint32_t argb)
{
    // messages is null before the build and after invalidate, and a text sent then is dropped. The
    // other calls here guard their parts in the same way.
    if (messages)
        messages->showMessage(text, argb);
}

// The duration is ignored: a cheat message is an ordinary message line in opaque white.
void JIngameUI::showCheatMessage(const std::string& text, float) { showMessage(text, 0xFFFFFFFF); }

void JIngameUI::showSubtitle(const std::string& text)
{
    if (wideScreen)
        wideScreen->setSubtitle(text);
}

bool JIngameUI::isWideScreenShown() { return wideScreen && wideScreen->isShown(); }

// When the letterbox is missing or the viewer is on, the result is false and top and bottom are
// left untouched, so callers may read them only after true.
bool JIngameUI::hiddenRows(int width, int height, int& top, int& bottom)
{
    // The debug viewer draws instead of the HUD's layers.
    return wideScreen && !Brak::getProgramGlobals().viewerEnable && wideScreen->hiddenRows(width, height, top, bottom);
}

// False means refused. True means hiding was allowed, even when there is no letterbox to stop.
bool JIngameUI::hideWideScreen()
{
    if (!mayHideWideScreen())
        return false;
    if (wideScreen)
        wideScreen->stop();
    return true;
}

bool JIngameUI::isWideScreenArriving() { return wideScreen && wideScreen->isArriving(); }

bool JIngameUI::skipWideScreen()
{
    if (!mayHideWideScreen())
        return false;
    if (wideScreen)
        wideScreen->skip();
    return true;
}

// Without a flight manager only the hold time decides. Once showWideScreenFaded has set it, both
// hideWideScreen and skipWideScreen refuse.
bool JIngameUI::mayHideWideScreen()
{
    JSimManager* flight = getSimManager();
    if (flight && (flight->getEndState() != JSimManager::EndState::None || flight->isUserControlLocked()))
        return false;
    return holdTime == 0;
}

void JIngameUI::setLightPanel(int mode)
{
    if (panel)
        panel->setLightPanel(mode != 0);
}

void JIngameUI::showRadar(bool on)
{
    if (radar)
        radar->setVisible(on);
}

void JIngameUI::showBombView(bool on)
{
    if (bombView)
        bombView->setVisible(on);
}

void JIngameUI::skipMessageFades()
{
    if (messages)
        messages->hideAll();
}

void JIngameUI::setMessageFadesRunning(bool on)
{
    if (messages)
        messages->setFadesRunning(on);
}

// Only the value and its time stamp are stored here; the texts change when showMissionTimer is
// called.
void JIngameUI::setMissionTimer(int ms)
{
    missionTimerMs = ms;
    missionTimerSetAt = gameNow();
}

void JIngameUI::showMissionTimer(int ms)
{
    if (panel)
        panel->showTimer(ms);
}

void JIngameUI::setActiveSight(OrdnanceKind kind)
{
    if (panel)
        panel->setActiveSight(kind);
}

// The HUD layer is hidden here and shown again by onWideScreenStateChanged when the letterbox
// reports that it is off.
void JIngameUI::showWideScreen(bool lockPlayer)
{
    if (hudLayer)
        hudLayer->setVisible(false);
    if (wideScreen)
        wideScreen->start(lockPlayer);
}

void JIngameUI::showWideScreenFaded()
{
    showSubtitle("");
    // The stored time lies one fade ahead: at clock time 50000 it becomes 52000. From then on it
    // is not 0, which also silences bonus sounds and keeps subtitles from being cleared on a
    // camera change.
    holdTime = std::int64_t(Brak::getClock().getTime()) + kFadeMs;
    // A letterbox that is already up is not started a second time.
    if (wideScreen && !wideScreen->isShown()) {
        if (hudLayer)
            hudLayer->setVisible(false);
        wideScreen->start(true);
    }
    if (blackOverlay) {
        fadeNode(*blackOverlay, true, true, kFadeMs);
        blackOverlay->setVisible(true);
    }
}

void JIngameUI::fadeScreen(bool show, int ms)
{
    if (!blackOverlay)
        return;
    if (show) {
        fadeNode(*blackOverlay, true, true, ms);
        blackOverlay->setVisible(true);
    } else {
        // Fading out must not hide the overlay at once, which would cut the fade short. Its
        // visibility is connected to the value fadeNode returns instead.
        CRefPtr<Brak::JAbstractValue<bool>> hold = fadeNode(*blackOverlay, true, false, ms);
        blackOverlay->connectVisible(hold.get());
    }
}

// Null when there is no letterbox, so callers test it before hooking; the event belongs to the
// letterbox and goes with it.
CNativeEvent<bool>* JIngameUI::wideScreenStateEvent() { return wideScreen ? &wideScreen->onStateChanged : nullptr; }

int JIngameUI::subtitleTime() { return wideScreen ? wideScreen->getSubtitleTime() : -1; }

void JIngameUI::clearSubtitle()
{
    if (wideScreen)
        wideScreen->clearSubtitle();
}

// ---------------------------------------------------------------- handlers

void JIngameUI::onCameraModeChanged(int newNumber, int previousNumber)
{
    // Both numbers are converted first, since this runs from the control's event and also directly
    // from onGameStart with kNoPreviousMode.
    const CameraMode mode = cameraModeFrom(newNumber);
    const CameraMode previous = cameraModeFrom(previousNumber);
    if (bigAim)
        bigAim->setVisible(mode == CameraMode::Cockpit || mode == CameraMode::Tower);
    // With no tow markers the silhouette's visibility is left alone in every mode. With markers it
    // shows in Tower mode only.
    if (!towPositions.empty() && silhouette) {
        if (mode == CameraMode::Tower) {
            silhouette->setVisible(true);
            // The tower may have changed since the markers were last set, so the current one is
            // chosen again on entering the mode.
            onTowerSwitch();
        } else {
            silhouette->setVisible(false);
        }
    }
    JSimManager* flight = getSimManager();
    JAircraft* aircraft = playerAircraft();
    if (flight && getGameWorld() && aircraft && aircraft->model) {
        JNode* node = aircraft->model.get();
        // In the cockpit the player's own model is kept out of the flight's queries; every other
        // mode lets it back in.
        if (mode == CameraMode::Cockpit) {
            flight->addQueryExclusion(node);
        } else {
            node->setFlagBits(2, 0xFFFFFFFFu, 0, 3);
            flight->removeQueryExclusion(node);
        }
    }
    const bool cinematic = mode == CameraMode::Point || mode == CameraMode::Target;
    const bool wasCinematic = previous == CameraMode::Point || previous == CameraMode::Target;
    // Only the step into a cinematic mode starts the letterbox. A change from Point to Target
    // leaves the running one as it is.
    if (cinematic && !wasCinematic) {
        if (hudLayer)
            hudLayer->setVisible(false);
        if (wideScreen)
            wideScreen->start(true);
    } else if (wasCinematic && !cinematic && holdTime == 0) {
        if (wideScreen)
            wideScreen->clearSubtitle();
    }
}

void JIngameUI::onTowerSwitch()
{
    JAircraft* aircraft = playerAircraft();
    // Without an aircraft the index is -1, which matches no marker, so all are hidden. Otherwise
    // index 0 shows the marker built from the "_tow_p1" layer.
    const int current = aircraft ? aircraft->getCurrentTowerIndex() : -1;
    for (std::size_t i = 0; i < towPositions.size(); ++i)
        towPositions[i]->setVisible(int(i) == current);
}

void JIngameUI::onScoresChanged(float, float newScore)
{
    if (!panel)
        return;
    const int v = int(roundHalfEven(newScore));
    // Both score fields get the same number, so it does not matter which of them the panel is
    // showing.
    panel->scores.setValue(v);
    panel->lightScores.setValue(v);
}

void JIngameUI::onBonusChanged(BonusKind kind, int oldCount, int newCount)
{
    // The sound plays only for a gain: 2 to 3 plays it, 3 to 2 does not. Skulls and the final
    // sequence stay silent, but the counter below is updated in every case.
    if (newCount > oldCount && kind != BonusKind::Skull && holdTime <= 0) {
        // The previous sound is taken out of its parent first, so that repeated bonuses do not
        // pile up nodes in the world's group.
        if (bonusSound && bonusSound->getParent())
            bonusSound->getParent()->removeChild(bonusSound.get());
        bonusSound = nullptr;
        if (JGameSound3D* sound = createGameSound("bonus", nullptr)) {
            // A copy goes into the world, not the object createGameSound returned. If the copy is
            // no node, or the world has no group, nothing is played.
            CRefPtr<Brak::JSceneGraphObject> copy;
            Brak::cloneTemplate(sound, copy, nullptr);
            CRefPtr<JNode> clone(dynamic_cast<JNode*>(copy.get()));
            IGameWorld* world = getGameWorld();
            if (clone && world && world->group()) {
                bonusSound = clone;
                addAndAttach(*world->group(), clone.get());
                clone->setVisible(true);
                if (auto* played = dynamic_cast<JGameSound3D*>(clone.get()))
                    played->setLooping(false);
            }
        }
    }
    if (panel)
        panel->setCounter(kind, newCount);
}

void JIngameUI::onWideScreenStateChanged(bool on)
{
    JGameControl* control = getPlayerControl();
    if (on) {
        // Player control is disabled while the letterbox is up and enabled again when it goes, so
        // each "on" needs its "off".
        if (control)
            control->setControlDisabled(true);
        if (hudLayer)
            hudLayer->setVisible(false);
        JSimManager* flight = getSimManager();
        // When the flight has locked the user's control, the letterbox also brings the fade to
        // black.
        if (flight && flight->isUserControlLocked())
            fadeScreen(true, kFadeMs);
    } else {
        if (hudLayer)
            hudLayer->setVisible(true);
        if (control)
            control->setControlDisabled(false);
    }
}
