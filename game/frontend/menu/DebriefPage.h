// The debriefing page's texts, made from a mission's results record: the
// earned score, the bonuses line and the four statistics rows (shooting,
// enemy aircraft, ships, ground objects).
#pragma once

#include "game/mission/scores/ResultsRecord.h"

#include <array>
#include <functional>
#include <string>

// The empty text for 0, else the number.
std::string formatCount(int count);

// Cells of one statistics row: 0 the title, 1 to 3 the headings, 4 on one
// label per line, 8 empty, the values of line k at 9 + 3k to 11 + 3k.
inline constexpr int debriefCellsPerRow = 21;
using CDebriefRow = std::array<std::string, debriefCellsPerRow>;

struct CDebriefTexts {
    std::string score;
    std::string bonuses;
    std::array<CDebriefRow, 4> rows;
};

// The texts of record; localized gives the text of a key. The bonuses
// format is data: a conversion that does not fit an int, or a fifth one,
// is copied as text.
CDebriefTexts makeDebriefTexts(const Scores::CResultsRecord& record,
                               const std::function<const std::string&(const std::string& key)>& localized);

namespace Brak {
class JTextSheet;
}
namespace Brak::UI {
class JScrollTable;
}

// Fills the score sheet, the bonuses sheet and the statistics table from
// record, with the program's string table; row 0 is selected.
void fillDebriefStatistics(Brak::JTextSheet* score, Brak::JTextSheet* bonuses, Brak::UI::JScrollTable* table,
                           const Scores::CResultsRecord& record);
