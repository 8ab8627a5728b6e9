// The cheat table: sixteen rows of code word, message and on flag, for the
// whole program. The player types a code on the break prompt; the player
// control matches it here and toggles the row. Most rows are flags other
// code reads (getCheatEntry(row).on); rows 0 and 6 to 10 also act at once.
#pragma once

#include <string>

class JAircraft;

namespace Brak {
class JOrbitController;
}

struct CCheatEntry {
    const char* code;
    const char* message;
    int on = 0;
};

enum : int {
    CheatFreeCamera = 0,
    CheatFrozenLife = 1,
    CheatGhostMode = 2,
    CheatFrozenAircraft = 3,
    CheatTimeAcceleration = 4,
    CheatNoMissionFinish = 5,
    CheatMissionCompleted = 6,
    CheatFullLife = 7,
    CheatAddBombs = 8,
    CheatAddRockets = 9,
    CheatAddTorpedoes = 10,
    CheatJumpingCamera = 11,
    CheatSunMoving = 12,
    CheatKillKey = 13,
    CheatFullAmmo = 14,
    CheatFullBonuses = 15,
    CheatRowCount = 16,
};

// Row 0..15, for reading and writing; throws std::out_of_range otherwise.
CCheatEntry& getCheatEntry(int row);
// Whether the row's flag is set (false for a row out of range).
bool isCheatOn(int row);
// Clears all sixteen flags (each new flight).
void clearCheatFlags();

// Empties the typing buffer; no row matched.
void clearCheatBuffer();
// Appends a key's name to the buffer and matches the whole buffer against
// the codes, without regard to case. Returns the first equal row, or
// CheatRowCount for none; a buffer grown to 20 characters is emptied first.
int appendCheatKey(const std::string& keyName);
const std::string& getCheatBuffer();

// What the immediate rows act on; any may be null (then only the flag
// changes). The current flight comes from getCurrentFlight().
struct CCheatTargets {
    JAircraft* aircraft = nullptr;
    Brak::JOrbitController* freeCamera = nullptr;
};

// Flips the row's flag and runs its immediate effect. The one-shot rows
// (7 to 10) act when switched on and clear their flag again.
void toggleCheat(int row, const CCheatTargets& targets);
// The row's message with " On" or " Off" after it.
std::string cheatMessage(int row);
