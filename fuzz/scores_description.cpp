// The scoring readers over arbitrary text: the scores description, the
// weapon limits, and a results record read from the text's words taken as
// key/text pairs. Every failure must be the reader's exception. The tables
// read stay within their bounds and grow by at most one mission per name
// and by the text, not by the square of an inheritance chain;
// scoring by every loaded type stays in the record's categories; a record
// written and read back writes the same lines again.
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/scores/MissionResults.h"
#include "game/mission/scores/ResultsRecord.h"
#include "game/mission/scores/ScoresDescription.h"
#include "game/mission/scores/WeaponLimits.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

namespace {

void checkSettings(const Scores::CMissionScoreSettings& s, std::size_t size)
{
    // Each type takes at least one byte of text, and every block one zero entry.
    if (s.objects.size() > size + 1)
        __builtin_trap();
    for (const auto& [name, index] : s.typeNames)
        if (index < 0 || std::size_t(index) >= s.objects.size())
            __builtin_trap();
    for (const auto& object : s.objects)
        if (object.category < 0 || object.category >= Scores::categoryCount)
            __builtin_trap();
    for (int cap : s.maxBonuses)
        if (cap < 0 || cap > Scores::maxBonusCount)
            __builtin_trap();
}

void readDescription(const std::string& text)
{
    try {
        CStructuredDataText reader;
        reader.init(text.data(), text.size());
        Scores::loadScoresDescription(reader);
    } catch (const CStructuredDataText::exception&) {
    }
    if (Scores::missionScoreTableSize() > text.size())
        __builtin_trap();
    // Inheriting shares the table: what is stored grows with the text (a
    // type name by a path of a balanced tree), never with the chain squared.
    if (Scores::storedScoreRecords() > (text.size() + 1) * 128)
        __builtin_trap();
    const Scores::CMissionScoreSettings& current = Scores::getCurrentScoreSettings();
    checkSettings(current, text.size());

    Scores::CMissionResults results;
    results.beginMission();
    const int types = int(current.objects.size());
    for (int type = -1; type <= types; ++type) {
        results.addObjectsTotal(type, 1);
        results.scoreDestroyed(type, false);
        results.scoreHitOur(type);
        results.addBonus(results.pickBonusKind(true));
    }
    for (int kind = 0; kind < Scores::bonusKindCount; ++kind)
        if (results.getStock(bonusKindFrom(kind)) < 0 || results.getStock(bonusKindFrom(kind)) > Scores::maxBonusCount ||
            results.getRecord().bonus[std::size_t(kind)] > current.maxBonuses[std::size_t(kind)])
            __builtin_trap();
    Scores::clearMissionScoreTable();
    Scores::selectScoreSettings("");
}

void readWeaponLimits(const std::string& text)
{
    try {
        CStructuredDataText reader;
        reader.init(text.data(), text.size());
        Scores::loadWeaponLimits(reader);
    } catch (const CStructuredDataText::exception&) {
    }
    if (Scores::weaponLimitsCount() > text.size())
        __builtin_trap();
    if (const auto limits = Scores::findWeaponLimits("demo1"); limits && (*limits)[0] != -1)
        __builtin_trap();
    Scores::clearWeaponLimits();
}

void readRecord(const std::string& text)
{
    std::map<std::string, std::string> section;
    std::istringstream in(text);
    std::string key, value;
    while (in >> key >> value)
        section[key] = value;
    Scores::CResultsRecord record;
    record.read(section);
    std::ostringstream first;
    record.write(first);

    std::map<std::string, std::string> again;
    std::istringstream lines(first.str());
    while (lines >> key >> value)
        again[key] = value;
    Scores::CResultsRecord back;
    back.read(again);
    std::ostringstream second;
    back.write(second);
    if (first.str() != second.str())
        __builtin_trap();

    Scores::CResultsRecord sum;
    Scores::sumResultsRecords({record, back, record}, sum, 0, 2);
    sum.mergeBest(record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    readDescription(text);
    readWeaponLimits(text);
    readRecord(text);
    return 0;
}
