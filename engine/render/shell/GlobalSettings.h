// "global.txt": an optional developer and tester file that changes how the
// program starts and runs. Its sections come in a fixed order, each
// optional: "Brak" (the engine settings), "Episode", "Program", "Terra",
// "Viewer"; inside a section the keys come in a fixed order too, and a key
// out of order fails when the section is left. A section out of order at the
// top level is never entered, so it and the rest of the file are ignored.
#pragma once

#include <string>

namespace Brak {

// The settings record the application main keeps for the whole run.
struct CGlobalSettings {
    bool skipMenu = false;   // start a flight at once
    bool showIntro = true;   // play the intro video
    std::string name = "mission2";        // quick flight: mission
    std::string userAircraft = "spitfire"; // quick flight: aircraft
    int userWeapon = 1;
    bool debugInfo = false;
    float difficulty = 0.5f;
    bool fps = false;
    float sensitivity = 0.5f;
    float sunAngle = 50.0f;
    std::string weather = "clear";
    bool startFromAirdrom = false;
};

// The globals "global.txt" sets directly, with their defaults.
struct CProgramGlobals {
    bool aircraftRestrictions = true;
    bool captureTools = false;
    bool missionRestrictions = true;
    bool frameRingCapture = false; // "VCapture" present with "CaptureTools" on
    int bufferDuration = 0;        // milliseconds kept in the frame ring
    int bufferFramesPerSecond = 0;
    float roadFadeStartWidthMul = 400.0f;
    float roadFadeEndWidthMul = 800.0f;
    int viewerBigStep = 500;
    bool viewerEnable = false;
    int viewerSmallStep = 50;
    bool skipMenu = false; // copy of the record's flag, read by the flight manager
};

CProgramGlobals& getProgramGlobals();

// Fills the record's defaults, then reads "global.txt" from the virtual file
// system when it exists. Format errors are the reader's exceptions, except
// for a file unreadable from its first token: that error goes to the error
// log and the defaults stay. A file the system will not open or read is
// reported as a player file is, and the defaults stay. Values with a range
// (difficulty 0-2, sensitivity 0-1, sun angle -90-90, capture ring sizes,
// viewer steps, road fades) are refused outside it, and so is text after
// the last section read.
void readGlobalSettings(CGlobalSettings& record);

} // namespace Brak
