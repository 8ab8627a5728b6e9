#include "game/mission/scores/ScoresDescription.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/ScoreTypes.h"

#include <algorithm>
#include <utility>

namespace Scores {

namespace {

constexpr const char* bonusKindNames[bonusKindCount] = {"maneuver", "sgmissile", "powerweapon",
                                                        "powergun", "life",      "skull"};
constexpr const char* categoryNames[categoryCount] = {"none",      "fighter", "bomber", "battleship",
                                                      "transship", "object",  "base"};

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        x = (x >= 'A' && x <= 'Z') ? char(x - 'A' + 'a') : x;
        y = (y >= 'A' && y <= 'Z') ? char(y - 'A' + 'a') : y;
        if (x != y)
            return false;
    }
    return true;
}

struct CScoreTables {
    std::map<std::string, CMissionScoreSettings, Brak::CNoCaseLess> missions;
    CMissionScoreSettings current;
};

CScoreTables& tables()
{
    static CScoreTables t;
    return t;
}

// Scores are kept and saved as ints: an amount must fit one (the
// largest float below 2^31).
constexpr float scoreLimit = 2147483520.0f;

void readOptionalAmount(CStructuredDataText& reader, const char* key, float& out)
{
    reader.readOptionalFloatInRange(key, -scoreLimit, scoreLimit, out);
}

// At "=": consumes it and reads the name after it into base.
bool readBaseName(CStructuredDataText& reader, std::string& base)
{
    if (!reader.atDataElement() || reader.getToken() != "=")
        return false;
    reader.nextToken();
    reader.readStringInto(base);
    return true;
}

void readObjects(CStructuredDataText& reader, CMissionScoreSettings& settings)
{
    std::string typeName, base, category;
    while (!reader.atSectionEnd()) {
        reader.readStringInto(typeName);
        CObjectScore entry;
        if (readBaseName(reader, base)) {
            const auto it = settings.typeNames.find(base);
            entry = settings.objects[std::size_t(it != settings.typeNames.end() ? it->second : 0)];
        }
        if (reader.atSectionStart()) {
            reader.enterSection();
            if (reader.readOptionalString("category", category))
                entry.category = categoryFromName(category);
            readOptionalAmount(reader, "destr", entry.destr);
            readOptionalAmount(reader, "destrOur", entry.destrOur);
            readOptionalAmount(reader, "hit", entry.hit);
            readOptionalAmount(reader, "hitOur", entry.hitOur);
            reader.leaveSection();
        }
        settings.objects.push_back(entry);
        settings.typeNames[typeName] = int(settings.objects.size() - 1);
    }
}

void readSettingsBlock(CStructuredDataText& reader, CMissionScoreSettings& settings)
{
    readOptionalAmount(reader, "initialScores", settings.initialScores);
    readOptionalAmount(reader, "bulletCost", settings.bulletCost);
    readOptionalAmount(reader, "timeCost", settings.timeCost);
    if (reader.enterSectionIf("maxBonuses")) {
        std::string kindName;
        while (!reader.atSectionEnd()) {
            reader.readStringInto(kindName);
            int value = 0;
            // The cap feeds counters of the 0..999 range.
            reader.readIntInRange(kindName.c_str(), 0, maxBonusCount, value);
            const BonusKind kind = bonusKindFromName(kindName);
            if (kind != BonusKind::None)
                settings.maxBonuses[std::size_t(numberOf(kind))] = value;
        }
        reader.leaveSection();
    }
    settings.restricted.fill(false);
    if (reader.enterSectionIf("restrictedBonuses")) {
        std::string kindName;
        while (!reader.atSectionEnd()) {
            reader.readStringInto(kindName);
            const BonusKind kind = bonusKindFromName(kindName);
            if (kind != BonusKind::None)
                settings.restricted[std::size_t(numberOf(kind))] = true;
        }
        reader.leaveSection();
    }
    settings.objects.push_back(CObjectScore{});
    if (reader.enterSectionIf("objects")) {
        readObjects(reader, settings);
        reader.leaveSection();
    }
}

} // namespace

CObjectScore CMissionScoreSettings::object(int type) const
{
    if (type < 0 || std::size_t(type) >= objects.size())
        return {};
    return objects[std::size_t(type)];
}

BonusKind bonusKindFromName(std::string_view name)
{
    for (int number = 0; number < bonusKindCount; ++number)
        if (equalNoCase(name, bonusKindNames[number]))
            return bonusKindFrom(number);
    return BonusKind::None;
}

int categoryFromName(std::string_view name)
{
    for (int category = 1; category < categoryCount; ++category)
        if (equalNoCase(name, categoryNames[category]))
            return category;
    return 0;
}

const char* categoryName(int category)
{
    return category >= 0 && category < categoryCount ? categoryNames[category] : categoryNames[0];
}

void loadScoresDescription(CStructuredDataText& reader)
{
    CScoreTables& t = tables();
    t.missions.clear();
    t.current = CMissionScoreSettings();

    reader.expectKeyword("missions");
    reader.enterSection();
    std::string name, base;
    while (!reader.atSectionEnd()) {
        reader.readStringInto(name);
        CMissionScoreSettings settings;
        if (readBaseName(reader, base)) {
            const auto it = t.missions.find(base);
            if (it != t.missions.end())
                settings = it->second;
        }
        if (reader.atSectionStart()) {
            reader.enterSection();
            readSettingsBlock(reader, settings);
            reader.leaveSection();
        }
        if (equalNoCase(name, "_default"))
            t.current = settings;
        t.missions.insert_or_assign(name, std::move(settings));
    }
    // The reader stands on the section's "}": what follows stays unread.
}

void loadScoresDescription(const std::string& fileName)
{
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, fileName, nullptr);
    CStructuredDataText reader(file.get());
    loadScoresDescription(reader);
}

void clearMissionScoreTable() { tables().missions.clear(); }

const CMissionScoreSettings& getCurrentScoreSettings() { return tables().current; }

void selectScoreSettings(const std::string& missionName)
{
    CScoreTables& t = tables();
    const auto it = t.missions.find(missionName);
    t.current = it != t.missions.end() ? it->second : CMissionScoreSettings();
}

const CMissionScoreSettings* findMissionScoreSettings(const std::string& missionName)
{
    const auto& missions = tables().missions;
    const auto it = missions.find(missionName);
    return it != missions.end() ? &it->second : nullptr;
}

std::size_t missionScoreTableSize() { return tables().missions.size(); }

void registerScoreTypes() { setScoreTypeLookup(&getScoreOType); }

int getScoreOType(const std::string& typeName)
{
    const auto& names = tables().current.typeNames;
    const auto it = names.find(typeName);
    return it != names.end() ? it->second : 0;
}

} // namespace Scores
