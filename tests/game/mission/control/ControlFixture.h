// The player control's tests: the aircraft tests' world with the player's
// aircraft over the synthetic model, the input layer's stand-in fed with
// SDL events, a manual game clock, a mission state, the current flight and
// the HUD as recording fakes, and the control made by the test.
#pragma once

#include "game/objects/base/RunMemory.h"
#include "game/objects/aircraft/AircraftFixture.h"

#include "game/support/FakeFlight.h"
#include "game/support/FakeMission.h"
#include "game/support/FakePlayerHud.h"
#include "game/support/InputLayer.h"
#include "game/support/ManualGameClock.h"

#include "engine/render/framework/Framework.h"
#include "engine/render/shell/GlobalSettings.h"
#include "game/mission/clock/GamePause.h"
#include "game/mission/control/Cheats.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/settings/GameSettings.h"
#include "game/objects/pilots/AutoPilot.h"
#include "game/objects/sound/GameSound3D.h"

#include <SDL2/SDL.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace controltest {

// Records every control event.
class CRecorder : public JGameControl::IEventListener {
public:
    explicit CRecorder(std::vector<std::pair<int, float>>* shared = nullptr, int tag = 0) : shared(shared), tag(tag) {}
    void onControlEvent(int action, float value) override
    {
        events.emplace_back(action, value);
        if (shared)
            shared->emplace_back(tag, float(action));
        if (onEvent)
            onEvent(action);
    }
    std::vector<std::pair<int, float>> events;
    std::vector<std::pair<int, float>>* shared;
    int tag;
    std::function<void(int)> onEvent;
};

class ControlFixture : public aircrafttest::AircraftFixture {
protected:
    void SetUp() override
    {
        AircraftFixture::SetUp();
        // The mission state's own world gave way to the aircraft's.
        setGameWorld(&world);
        hud.services.clock = &clock;
        Brak::dinput::setHapticBackend(&haptics);
        Brak::dinput::setTestSwitches({});
        // No key of an earlier test is still down: the control reads the
        // held keys again after each reset of its input.
        platform::feedInputEvent(testsupport::focusEvent(false));
        platform::setForeground(true);
        resetInputDevices();
        getBindings() = CBindings();
        releaseForceFeedback();
        getGameSettings() = CGameSettings();
        getGameSettings().JoymouseOn = true;
        Brak::getProgramGlobals().viewerEnable = false;
        Brak::clearCloseRequest();
        clearCheatBuffer();
        clearCheatFlags();
        JGameSound3D::setAllEnabled(true);
    }
    void TearDown() override
    {
        setPlayerControlView(nullptr);
        control = nullptr;
        hud.services.clock = nullptr;
        resetInputDevices();
        releaseForceFeedback();
        getBindings() = CBindings();
        Brak::dinput::setHapticBackend(nullptr);
        getGameSettings() = CGameSettings();
        Brak::getProgramGlobals().viewerEnable = false;
        Brak::clearCloseRequest();
        clearCheatBuffer();
        clearCheatFlags();
        JGameSound3D::setAllEnabled(true);
        runMemory() = {};
        AircraftFixture::TearDown();
    }

    // The control with keyboard sensitivity s, installed in the record and
    // as the player's control view as a flight does, run once so that its
    // devices are acquired.
    JGameControl& make(float s = 0.5f)
    {
        control = new JGameControl(0, s);
        setPlayerControlView(control.get());
        control->update();
        return *control;
    }
    // The player's aircraft ("testplane": two towers; "quad": none),
    // active in the air, the control's user aircraft.
    JAircraft* player(const std::string& type = "testplane")
    {
        JAircraft* a = build(type, true);
        a->lifeState = LifeState::Active;
        a->notBomber = true;
        a->getParameters().practAltitude = 8000.0f;
        if (control)
            control->setUserAircraft(a);
        return a;
    }

    static void key(SDL_Scancode sc, bool down) { Brak::dinput::feedEvent(testsupport::keyEvent(sc, down)); }
    static void tap(SDL_Scancode sc)
    {
        key(sc, true);
        key(sc, false);
    }
    // Taps the letters of text (a..z).
    static void type(const std::string& text)
    {
        for (char c : text)
            tap(SDL_Scancode(SDL_SCANCODE_A + (c - 'a')));
    }
    // A frame of ms game time, then shown.
    void frame(int ms = 0)
    {
        world.timeMs += ms;
        control->update();
        Brak::markInputShown();
    }
    // n frames of 10 ms.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame(10);
    }

    Brak::dinput::CRecordingHaptics haptics;
    gametest::FakeMission mission;
    gametest::ManualGameClock clock;
    gametest::FakeFlight flight;
    gametest::FakePlayerHud hud;
    // The control in the record, as a flight holds it.
    Brak::CRefPtr<JGameControl>& control = hud.services.control;
};

} // namespace controltest
