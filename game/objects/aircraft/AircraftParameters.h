// The aircraft table: one JAircraftParameters per type of
// "Scenario/aircrafts.txt", by name without regard to letter case. Read once
// at start-up, after the equipment table; each aircraft takes its own copy
// of its type's record.
//
// The file: entries of an optional "setScoreOType <category>" (the score
// type of this and every later entry), the type's name and a section of
// keys in this exact order:
//   enginePower, practAltitude, cruisVel, maxVel, mass (floats),
//   sightCnt N and N hardpoint integers, engSound, armo,
//   { rocketCnt bombCnt torpedoCnt },
//   optionally towers { { a1 a2 b1 b2 } ... } (degrees),
//   optionally flags { [jet] [noHideShassi] }, optionally shadowInd.
// Only the velocities (km/h to units/s) and the tower arcs (to radians) are
// converted. A later entry of a name replaces the earlier one.
//
// Every error is the structured reader's exception, naming file, line and
// column; the load stops there and the entries read so far stay.
#pragma once

#include "engine/core/scene/JClass.h"
#include "engine/core/scene/RefPtr.h"
#include "game/objects/base/ObjectStates.h"
#include "game/objects/weapons/Tower.h"

#include <string>
#include <vector>

class CStructuredDataText;

class JAircraftParameters : public JClass {
public:
    // Kilometres per hour to units (2 m) per second.
    static constexpr float kVelocityScale = 0.1388889f;
    // Ordnance counts by kind: 0 spare, 1 bombs, 2 rockets, 3 torpedoes.
    enum : int { Spare = 0, Bombs = 1, Rockets = 2, Torpedoes = 3 };

    // Reads one entry; the reader stands on its first key and is left on
    // the closing brace.
    explicit JAircraftParameters(CStructuredDataText& reader);
    JAircraftParameters(const JAircraftParameters& source) = default;

    // The 4-bit count of ordnance kind at hardpoint integer packed.
    static int hardpointCount(int packed, OrdnanceKind kind)
    {
        return isStockedOrdnance(kind) ? (packed >> (4 * (numberOf(kind) - 1))) & 15 : 0;
    }

    int scoreOType = 0;
    float enginePower = 0.0f;
    float practAltitude = 0.0f;
    float cruisVel = 0.0f;
    float maxVel = 0.0f;
    float mass = 0.0f;
    // One integer per hardpoint: bits 0-3 bombs, 4-7 rockets, 8-11 torpedoes.
    std::vector<int> hardpoints;
    std::vector<CTurretLimits> towers;
    std::string engSound;
    float armo = 0.0f;
    // By kind, as the enum.
    int counts[4] = {0, 0, 0, 0};
    bool jet = false;
    bool noHideShassi = false;
    int shadowInd = 0;
    // "File "<name>", line <n>" of shadowInd (of the entry without it), for
    // the error of a shadow texture that does not load.
    std::string shadowPlace;
};

// Reads "Scenario/aircrafts.txt" into the table.
void loadAircraftParameters();
// Reads the entries of reader into the table.
void loadAircraftParametersFrom(CStructuredDataText& reader);
// The record of name (any letter case), or null.
JAircraftParameters* findAircraftParameters(const std::string& name);
std::size_t aircraftParameterCount();
// Empties the table.
void clearAircraftParameters();
// The file the table was last read from ("" for memory or none).
const std::string& aircraftTableFileName();
