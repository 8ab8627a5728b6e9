// CResultsRecord: what one mission produced, as the statistics files keep
// it: the score, the bonuses gained per kind, the enemy objects destroyed
// and present per score category, and the rounds fired and hitting per
// weapon. A plain value, copied freely.
//
// Its text form is 29 lines, each ended by CR LF: "  scores <n>", the six
// "  bonus<k> <n>", an empty line, for each category from "fighter" to
// "base" "  <name> <destroyed>" and "  <name>All <total>", an empty line,
// then the eight fired and hit counters. Floats are written rounded to the
// nearest integer, ties to even; category 0 and initialScores are not
// written.
#pragma once

#include "game/mission/scores/ScoresDescription.h"

#include <array>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Scores {

struct CResultsRecord {
    float initialScores = 0.0f; // added to scores for display, never written
    float scores = 0.0f;        // earned in the mission
    std::array<int, bonusKindCount> bonus{};
    std::array<int, categoryCount> destroyed{};
    std::array<int, categoryCount> total{};
    float bulletsFired = 0.0f; // fractional counts accumulate
    int bulletsHit = 0;
    int rocketsFired = 0;
    int rocketsHit = 0;
    int bombsFired = 0;
    int bombsHit = 0;
    int torpedoesFired = 0;
    int torpedoesHit = 0;

    // Clears every field and sets initialScores.
    void reset(float initial);
    // Plain reads; 0 outside the ranges.
    int getBonuses(BonusKind kind) const;
    int getDestroyed(int category) const;
    int getTotal(int category) const;

    // Adds other's counters (int sums stop at the int limits); scores take
    // other's value (a sum over several missions carries the last one's
    // scores). initialScores stays.
    void accumulate(const CResultsRecord& other);
    // Keeps the larger of each value but initialScores.
    void mergeBest(const CResultsRecord& other);

    // The 29 lines, flushed one by one.
    void write(std::ostream& out) const;
    // Fills the record from the keys of one saved section (key -> text). A
    // missing key reads "0"; a text reads as its leading decimal integer
    // (blanks, a sign, digits; saturated to the int range; 0 without
    // digits). initialScores keeps its value.
    void read(const std::map<std::string, std::string>& section);
};

// out becomes the cleared record plus records first to last, both included
// and clamped to the list; the cleared record when last is below first.
void sumResultsRecords(const std::vector<CResultsRecord>& records, CResultsRecord& out, int first, int last);

// f rounded to the nearest int, ties to even, saturated; 0 for NaN.
int roundToInt(float f);
// The leading decimal integer of text: blanks, a sign, then digits up to
// the first other character; saturated to the int range, 0 without digits.
int leadingInt(std::string_view text);

} // namespace Scores
