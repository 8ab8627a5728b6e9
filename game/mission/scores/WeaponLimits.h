// The caps a mission puts on the ordnance an aircraft carries, read once at
// start-up from "scenario/missions/weaponLimits.txt": named blocks to the
// end of the file, each with the optional keys "bombs", "rockets" and
// "torpedoes" (ints, in this order only):
//
//   demo1 { bombs 4 rockets 8 }
//
// A record is (spare, bombs, rockets, torpedoes), -1 where no cap is
// given; the spare entry is always -1. A later block of the same name
// replaces the earlier. Names match without regard to case.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

class CStructuredDataText;

namespace Scores {

using CWeaponLimits = std::array<int, 4>;

// The file the start reads.
inline constexpr const char* weaponLimitsFile = "scenario/missions/weaponLimits.txt";

// Empties the table, then reads every block of the reader. Errors are the
// reader's exceptions, with file, line and column.
void loadWeaponLimits(CStructuredDataText& reader);
// The same over a file of the virtual file system ("Can not open resource
// file" when it is missing).
void loadWeaponLimits(const std::string& fileName);
// The mission's record, or none; looking up adds nothing.
std::optional<CWeaponLimits> findWeaponLimits(const std::string& missionName);
std::size_t weaponLimitsCount();
void clearWeaponLimits();

} // namespace Scores
