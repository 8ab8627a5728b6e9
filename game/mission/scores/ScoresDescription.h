// The scoring rules of every mission, read once at start-up from
// "scenario/scoresDesc.txt":
//
//   missions
//   {
//       <mission> [= <base mission>] [{
//           [initialScores <f>] [bulletCost <f>] [timeCost <f>]
//           [maxBonuses { <kind> <int> ... }]
//           [restrictedBonuses { <kind> ... }]
//           [objects { <type> [= <base type>] [{ [category <name>] [destr <f>]
//                      [destrOur <f>] [hit <f>] [hitOur <f>] }] ... }]
//       }]
//       ...
//   }
//
// Keys are optional but recognised only in this order; a key out of order
// fails the block with "Attempt to leave section before all data is read".
// A mission after "=" starts as a copy of the entry already stored under
// that name (the built-in defaults when there is none). Every block clears
// the restricted flags and appends one zero type before its own objects,
// so in a block that inherits nothing type 0 is the type that scores
// nothing. "_default" also becomes the current settings at once: a flight
// started without the menu plays by it. Mission, type, key and bonus kind
// names compare without case; nothing after the missions section is read.
//
// One settings record is current at any time; the start menu selects a
// mission's before a flight, the table loaders resolve "setScoreOType"
// names against it and the mission results read their amounts from it.
//
// The table stores what each block gives: a mission shares the objects and
// type names it inherits, so a chain of inheriting missions takes time and
// memory in proportion to the text (a type name costs a path of a balanced
// tree), and a mission's whole settings are put together when selected.
#pragma once

#include "engine/core/files/ResourceName.h"
#include "game/objects/base/ObjectStates.h"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CStructuredDataText;

namespace Scores {

// The number of stocked bonus kinds (BonusKind, "maneuver" to "skull");
// arrays by kind are indexed by the kind's number.
inline constexpr int bonusKindCount = 6;
// Score categories 0 ("none") to 6 ("fighter", "bomber", "battleship",
// "transship", "object", "base").
inline constexpr int categoryCount = 7;
// Counters and bonus stocks stay in 0..999.
inline constexpr int maxBonusCount = 999;

// One score object type: its category and what a hit or a kill earns
// (negative amounts are penalties).
struct CObjectScore {
    int category = 0;
    float destr = 0.0f;
    float hit = 0.0f;
    float destrOur = 0.0f;
    float hitOur = 0.0f;
};

// The scoring rules of one mission; the default values are the built-in
// defaults. Copied by value.
struct CMissionScoreSettings {
    float initialScores = 0.0f;
    float bulletCost = 0.0f; // per bullet fired
    float timeCost = 0.0f;   // per second while the mission runs
    // A score object type is an index into objects.
    std::vector<CObjectScore> objects;
    std::map<std::string, int, Brak::CNoCaseLess> typeNames;
    std::array<int, bonusKindCount> maxBonuses{maxBonusCount, maxBonusCount, maxBonusCount,
                                               maxBonusCount, maxBonusCount, maxBonusCount};
    std::array<bool, bonusKindCount> restricted{};

    // The type's entry; a zero entry (category 0) for a type outside the table.
    CObjectScore object(int type) const;
};

// The kind of a bonus name (any case); BonusKind::None for other names.
BonusKind bonusKindFromName(std::string_view name);
// The category of a name (any case); 0 for other names.
int categoryFromName(std::string_view name);
// The name of a category 0 to 6 ("none" for 0 and values outside).
const char* categoryName(int category);

// The file the start reads.
inline constexpr const char* scoresDescriptionFile = "scenario/scoresDesc.txt";

// Empties the missions table, resets the current settings to the built-in
// defaults and reads the description from the reader. Errors are the
// reader's exceptions, with file, line and column; after one the table
// holds what was read before it.
void loadScoresDescription(CStructuredDataText& reader);
// The same over a file of the virtual file system ("Can not open resource
// file" when it is missing).
void loadScoresDescription(const std::string& fileName);
// Empties the missions table (the current settings stay).
void clearMissionScoreTable();

// The current settings.
const CMissionScoreSettings& getCurrentScoreSettings();
// Makes a copy of the mission's settings current; the built-in defaults
// (not "_default") for a mission the table lacks.
void selectScoreSettings(const std::string& missionName);
// The stored settings of a mission, put together; none for a mission the
// table lacks.
std::optional<CMissionScoreSettings> findMissionScoreSettings(const std::string& missionName);
std::size_t missionScoreTableSize();
// The object entries and type-name records the table holds, each shared
// one counted once.
std::size_t storedScoreRecords();

// The score object type registered under the name in the current
// settings; 0 for a name it lacks.
int getScoreOType(const std::string& typeName);
// Whether the current settings hold the type name; any name when they hold
// no types.
bool isScoreOTypeName(const std::string& typeName);
// The file the table was last read from ("" for none).
const std::string& scoreTypeTableFile();
// Makes getScoreOType the game objects' score-type lookup (start-up).
void registerScoreTypes();

} // namespace Scores
