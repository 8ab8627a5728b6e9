// The game's work that start-up and tear-down call: the scenario tables, the
// first scene root and the current flight. The subsystems that own them fill
// these in; until then a table is only opened (so a missing file still
// fails start-up) and the first root is the shell's own.
#pragma once

class CStructuredDataText;

struct CStartupHooks {
    void (*loadScoresDescription)(CStructuredDataText& reader) = nullptr; // "scenario/scoresDesc.txt"
    void (*loadEquipment)() = nullptr;                                   // "Scenario/equipment.txt"
    void (*loadAircraftParameters)() = nullptr;                          // "Scenario/aircrafts.txt"
    void (*loadVehicleItems)() = nullptr;                                // "Scenario/vehicles.txt"
    void (*loadObjectDescriptions)() = nullptr;                          // "scenario/objdesc.txt"
    void (*loadWeaponLimits)(CStructuredDataText& reader) = nullptr;     // "scenario/missions/weaponLimits.txt"
    void (*startDirectFlight)() = nullptr;
    void (*openStartMenu)() = nullptr;
    // Invalidates and releases the current flight, if any.
    void (*releaseCurrentFlight)() = nullptr;
    void (*clearMissionScoreTable)() = nullptr;
};

CStartupHooks& getStartupHooks();
