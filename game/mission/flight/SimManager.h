// JSimManager: one flight. From "fly_settings.txt" and the mission header it
// builds the game clock, the player control, the viewport (the world and
// the game instance), the HUD and the break pop-up; each frame it updates
// them, runs the user-control lock sequence and the end-of-mission timing;
// finally it leaves the flight: to the start menu, into a restart, or out
// of the program. While it runs it is the scene root and the current
// flight.
//
// The game instance and the HUD come through factories that higher layers
// register; without them a plain group with a fixed camera and a plain HUD
// group without letterbox stand in.
#pragma once

#include "engine/core/scene/Group.h"
#include "game/mission/control/FlightLink.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/flight/NamedValues.h"
#include "game/objects/base/NativeEvent.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class CStructuredDataText;
class IGameClock;
class IMissionState;
class IPlayerHud;
class JGameControl;
class JSubClock;

namespace Brak {
class JTextSheet;
class JViewport;
}

// The HUD: its node and its interface.
struct CFlightHud {
    Brak::CRefPtr<Brak::JNode> node;
    IPlayerHud* hud = nullptr;
};

// The services one flight makes in its set-up and drops in its tear-down:
// the game clock, the player control, the HUD, the game instance and its
// mission state, and the break pop-up's title. Each is read through one
// accessor: getGameClock, getPlayerControl, getPlayerHud,
// getPopupTitleSheet; the game instance as the mission state
// (getMissionState) and, by the objects, as their game world
// (getGameWorld), with the player control as their control view
// (getPlayerControlView): installing the record sets those two seams of
// the layers below. (The viewport is reached through getFlightViewport.)
struct CFlightServices {
    CFlightServices();
    ~CFlightServices();
    CFlightServices(const CFlightServices&) = delete;
    CFlightServices& operator=(const CFlightServices&) = delete;

    IGameClock* clock = nullptr;
    Brak::CRefPtr<JGameControl> control;
    CFlightHud hud;
    Brak::CRefPtr<Brak::JGroup> gameInstance;
    IMissionState* mission = nullptr;
    Brak::JTextSheet* popupTitle = nullptr;
};

// Installs services as the flight's record, and its mission state and
// player control as the seams of the layers below (null clears them all).
// A flight calls it as its set-up fills the record and with null in its
// tear-down; a HUD, player control or game instance run outside a flight
// (tools, tests) is installed the same way, through CFlightScope.
void installFlightServices(CFlightServices* services);

// Installs a record for its lifetime and puts the one before it back.
class CFlightScope {
public:
    explicit CFlightScope(CFlightServices& services);
    ~CFlightScope();
    CFlightScope(const CFlightScope&) = delete;
    CFlightScope& operator=(const CFlightScope&) = delete;

private:
    CFlightServices& services;
    CFlightServices* previous;
};

class JSimManager : public Brak::JGroup, public IFlightLink {
public:
    // How the flight is to end: not yet, the mission finished or failed,
    // a switch to another mission, or a restart of this flight.
    enum class EndState : int { None = 0, Finished = 1, Failed = 2, Switch = 3, Restart = 4 };

    JSimManager();
    ~JSimManager() override;

    // The frame: set-up when invalid, the children, the lock sequence, the
    // end timing and the quit request.
    void update() override;

    // IFlightLink.
    void finishMission(bool success, float delay) override;
    void failMission() override;
    void requestRestart() override;
    CPromptPopup* promptPopup() override;
    Brak::JNode* flightViewport() override;
    void setQuitRequest(bool on) override;

    // Switches to the mission name after delay seconds, in this flight
    // manager; nothing while an end is pending.
    void requestMission(const std::string& name, float delay) override;
    // The scripted approach: autopilot at level 0, chase camera, letterbox;
    // guarded by the lock flag.
    void lockUserControl() override;
    // Written by the lock sequence: rising to 200, then falling from 100 to 0.
    float sequenceValue() override { return sequence; }
    // The letterbox went up (true) or away (false): away ends the lock.
    void onWideScreenStateChanged(bool shown);

    // Nodes that take part in scene queries only while the flight's
    // children update (the player's aircraft in the cockpit view).
    void addQueryExclusion(Brak::JNode* node);
    // Takes node out and gives it all ones again.
    void removeQueryExclusion(Brak::JNode* node);
    bool isQueryExcluded(Brak::JNode* node) const { return queryExclusions.count(node) != 0; }

    int getPilotNumber() const { return pilotNumber; }
    void setPilotNumber(int number) { pilotNumber = number; }
    EndState getEndState() const { return endState; }
    float getEndDelay() const { return endDelay; }
    int getLockTimer() const { return lockTimer; }
    bool isUserControlLocked() const { return userControlLocked; }
    // The flight's named values; the game instances of its missions share them.
    const std::shared_ptr<CNamedValues>& getNamedValues() const { return namedValues; }

    // The flight's HUD: the set-up makes it with the HUD factory; a flight
    // never set up (tests) is given one here.
    void setHud(const CFlightHud& hud) { services.hud = hud; }

    // Raised once in the lock sequence (and by the HUD's final sequence):
    // the game instance puts the player's aircraft at its destination.
    CNativeEvent<> onReposUser;

protected:
    // The set-up and the tear-down; a set-up that throws tears down what
    // it made before the error goes on.
    void validate() override;
    void invalidate() override;

private:
    void build();
    void buildPopup();
    // Installs the record again after a change, while it is the current one.
    void republishServices();
    void runLockSequence(int elapsedMs);
    // The end timing; true when the flight is to be left.
    bool runEndTiming(int elapsedMs);
    void leaveFlight();

    std::unordered_map<Brak::JNode*, Brak::CRefPtr<Brak::JNode>> queryExclusions;
    Brak::CRefPtr<JSubClock> clock;
    CFlightServices services;
    std::shared_ptr<CNamedValues> namedValues = std::make_shared<CNamedValues>();
    int pilotNumber = -1;
    float endDelay = -1.0f;
    EndState endState = EndState::None;
    int lockTimer = 0;
    bool userControlLocked = false;
    // Set when the lock sequence has given the control back.
    bool unlockDone = false;
    float sequence = 0.0f;
    Brak::CRefPtr<Brak::JNode> popupRoot;
    CPromptPopup popup;
    CHookToken wideScreenHook;
};

// Starts a flight: the mission results reset, a new
// flight manager as current flight and scene root, "fly_settings.txt" read
// into the flight settings. The set-up runs at the first update.
void startFlight(int pilotNumber);

// The current flight manager, or null.
JSimManager* getSimManager();
// Invalidates and releases the current flight, if any.
void releaseCurrentFlight();

// Posts the quit message that ends the main loop.
void quitApplication();

// Run when a flight is left for the start menu (set by the application).
void setOpenStartMenuHook(void (*hook)());
// Run as a flight is left, before its tear-down (tools).
void setLeaveFlightHook(void (*hook)());

// A flight's result awaits the debriefing that shows it: from the moment
// it is final (finishMission, of a flight that ends in the menu) or the
// flight is left for the menu, until that menu has shown the debriefing;
// a way out that shows none ends it. Meanwhile a quit from outside waits
// (holdTermination), so that it counts the result as the debriefing's
// quit does, except while the flight's end waits for the player (the
// restart prompt, or a cheat that stops it): there it is taken at once
// and, as an end that cannot wait (the display lost) does, credits the
// result itself.
void setDebriefingDue(bool due);
bool isDebriefingDue();

// The game instance, in two steps: the factory makes it from a copy of
// the flight settings and the flight's values; the flight installs
// its mission state (when it has one), then it reads the mission (the
// header reader, behind the header).
// Null restores the default: a group with a fixed camera 300 units above
// the mission circle's centre, looking north, which becomes the flight
// viewport's camera.
struct CGameInstance {
    Brak::CRefPtr<Brak::JGroup> group;
    IMissionState* mission = nullptr;
    std::function<void(CStructuredDataText&)> load;
};
using GameInstanceFactory = std::function<CGameInstance(const FlightSettings&, const CFlightValues&)>;
void setGameInstanceFactory(GameInstanceFactory factory);

// The HUD. Null restores the default: a plain group and no HUD interface.
using HudFactory = std::function<CFlightHud()>;
void setHudFactory(HudFactory factory);

// The pop-up's title sheet while a flight is set up (the player control's
// prompts show their titles there), else null.
Brak::JTextSheet* getPopupTitleSheet();
