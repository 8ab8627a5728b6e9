// The aircraft lists of the start menu and what the aircraft page shows of
// each aircraft.
//
// "scenario/aircrafts.txt":   entries [setScoreOType type] name { ... }; the
//                             start of each block gives the characteristics.
// "scenario/gallery_objs.txt": scene paths, one token each.
// "scenario/campaign.txt":    mission blocks, each beginning with
//                             availableCrafts { name name ... }.
//
// An aircraft's entry in a viewer list is its model path, which is also the
// key of its display name in "Locale/Assets.txt". Every reader error is the
// structured text reader's, naming the file.
#pragma once

#include "game/frontend/menu/PilotRecords.h"
#include "game/mission/scores/WeaponLimits.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class CLocaleStrings;
class CStructuredDataText;
struct CMissionTree;

// What the aircraft page shows of one aircraft; all zero for an aircraft
// the table does not describe.
struct CCraftCharacteristics {
    int enginePower = 0;
    int cruiseSpeed = 0;
    int maxSpeed = 0;
    int mass = 0;
    int massQuotient = 0; // 200000 / mass, 0 for no mass
    int armour = 0;       // percent
    int practAltitude = 0;
    int bombs = 0;
    int rockets = 0;
    int torpedoes = 0;

    bool operator==(const CCraftCharacteristics&) const = default;
};

// "models/aircrafts/<name>.scn".
std::string aircraftModelPath(const std::string& name);

// Appends the model path of every aircraft of the table, in file order.
void readAircraftModelPaths(CStructuredDataText& reader, std::vector<std::string>& out);
// Appends every token of the gallery table unchanged.
void readGalleryObjectPaths(CStructuredDataText& reader, std::vector<std::string>& out);

// Whether a mission's own aircraft list is offered: always outside single
// missions; in single missions only with aircraft restrictions on and a
// next mission due in the pilot's save.
bool missionCraftListApplies(EPlayMode mode, bool aircraftRestrictions, const std::string& nextMission);

// Finds the block of mission (case-insensitive; empty: the first block)
// and answers its name as written. When missionListApplies, appends the
// model path of each aircraft it lists; otherwise calls allAircraft(out)
// and skips the list. A mission the file lacks ends in the reader's
// end-of-text error, which names it; in a file, an aircraft whose model the
// file system lacks is the reader's error "No aircraft model \"<path>\"" at
// its name.
// With names, an aircraft whose display name that table lacks is refused
// at its name too ("Key \"<path>\" is not found (the names of \"<file>\")").
std::string readAvailableCrafts(CStructuredDataText& reader, const std::string& mission, bool missionListApplies,
    std::vector<std::string>& out, const std::function<void(std::vector<std::string>&)>& allAircraft,
    const CLocaleStrings* names = nullptr);

// The characteristics of entries (model paths), one per entry: each table
// aircraft fills the first entry that is its model path exactly.
std::vector<CCraftCharacteristics> readCraftCharacteristics(CStructuredDataText& reader,
    const std::vector<std::string>& entries);

// The aircraft page's text: engine power, altitude, cruise and top speed,
// armour, then bombs, rockets and torpedoes, each capped by the mission's
// limit when it has one of 0 or more.
std::string formatCraftCharacteristics(const CCraftCharacteristics& craft,
    const std::optional<Scores::CWeaponLimits>& limits);

// The same over the files of the virtual file system.
void loadAircraftModelPaths(std::vector<std::string>& out);
void loadGalleryObjectPaths(std::vector<std::string>& out);
std::string loadAvailableCrafts(const std::string& mission, bool missionListApplies, std::vector<std::string>& out,
    const CLocaleStrings* names = nullptr);
std::vector<CCraftCharacteristics> loadCraftCharacteristics(const std::vector<std::string>& entries);
// The gallery's models: each aircraft's of "scenario/aircrafts.txt", then
// each model of "scenario/gallery_objs.txt" that reads (one that does not
// is noted in the error log and left out). An aircraft whose model the file
// system lacks is refused at its name ("No aircraft model"), one that does
// not read with the scene reader's error; an entry kept without its display
// name in names, at its line in its list ("Key \"<path>\" is not found
// (the names of \"<file>\")").
std::vector<std::string> loadGalleryModels(const CLocaleStrings& names);
// Reads every mission's aircraft list of "scenario/campaign.txt" as the
// aircraft page would, and the model of each aircraft named, so that a
// fault stops the menu's set-up.
void checkAvailableCrafts(const CLocaleStrings* names);

// Every mission the tree names (a group or a following mission) has its
// block, found as picking the mission finds it (without regard to case),
// the blocks read as far as the last of them. A mission without one raises
// a std::runtime_error naming the tree's file and line, the mission and the
// lists' file; a block that does not read, the reader's error. A pick goes
// on by the block's name as written: one in other letters than the tree's
// needs the briefing's texts under it too, else the error names the lists'
// file and line, the name and the texts' file, or the texts' own error.
void checkMissionCraftLists(const CMissionTree& tree, const CLocaleStrings& texts, CStructuredDataText& reader);
// The same over "scenario/campaign.txt".
void checkMissionCraftLists(const CMissionTree& tree, const CLocaleStrings& texts);
