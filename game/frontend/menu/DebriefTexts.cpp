// The debriefing page's texts, free of widgets.
#include "game/frontend/menu/DebriefPage.h"

#include "engine/ui/image/SheetText.h"

#include <initializer_list>

// Ratios pass through here too, so one that truncates to nothing leaves its cell blank: 1 hit of
// 200 gives 100 / 200 = 0 and no text.
std::string formatCount(int count) { return count == 0 ? std::string() : std::to_string(count); }

namespace {

// hit x 100 / fired in integer arithmetic; 0 without a divisor.
int percent(long long hit, long long divisor) { return divisor == 0 ? 0 : int(hit * 100 / divisor); }

// One statistics line before it is laid out: label is a key for the string table, not the text
// shown, and ratio is already in percent.
struct Line {
    const char* label;
    int first;
    int second;
    int ratio;
};

// The row is written at fixed places without bounds checks, so it takes at most three headings and
// four lines. A fifth line would put its label in cell 8, which is meant to stay empty, and its
// first value in cell 21, past the end.
void fillRow(CDebriefRow& row, const std::function<const std::string&(const std::string&)>& localized,
             const char* title, std::initializer_list<const char*> headings, std::initializer_list<Line> lines)
{
    row[0] = localized(title);
    int cell = 1;
    for (const char* heading : headings)
        row[std::size_t(cell++)] = localized(heading);
    int k = 0;
    for (const Line& line : lines) {
        row[std::size_t(4 + k)] = localized(line.label);
        // For the third line k is 2: the label goes to cell 6 and the values to cells 15, 16 and
        // 17.
        row[std::size_t(9 + 3 * k)] = formatCount(line.first);
        row[std::size_t(10 + 3 * k)] = formatCount(line.second);
        row[std::size_t(11 + 3 * k)] = formatCount(line.ratio);
        ++k;
    }
}

// With 3 destroyed of 7 the ratio is 300 / 7 = 42, cut rather than rounded; a category with
// nothing in it gives 0 and so three blank cells.
Line categoryLine(const Scores::CResultsRecord& record, const char* label, int category)
{
    const int total = record.getTotal(category);
    const int destroyed = record.getDestroyed(category);
    return {label, total, destroyed, percent(destroyed, total)};
}

} // namespace

CDebriefTexts makeDebriefTexts(const Scores::CResultsRecord& record,
                               const std::function<const std::string&(const std::string& key)>& localized)
{
    CDebriefTexts texts;
    // A score of zero is shown as "0", as this does not go through formatCount.
    texts.score = std::to_string(Scores::roundToInt(record.scores));
    // The order of the four counts is the order in which the format's conversions take them, so it
    // must change together with the localized text.
    texts.bonuses = Brak::formatText(localized("BonusesFormat"), {record.getBonuses(BonusKind::PowerGun), record.getBonuses(BonusKind::PowerWeapon),
                                                                  record.getBonuses(BonusKind::Maneuver),
                                                                  record.getBonuses(BonusKind::SgMissile)});
    const int gunsFired = Scores::roundToInt(record.bulletsFired);
    // The guns' divisor is the rounded count plus one.
    const int gunsRatio = record.bulletsFired == 0.0f ? 0 : percent(record.bulletsHit, (long long)gunsFired + 1);
    const std::initializer_list<const char*> shootingHeadings = {"Fired", "Hit", "Ratio, %"};
    const std::initializer_list<const char*> countHeadings = {"Total", "Destroyed", "Ratio, %"};
    fillRow(texts.rows[0], localized, "Shooting", shootingHeadings,
            {{"Guns", gunsFired, record.bulletsHit, gunsRatio},
             {"Bombs", record.bombsFired, record.bombsHit, percent(record.bombsHit, record.bombsFired)},
             {"Rockets", record.rocketsFired, record.rocketsHit, percent(record.rocketsHit, record.rocketsFired)},
             {"Torpedoes", record.torpedoesFired, record.torpedoesHit,
              percent(record.torpedoesHit, record.torpedoesFired)}});
    // Two lines fill labels 4 and 5 and values 9 to 14; cells 6, 7 and 15 to 20 keep the empty
    // strings they were made with.
    fillRow(texts.rows[1], localized, "Enemy_Aircrafts", countHeadings,
            {categoryLine(record, "Fighters", 1), categoryLine(record, "Bombers", 2)});
    fillRow(texts.rows[2], localized, "Enemy_Ships", countHeadings,
            {categoryLine(record, "Battle_Ships", 3), categoryLine(record, "Transport", 4)});
    fillRow(texts.rows[3], localized, "Enemu_Ground_Objects", countHeadings,
            {categoryLine(record, "Objects", 5), categoryLine(record, "Bases", 6)});
    return texts;
}
