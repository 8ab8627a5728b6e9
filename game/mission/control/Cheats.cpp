/*
 * Matches typed keys against a table of codes and switches the entry found. appendCheatKey
 * collects key names and returns a row, toggleCheat takes such a row and flips its flag, and
 * cheatMessage words the flag as it then stands. The typed text, the matched row and the flags are
 * state shared by all callers. Some rows act at once in toggleCheat; the others just change a flag
 * that isCheatOn reports.
 */
#include "game/mission/control/Cheats.h"

#include "engine/render/camera/OrbitController.h"
#include "game/mission/control/FlightLink.h"
#include "game/objects/aircraft/Aircraft.h"

#include <array>
#include <cctype>
#include <stdexcept>

namespace {

// Rows are found by index, so their order has to agree with the row constants used in toggleCheat.
std::array<CCheatEntry, CheatRowCount> table = {{
    {"ZBRN", "Free Camera"},
    {"VORTA", "Frozen Life"},
    {"PLUMB", "Ghost mode"},
    {"KRAG", "Frozen aircraft"},
    {"MELTRO", "Time acceleration"},
    {"DASKU", "No mission finish"},
    {"ZUL", "Mission completed successfully"},
    {"TRIVOLKA", "Life is 100%"},
    {"GRAVLINKS", "5 bomb added"},
    {"PENTAFOLDER", "5 rockets added"},
    {"QUIBBLEHATCHY", "2 torpedoes added"},
    {"SORBELT", "Jumping camera"},
    {"DRAXIMO", "Sun moving"},
    {"B4TRASK", "key 7 kills"},
    {"WEXFORTH", "Full ammo"},
    {"CLAMBERNOTE", "Full bonuses"},
}};

std::string buffer;
int matchedRow = CheatRowCount;

// Text of this length is thrown away, so a code can have at most 19 characters.
constexpr std::size_t bufferLimit = 20;

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    std::size_t i = 0;
    // The cast matters: toupper is undefined for negative char values.
    for (; i < a.size() && b[i]; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    // Both must end together, so the beginning of a code is not a match.
    return i == a.size() && !b[i];
}

void addOrdnance(JAircraft* aircraft, int kind, int n)
{
    if (!aircraft)
        return;
    // The count changes first, as the models are updated right after it.
    aircraft->counts[kind] += n;
    aircraft->updateOrdnanceModels();
}

} // namespace

CCheatEntry& getCheatEntry(int row)
{
    if (row < 0 || row >= CheatRowCount)
        throw std::out_of_range("Cheat row " + std::to_string(row) + " out of range");
    return table[static_cast<std::size_t>(row)];
}

// Unlike getCheatEntry, a row out of range reads as off instead of throwing.
bool isCheatOn(int row) { return row >= 0 && row < CheatRowCount && table[static_cast<std::size_t>(row)].on != 0; }

void clearCheatFlags()
{
    for (CCheatEntry& entry : table)
        entry.on = 0;
}

void clearCheatBuffer()
{
    buffer.clear();
    matchedRow = CheatRowCount;
}

int appendCheatKey(const std::string& keyName)
{
    buffer += keyName;
    if (buffer.size() >= bufferLimit) {
        // The key that reaches the limit is dropped with the rest and does not start a new text.
        clearCheatBuffer();
        return CheatRowCount;
    }
    matchedRow = CheatRowCount;
    for (int row = 0; row < CheatRowCount; ++row)
        if (equalsIgnoringCase(buffer, table[static_cast<std::size_t>(row)].code)) {
            matchedRow = row;
            break;
        }
    return matchedRow;
}

const std::string& getCheatBuffer() { return buffer; }

void toggleCheat(int row, const CCheatTargets& targets)
{
    CCheatEntry& entry = getCheatEntry(row);
    // Flipped before the switch, so the cases below see the new state.
    entry.on = entry.on ? 0 : 1;
    const bool on = entry.on != 0;
    switch (row) {
    case CheatFreeCamera:
        if (Brak::JOrbitController* orbit = targets.freeCamera) {
            orbit->pitchOn = on;
            orbit->rollOn = on;
            if (on) {
                // Switched on, the bound opens to the negative zoom limit. Switched off, it
                // returns to the aircraft's radius plus 0.5, so a radius of 4 gives 4.5; roll and
                // offset are reset as well.
                orbit->zoomBound = -Brak::JOrbitController::zoomLimit;
            } else {
                orbit->roll = 0.0f;
                orbit->offset = {0.0f, 0.0f, -30.0f};
                orbit->zoomBound = (targets.aircraft ? targets.aircraft->getPartsRadius() : 0.0f) + 0.5f;
            }
            orbit->markChanged();
        }
        break;
    case CheatMissionCompleted:
        if (on)
            if (IFlightLink* flight = getCurrentFlight())
                flight->finishMission(true, 0.0f);
        break;
    case CheatFullLife:
        if (on && targets.aircraft) {
            targets.aircraft->updateDamageSmoke(targets.aircraft->maxLife);
            targets.aircraft->updateOrdnanceModels();
        }
        break;
    case CheatAddBombs:
        if (on)
            addOrdnance(targets.aircraft, 1, 5);
        break;
    case CheatAddRockets:
        if (on)
            addOrdnance(targets.aircraft, 2, 5);
        break;
    case CheatAddTorpedoes:
        if (on)
            addOrdnance(targets.aircraft, 3, 2);
        break;
    default:
        break;
    }
    // These rows act once per entry. Dropping the flag makes the next toggle switch on and act
    // again. The range test relies on their constants being consecutive.
    if (row >= CheatFullLife && row <= CheatAddTorpedoes)
        entry.on = 0;
}

std::string cheatMessage(int row)
{
    const CCheatEntry& entry = getCheatEntry(row);
    return std::string(entry.message) + (entry.on ? " On" : " Off");
}
