// A pilot's settings file "pilot<N>.txt" in "Storage": the audio volumes,
// the game settings, the sound voices, the object detail and a copy of the
// engine's own section. Keys are optional but read in a fixed order:
//
//   AudioVolumes {            Effects Engine Master Music Speech
//   }
//   GameSettings {            RadarDist AutoaimRadius AimOn LightPanel
//   }                         Difficulty JoymouseOn MouseInverse
//   MaxVoices n               MouseSensitivity Sensitivity
//   ObjDetail f
//   Brak { Audio { } Terra { } Video { } }
//
// A missing "GameSettings" (or key) gives the defaults; everything else
// missing keeps its previous value. The "Brak" video mode goes to
// pilotVideoSettings, never to the live settings while the menu runs.
#pragma once

#include "engine/render/framework/DeviceSettings.h"
#include "game/mission/settings/GameSettings.h"

#include <functional>
#include <string>

class CStructuredDataText;
struct CPilotInfo;

// The video settings a flight starts with; windowed is always 0.
struct CPilotVideoSettings {
    Brak::CDeviceSettings device;
    Brak::CVideoSettings video;
};
// What the program keeps of the pilot settings last read: the video
// settings a flight starts with, and the master volume last read from a
// pilot's file (1 until one gives it), what "apply" keeps while there is no
// primary sound buffer to read it from. One program-wide record.
struct CPilotProgramSettings {
    CPilotVideoSettings pilotVideoSettings;
    float pilotMasterVolume = 1.0f;
};
CPilotProgramSettings& pilotProgramSettings();
// pilotVideoSettings becomes a copy of the live video settings (start-up).
void resetPilotVideoSettings();

// The menu's sounds as the settings reader drives them: the menu sounds'
// own functions and the framework's resetSoundDevice unless replaced. Null
// entries do nothing.
struct CMenuSoundHooks {
    std::function<void()> releaseMenuSounds;
    std::function<void()> initMenuSounds;
    std::function<bool()> areMenuSoundsLoaded;
    std::function<void()> resetSoundDevice;
};
// The menu sounds' own functions and the framework's resetSoundDevice.
CMenuSoundHooks defaultMenuSoundHooks();
// The hooks in use; they start as the defaults.
CMenuSoundHooks& getMenuSoundHooks();

std::string getPilotSettingsFileName(int number);

// Reads the selected pilot's file (an empty text without one) and applies
// it; nothing without a selected pilot. A damaged file is set aside and
// reported: the pilot has the defaults with the pilot list's difficulty,
// which the short form then keeps when it is not Normal.
void loadPilotSettings();
// The settings from a reader over a settings file, for pilot.
void readPilotSettings(CStructuredDataText& reader, CPilotInfo& pilot);

// The values of the full form, as the options pages give them.
struct CPilotSettingsValues {
    float effects = 1.0f;
    float engine = 1.0f;
    float master = 1.0f;
    float music = 1.0f;
    float speech = 1.0f;
    CGameSettings game;
    int maxVoices = 32;
    float objDetail = 0.5f;
    bool hwAccel = true;
    int samplesPerSec = 48000;
    float detailRangeMultiplier = 1.0f;
    bool detailTextures = true;
    bool debugWireframe = false;
    int antiAliasing = 0;
    bool autoGenMipMaps = true;
    unsigned width = 1024;
    unsigned height = 768;
    unsigned bitsPerPixel = 32;
    int textureCompression = 0;
    int textureResDegradation = 0;
};

// The full form (42 lines, CR LF, floats as "%g" in the C locale).
std::string formatPilotSettings(const CPilotSettingsValues& values);
// "GameSettings {", "  Difficulty d", "}" with no final line end.
std::string formatShortPilotSettings(int difficulty);
// Atomic writes of "pilot<N>.txt"; false (nothing thrown) on failure.
bool writePilotSettings(int number, const CPilotSettingsValues& values);
bool writeShortPilotSettings(int number, int difficulty);

// A new pilot with the smallest free number: one no listed pilot has and
// no statistics, settings or control file names (a deleted or unlisted
// pilot's files stay his). Its statistics file is written and it becomes
// the selected pilot; a difficulty other than 1
// sets the game settings' Difficulty and writes the short form. The name
// loses its trailing blanks. False when a write failed.
bool createPilot(const std::string& name, int difficulty);
// Selects pilot index and reads its settings; false (nothing done) when it
// is the selected pilot already.
bool selectPilot(int index);
