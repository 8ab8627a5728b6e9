// The HUD of the player control for tests: records the messages, cheat
// messages, subtitles and the panel, radar and bomb-view switches; the
// letterbox is up while the test says so, and hideWideScreen takes it down
// when allowed; showWideScreen puts it up. Each letterbox call is logged in
// wideScreenCalls. Installs itself as the HUD of a flight record of its own
// and puts the record before it back when destroyed.
#pragma once

#include "game/mission/control/PlayerHud.h"
#include "game/mission/flight/SimManager.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gametest {

class FakePlayerHud : public IPlayerHud {
public:
    FakePlayerHud() { services.hud.hud = this; }
    FakePlayerHud(const FakePlayerHud&) = delete;
    FakePlayerHud& operator=(const FakePlayerHud&) = delete;

    void showMessage(const std::string& text, std::uint32_t argb) override { messages.emplace_back(text, argb); }
    void showCheatMessage(const std::string& text, float seconds) override
    {
        cheatMessages.push_back(text);
        cheatSeconds = seconds;
    }
    void showSubtitle(const std::string& text) override { subtitles.push_back(text); }
    bool isWideScreenShown() override { return wideScreen; }
    bool hideWideScreen() override
    {
        wideScreenCalls.push_back("hide");
        if (!hideAllowed)
            return false;
        wideScreen = false;
        return true;
    }
    void setLightPanel(int mode) override { panelModes.push_back(mode); }
    void showRadar(bool on) override { radar.push_back(on); }
    void showBombView(bool on) override { bombView.push_back(on); }
    void showWideScreen(bool lockPlayer) override
    {
        wideScreenCalls.push_back(lockPlayer ? "show true" : "show false");
        wideScreenStarts.push_back(lockPlayer);
        wideScreen = true;
    }
    void skipMessageFades() override { ++fadeSkips; }
    void setMessageFadesRunning(bool on) override { fadesRunning.push_back(on); }
    void setMissionTimer(int ms) override { missionTimers.push_back(ms); }
    void showWideScreenFaded() override
    {
        ++wideScreenFades;
        wideScreen = true;
    }
    void fadeScreen(bool show, int ms) override { fades.emplace_back(show, ms); }
    void onGameStart() override { ++gameStarts; }
    CNativeEvent<bool>* wideScreenStateEvent() override { return hasLetterbox ? &wideScreenState : nullptr; }
    int subtitleTime() override { return subtitleMs; }
    void clearSubtitle() override
    {
        ++subtitleClears;
        subtitleMs = -1;
    }
    bool hasMissionTimer() override { return missionTimer; }
    void setActiveSight(OrdnanceKind kind) override { sights.push_back(kind); }

    std::vector<std::pair<std::string, std::uint32_t>> messages;
    std::vector<std::string> cheatMessages;
    float cheatSeconds = 0.0f;
    std::vector<std::string> subtitles;
    bool wideScreen = false;
    bool hideAllowed = true;
    std::vector<int> panelModes;
    std::vector<bool> radar;
    std::vector<bool> bombView;
    // "show true", "show false" and "hide", in call order.
    std::vector<std::string> wideScreenCalls;
    int fadeSkips = 0;
    std::vector<bool> fadesRunning;
    std::vector<int> missionTimers;
    int wideScreenFades = 0;
    std::vector<std::pair<bool, int>> fades;
    int gameStarts = 0;
    std::vector<bool> wideScreenStarts;
    bool hasLetterbox = true;
    CNativeEvent<bool> wideScreenState;
    int subtitleMs = 0;
    int subtitleClears = 0;
    bool missionTimer = false;
    std::vector<OrdnanceKind> sights;

    // The record it is installed in; a fixture adds its clock and control.
    CFlightServices services;

private:
    CFlightScope scope{services};
};

} // namespace gametest
