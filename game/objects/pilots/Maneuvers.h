// The maneuver table: the named maneuvers of "Scenario/maneuvers.txt" that
// computer pilots fly, each a list of 32-bit elements.
//
// An element is made of independent fields: the figure (bits 0-3), a roll
// (bits 4-7), a throttle setting (bits 8-11) and a class (bits 12-15, the
// wait element). Bit 26 marks a marker, which is not flown but remembered
// when it reaches the head of a pilot's queue; bit 31 makes the low 31 bits
// the index of a whole maneuver, expanded when it is queued. 0 is a
// finished element.
//
// The file is a run of entries "maneuver <name> { <item> ... }". An item is
// a keyword, several keywords of different fields joined by "&"
// (ud&lroll&t_max), or the name of a maneuver whose section closed earlier
// in the file. A maneuver expands to at most kMaxExpandedLength elements.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace maneuver {

constexpr std::uint32_t kFigureMask = 0x0Fu;
constexpr std::uint32_t kRollMask = 0xF0u;
constexpr std::uint32_t kThrottleMask = 0xF00u;
constexpr std::uint32_t kClassMask = 0xF000u;

// Figures.
constexpr std::uint32_t kUpDown = 1, kDownUp = 2, kLeftRight = 3, kRightLeft = 4, kCircleLeftUp = 5,
                        kCircleLeftDown = 6, kUpImmediate = 7, kDownImmediate = 8, kLeft = 9, kRight = 10,
                        kHorizontal = 11, kDiveMax = 12, kDownSpiral = 13, kAttack = 14;
// Rolls.
constexpr std::uint32_t kRollLeft = 0x10, kRollLeftTwice = 0x20, kRollRight = 0x30, kRollRightTwice = 0x40,
                        kNoRoll = 0x50;
// Throttle settings.
constexpr std::uint32_t kThrottleMin = 0x100, kThrottleLess = 0x200, kThrottleMore = 0x300, kThrottleMax = 0x400;
// The wait element's class.
constexpr std::uint32_t kWait = 0x1000;
constexpr std::uint32_t kMarker = 0x4000000u;
constexpr std::uint32_t kReference = 0x80000000u;

constexpr std::size_t kMaxExpandedLength = 65536;

} // namespace maneuver

struct CManeuverTable {
    // Maneuvers by index, in file order.
    std::vector<std::vector<std::uint32_t>> maneuvers;
    // Name -> index; a repeated name maps to its last maneuver.
    std::map<std::string, int> names;
};

// The program's one table.
const CManeuverTable& getManeuverTable();

// Reads "Scenario/maneuvers.txt" into an emptied table. Without the file the
// table stays empty and nothing is reported. A bad file raises
// CStructuredDataText::exception naming the file, line and column, and
// leaves the table empty.
void loadManeuvers();
// Empties the table and its names.
void unloadManeuvers();
// The index of the named maneuver, or 0 (the first) for an unknown name.
int findManeuver(const std::string& name);
