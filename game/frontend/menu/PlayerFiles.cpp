#include "game/frontend/menu/PlayerFiles.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/PilotSettings.h"

#include <cctype>
#include <cstring>
#include <map>
#include <sstream>

namespace {

constexpr const char* kPilotList = "pilots.txt";

void appendInt(std::string& out, int value) { out += std::to_string(value); }

void appendQuoted(std::string& out, const std::string& text)
{
    out += '"';
    out += escapeString(text);
    out += '"';
}

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    }
};

// The record's lines, two blanks before each key.
void appendResultsRecord(std::string& out, const Scores::CResultsRecord& record)
{
    std::ostringstream text;
    record.write(text);
    out += text.view();
}

// The record's keys, each under its own spelling, found without regard to case.
const std::map<std::string, std::string, NoCaseLess>& recordKeys()
{
    static const auto keys = [] {
        std::map<std::string, std::string, NoCaseLess> names;
        auto add = [&](std::string name) { names.emplace(name, name); };
        add("scores");
        for (int kind = 0; kind < Scores::bonusKindCount; ++kind)
            add("bonus" + std::to_string(kind));
        for (int category = 0; category < Scores::categoryCount; ++category) {
            add(Scores::categoryName(category));
            add(std::string(Scores::categoryName(category)) + "All");
        }
        for (const char* name : {"bulletsFired", "bulletsHit", "rocketsFired", "rocketsHit", "bombsFired", "bombsHit",
                                 "torpedoesFired", "torpedoesHit"})
            add(name);
        return names;
    }();
    return keys;
}

void writeSave(std::string& out, const CPilotSave& save)
{
    appendQuoted(out, save.name);
    out += "\r\n{\r\n  lastMission ";
    appendInt(out, int(save.missions.size()));
    out += "\r\n\r\n";
    for (std::size_t m = 0; m < save.missions.size(); ++m) {
        out += "  ";
        out += save.missions[m];
        out += "\r\n  {\r\n";
        appendResultsRecord(out, save.records[m]);
        out += "  }\r\n";
    }
    out += "}\r\n";
}

// One mission's record block: its keys and texts, then the record. Keys
// compare without regard to case; a later one replaces an earlier one.
void readRecordBlock(CStructuredDataText& reader, Scores::CResultsRecord& record)
{
    reader.enterSection();
    std::map<std::string, std::string> table;
    const auto& keys = recordKeys();
    while (reader.getState() != 0) {
        std::string key = reader.readString();
        if (reader.getState() == 0)
            reader.fail("Text expected after key \"" + key + "\"");
        std::string text = reader.readString();
        if (const auto known = keys.find(key); known != keys.end())
            table[known->second] = std::move(text);
    }
    record.read(table);
    reader.leaveSection();
}

void readSave(CStructuredDataText& reader, CPilotSave& save)
{
    reader.readStringInto(save.name);
    reader.enterSection();
    reader.expectKeyword("lastMission");
    int count = 0;
    reader.readInt(count);
    save.lastMission = count < 1 ? 0 : count;
    // One mission at a time: a count beyond the text ends at the reader's
    // error, not at an allocation of that size.
    for (int m = 0; m < save.lastMission; ++m) {
        save.missions.push_back(reader.readString());
        save.records.emplace_back();
        save.records.back().reset(0.0f);
        readRecordBlock(reader, save.records.back());
    }
    save.total.reset(0.0f);
    for (const auto& record : save.records)
        save.total.accumulate(record);
    reader.leaveSection();
}

} // namespace

std::string escapeString(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\0': out += "\\0"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string formatPilotList()
{
    std::string out;
    appendInt(out, selectedPilot);
    out += "\r\n";
    for (const CPilotInfo& pilot : pilots) {
        appendInt(out, pilot.number);
        out += ' ';
        appendQuoted(out, pilot.name);
        out += ' ';
        appendInt(out, pilot.difficulty);
        out += "\r\n";
    }
    return out;
}

bool savePilotList() { return Brak::writeStorageFile(kPilotList, formatPilotList()); }

int readPilotList(CStructuredDataText& reader, std::vector<CPilotInfo>& out)
{
    out.clear();
    int stored = 0;
    reader.readInt(stored);
    while (reader.getState() != 0) {
        int number = 0;
        reader.readInt(number);
        std::string name = reader.readString();
        int difficulty = 0;
        reader.readInt(difficulty); // written for people; the settings file holds it
        CPilotInfo pilot(number, std::move(name), 0);
        pilot.loadStats();
        out.push_back(std::move(pilot));
    }
    return stored;
}

void loadPilotList()
{
    pilots.clear();
    int stored = 0;
    if (Brak::resourceFileExists(kPilotList, nullptr)) {
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, kPilotList, nullptr);
        CStructuredDataText reader(file.get());
        stored = readPilotList(reader, pilots);
    }
    if (pilots.empty()) {
        pilots.emplace_back(0, getLocalizedString("ranger"), 1);
        selectedPilot = 0;
        loadPilotSettings();
        savePilotList();
        return;
    }
    selectedPilot = stored >= 0 && std::size_t(stored) < pilots.size() ? stored : 0;
    loadPilotSettings();
}

std::string getStatsFileName(int number) { return "stats" + std::to_string(number) + ".txt"; }

std::string formatStats(const CPilotInfo& pilot)
{
    std::string out = "SaveCount ";
    appendInt(out, int(pilot.saves.size()));
    out += "\r\n\r\n";
    for (const CPilotSave& save : pilot.saves)
        writeSave(out, save);
    out += "\r\nselectedSave ";
    appendInt(out, pilot.selectedSave);
    out += "\r\nselectedMission ";
    appendInt(out, pilot.selectedOpenMission);
    out += "\r\n";
    return out;
}

bool CPilotInfo::saveStats() const { return Brak::writeStorageFile(getStatsFileName(number), formatStats(*this)); }

void readStats(CStructuredDataText& reader, CPilotInfo& pilot)
{
    reader.expectKeyword("SaveCount");
    int count = 0;
    if (reader.peekInt(count) && count < 0)
        reader.fail("Value of \"SaveCount\" out of range");
    reader.readInt(count);
    std::vector<CPilotSave> saves;
    for (int s = 0; s < count; ++s) {
        saves.emplace_back();
        readSave(reader, saves.back());
    }
    int save = 0;
    int mission = 0;
    reader.expectKeyword("selectedSave");
    reader.readInt(save);
    reader.expectKeyword("selectedMission");
    reader.readInt(mission);
    // The pages index the saves with it.
    if (!saves.empty() && (save < 0 || std::size_t(save) >= saves.size()))
        save = 0;
    pilot.saves = std::move(saves);
    pilot.selectedSave = save;
    pilot.selectedOpenMission = mission;
}

void CPilotInfo::loadStats()
{
    saves.clear();
    const std::string name = getStatsFileName(number);
    if (!Brak::resourceFileExists(name, nullptr)) {
        selectedSave = 0;
        selectedOpenMission = 0;
        return;
    }
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, name, nullptr);
    CStructuredDataText reader(file.get());
    readStats(reader, *this);
}

std::string formatQuickFlightSettings(int difficulty, const std::string& mission, const std::string& aircraft)
{
    std::string out = "difficulty ";
    appendInt(out, difficulty);
    out += "\r\nname " + mission + "\r\nuserAircraft " + aircraft + "\r\nuserWeapon 1";
    return out;
}

bool writeQuickFlightSettings(int difficulty, const std::string& mission, const std::string& aircraft)
{
    return Brak::writeStorageFile("fly_Settings.txt", formatQuickFlightSettings(difficulty, mission, aircraft));
}
