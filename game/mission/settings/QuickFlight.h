// The quick-flight settings: what a flight started without the menu uses.
// The application main copies them from the "Episode" section of
// "global.txt"; the flight manager and the HUD read them when a flight starts.
#pragma once

#include <string>

struct CQuickFlightSettings {
    std::string missionName;
    std::string weather;
    float sunAngle = 0.0f;
    int sunAngleSpare = 0; // kept beside the sun angle, always 0
    std::string userAircraft;
    int userWeapon = 0;
    bool debugInfo = false;
    bool fps = false;
    bool startFromAirdrom = false;
    float sensitivity = 0.0f;
};

CQuickFlightSettings& getQuickFlightSettings();
