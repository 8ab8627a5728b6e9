// What the player control shows on the HUD: message lines, the letterbox
// subtitle, the letterbox itself, the instrument panel, the radar and the
// bomb view. The in-game HUD implements it; the flight manager keeps it in
// its record for its flight. Null: nothing is shown and the letterbox is
// never up.
#pragma once

#include "game/objects/base/NativeEvent.h"
#include "game/objects/base/ObjectStates.h"

#include <cstdint>
#include <string>

class IPlayerHud {
public:
    virtual ~IPlayerHud() = default;

    // A text on the message lines in an ARGB colour (0xAARRGGBB).
    virtual void showMessage(const std::string& text, std::uint32_t argb) = 0;
    // A cheat's message on the message lines; seconds < 0: the default time.
    virtual void showCheatMessage(const std::string& text, float seconds) = 0;
    // The letterbox subtitle (empty clears it).
    virtual void showSubtitle(const std::string& text) = 0;
    // Whether the cut-scene letterbox is up.
    virtual bool isWideScreenShown() = 0;
    // Takes the letterbox down; false when the HUD refuses.
    virtual bool hideWideScreen() = 0;
    // Whether the letterbox's bars are still sliding in.
    virtual bool isWideScreenArriving() { return false; }
    // The player's skip: takes the letterbox down at once, also while its
    // bars slide in; false when the HUD refuses.
    virtual bool skipWideScreen() { return hideWideScreen(); }
    // The rows of a width x height back buffer that the HUD hides whole
    // this frame: [0, top) and [bottom, height); false when it hides none.
    virtual bool hiddenRows(int /*width*/, int /*height*/, int& /*top*/, int& /*bottom*/) { return false; }
    // 0 the full instrument panel, 1 the light one.
    virtual void setLightPanel(int mode) = 0;
    virtual void showRadar(bool on) = 0;
    virtual void showBombView(bool on) = 0;

    // Mission scripts.
    // Shows the message lines at once, without their fade-in.
    virtual void skipMessageFades() = 0;
    // Whether the message lines fade out by themselves.
    virtual void setMessageFadesRunning(bool on) = 0;
    // Starts the mission countdown at ms.
    virtual void setMissionTimer(int ms) = 0;
    // Brings the letterbox up with its fade.
    virtual void showWideScreenFaded() = 0;

    // The flight manager.
    // The full-screen black overlay: faded in (show) or out over ms.
    virtual void fadeScreen(bool show, int ms) = 0;
    // The flight's objects exist (player's aircraft, terrain, game
    // instance): the HUD hooks what it shows.
    virtual void onGameStart() = 0;
    // Hides the HUD layer and slides the letterbox in; lockPlayer puts the
    // player's aircraft on autopilot for the scene (cut-scenes; the flight
    // manager's approach steers it itself).
    virtual void showWideScreen(bool lockPlayer) = 0;
    // The letterbox's state event (true when it is up, false when gone), or
    // null while the HUD has no letterbox.
    virtual CNativeEvent<bool>* wideScreenStateEvent() = 0;
    // The letterbox subtitle's time: 0 while it waits to be cleared, -1 once
    // cleared.
    virtual int subtitleTime() = 0;
    virtual void clearSubtitle() = 0;
    virtual bool hasMissionTimer() = 0;
    // The sight label of the full panel: the selected ordnance kind.
    virtual void setActiveSight(OrdnanceKind kind) = 0;
};

// The HUD of the current flight's record (game/mission/flight), or null.
IPlayerHud* getPlayerHud();
