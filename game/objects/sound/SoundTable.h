// The game's sound table, read from "sounds/sounds.txt": every sound an
// object, the HUD or a formula plays, by id and by name, the file variants
// of named sounds, and a silent default sound that every failed lookup
// returns. Callers clone the table's sounds; the table keeps its own.
//
// The file: a header section { defaultDir "<folder>" }, then entries
//   <id> [<name>] [: <base id or name>] { [fname ..] [frequency ..] [min ..] [volume ..] }
// with the keys in that order, each optionally preceded by "&", which takes
// the value from the tuning table of the name that follows the key.
// frequency and volume are percent. Main thread only.
#pragma once

#include "engine/core/scene/RefPtr.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class JGameSound3D;

struct CSoundParams {
    std::string fname;      // wave file below the sound folder; empty: silent
    float frequency = 1.0f; // factor on the wave's own rate
    float min = 30.0f;      // minimum distance of the 3D sound
    float volume = 1.0f;    // level, 1 = full
};

struct CSoundTable {
    std::string soundDirectory;
    std::vector<Brak::CRefPtr<JGameSound3D>> soundList;
    std::unordered_map<int, JGameSound3D*> soundById;
    std::map<std::string, int> soundIdByName;
    std::map<JGameSound3D*, std::map<std::string, int>> soundVariants;
    std::int32_t lastSoundId = 0;
    Brak::CRefPtr<JGameSound3D> defaultSound;
    bool soundsEnabled = true;
    // Copies that objects pass among themselves (the rocket sound), by
    // name; released with the table sounds.
    std::map<std::string, Brak::CRefPtr<JGameSound3D>> sharedCopies;
};

// The one table of the program.
CSoundTable& getSoundTable();

// Reads "sounds/sounds.txt" over the table (a missing file leaves only the
// default sound). Format errors raise the structured text reader's
// exception naming the file, line and column.
void loadSoundTable();
// The table sound of name; with file, its variant playing that file (made
// on first use). Unknown names without file and missing files give the
// default sound. Never raises for a missing sound.
JGameSound3D* createGameSound(const std::string& name, const char* file);
// The sound of id, or the default sound.
JGameSound3D* getGameSoundById(int id);
// Whether the resource system holds name below the sound folder; false
// for null. The string form takes the whole name, NULs and all, as the
// resource system opens it.
bool soundFileExists(const char* name);
bool soundFileExists(const std::string& name);
// Releases every table sound and the default sound; sounds go off. The
// folder and lastSoundId stay, so later ids continue above the old ones.
void unloadGameSounds();
// Unloads and puts the table back to its start state (tests).
void resetSoundTable();
