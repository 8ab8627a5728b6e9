// JIngameUI: the flight HUD. This holds what its gauges need: the player's
// aircraft information, the game-time step of the frame, the instrument
// panel, the radar and the mission countdown. The nested classes have
// headers of their own.
#pragma once

#include "engine/core/scene/Group.h"
#include "engine/core/scene/RefPtr.h"
#include "game/objects/aircraft/AircraftInfo.h"

class JIngameUI : public Brak::JGroup {
public:
    using IAircraftInfo = ::IAircraftInfo;
    class JProgressBar;
    class JSwitchableDevices;
    class JTarget;
    class JRadar;

    JIngameUI();
    ~JIngameUI() override;

    // Stores the remaining time and the game time it was set at.
    void setMissionTimer(int ms);
    bool hasMissionTimer() const { return missionTimerMs > 0; }
    // Below 1 hides both timer texts; otherwise shows "mm:ss" of ms
    // rounded to whole seconds (ties to even) on both.
    void showMissionTimer(int ms);
    // The panel's sight label (1 bomb, 2 rocket, 3 torpedo).
    void setActiveSight(int type);

    // The player's aircraft, not counted (set by the HUD's update).
    IAircraftInfo* aircraftInfo = nullptr;
    // Game milliseconds of the last frame.
    int gameTimeStep = 0;
    Brak::CRefPtr<JSwitchableDevices> panel;
    Brak::CRefPtr<JRadar> radar;
    int missionTimerMs = 0;
    int missionTimerSetAt = 0;
};

// The HUD of the running flight, not counted; null outside one.
JIngameUI* getCurrentHud();
void setCurrentHud(JIngameUI* hud);
