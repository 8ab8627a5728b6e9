#include "game/frontend/menu/PlayerFiles.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/files/StorageFiles.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/MissionTree.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/PilotSettings.h"
#include "game/mission/flight/FlightSettings.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* kPilotList = "pilots.txt";

void appendInt(std::string& out, int value) { out += std::to_string(value); }

void appendQuoted(std::string& out, const std::string& text)
{
    out += '"';
    out += escapeString(text);
    out += '"';
}

// The record's text keys in the order of its lines; category 0 ("none")
// is read, never written.
struct RecordKeys {
    std::vector<std::string> linePrefixes;          // slot -> "  key "
    std::vector<std::string> lowerBySlot;           // slot -> lower-cased key
    std::unordered_map<std::string, int> lowerCase; // lower-cased key -> slot
    // The slot the writer puts after each slot (-1 after the last), so that
    // a reader of written files finds each key where it looks first.
    std::vector<int> writtenNext;
    int scores = 0, bonus = 0, destroyed = 0, total = 0, counters = 0;
};

// ASCII only, as std::tolower in the "C" locale the game runs in.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalsLowered(const std::string& text, const std::string& lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lowerAscii(text[i]) != lower[i])
            return false;
    return true;
}

const RecordKeys& recordKeys()
{
    static const RecordKeys keys = [] {
        RecordKeys k;
        auto add = [&](std::string name) {
            std::string lower = name;
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            k.lowerBySlot.push_back(lower);
            k.lowerCase.emplace(std::move(lower), int(k.linePrefixes.size()));
            k.linePrefixes.push_back("  " + name + " ");
        };
        k.scores = 0;
        add("scores");
        k.bonus = int(k.linePrefixes.size());
        for (int kind = 0; kind < Scores::bonusKindCount; ++kind)
            add("bonus" + std::to_string(kind));
        k.destroyed = int(k.linePrefixes.size());
        for (int category = 0; category < Scores::categoryCount; ++category)
            add(Scores::categoryName(category));
        k.total = int(k.linePrefixes.size());
        for (int category = 0; category < Scores::categoryCount; ++category)
            add(std::string(Scores::categoryName(category)) + "All");
        k.counters = int(k.linePrefixes.size());
        for (const char* name : {"bulletsFired", "bulletsHit", "rocketsFired", "rocketsHit", "bombsFired", "bombsHit",
                                 "torpedoesFired", "torpedoesHit"})
            add(name);
        // The order of appendResultsRecord.
        std::vector<int> order{k.scores};
        for (int kind = 0; kind < Scores::bonusKindCount; ++kind)
            order.push_back(k.bonus + kind);
        for (int category = 1; category < Scores::categoryCount; ++category) {
            order.push_back(k.destroyed + category);
            order.push_back(k.total + category);
        }
        for (int i = 0; i < 8; ++i)
            order.push_back(k.counters + i);
        k.writtenNext.assign(k.linePrefixes.size(), -1);
        for (std::size_t i = 0; i + 1 < order.size(); ++i)
            k.writtenNext[std::size_t(order[i])] = order[i + 1];
        return k;
    }();
    return keys;
}

// A decimal int and nothing else.
bool wholeInt(const std::string& text, int& out)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

void appendLine(std::string& out, const std::string& prefix, int value)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out += prefix;
    out.append(digits, end);
    out += "\r\n";
}

} // namespace

// The 29 lines of the record's own writer, built in place.
void appendResultsRecord(std::string& out, const Scores::CResultsRecord& record)
{
    const RecordKeys& k = recordKeys();
    const auto& p = k.linePrefixes;
    appendLine(out, p[std::size_t(k.scores)], Scores::roundToInt(record.scores));
    for (int kind = 0; kind < Scores::bonusKindCount; ++kind)
        appendLine(out, p[std::size_t(k.bonus + kind)], record.bonus[std::size_t(kind)]);
    out += "\r\n";
    for (int category = 1; category < Scores::categoryCount; ++category) {
        appendLine(out, p[std::size_t(k.destroyed + category)], record.destroyed[std::size_t(category)]);
        appendLine(out, p[std::size_t(k.total + category)], record.total[std::size_t(category)]);
    }
    out += "\r\n";
    const int c = k.counters;
    appendLine(out, p[std::size_t(c)], Scores::roundToInt(record.bulletsFired));
    appendLine(out, p[std::size_t(c + 1)], record.bulletsHit);
    appendLine(out, p[std::size_t(c + 2)], record.rocketsFired);
    appendLine(out, p[std::size_t(c + 3)], record.rocketsHit);
    appendLine(out, p[std::size_t(c + 4)], record.bombsFired);
    appendLine(out, p[std::size_t(c + 5)], record.bombsHit);
    appendLine(out, p[std::size_t(c + 6)], record.torpedoesFired);
    appendLine(out, p[std::size_t(c + 7)], record.torpedoesHit);
}

// One record block. Keys compare without regard to case, a later one
// replaces an earlier one and missing keys are 0, as in the record's own
// reader over the block's key table; but an unknown key or a value that is
// not a whole number in range is the reader's error.
void readResultsRecordBlock(CStructuredDataText& reader, Scores::CResultsRecord& record)
{
    const RecordKeys& k = recordKeys();
    static_assert(1 + Scores::bonusKindCount + 2 * Scores::categoryCount + 8 <= 32);
    int values[32] = {}; // one per key slot
    reader.enterSection();
    std::string key;
    std::string lower;
    int expected = k.scores;
    while (!reader.atSectionEnd()) {
        if (reader.atSectionStart())
            reader.fail("Opening section while data is expected");
        key.assign(reader.getToken());
        int slot = expected;
        if (slot < 0 || !equalsLowered(key, k.lowerBySlot[std::size_t(slot)])) {
            lower.assign(key);
            for (char& ch : lower)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            const auto found = k.lowerCase.find(lower);
            // The writer writes known keys and whole numbers only: anything
            // else is a damaged file, never a quiet 0.
            if (found == k.lowerCase.end())
                reader.fail("Unknown key \"" + key.substr(0, 200) + "\"");
            slot = found->second;
        }
        expected = k.writtenNext[std::size_t(slot)];
        reader.nextToken();
        if (reader.atSectionEnd())
            reader.fail("Text expected after key \"" + key + "\"");
        if (reader.atSectionStart())
            reader.fail("Opening section while data is expected");
        if (!wholeInt(reader.getToken(), values[slot]))
            reader.fail("Value of \"" + key + "\" is no whole number");
        reader.nextToken();
    }
    reader.leaveSection();
    record.scores = float(values[k.scores]);
    for (int kind = 0; kind < Scores::bonusKindCount; ++kind)
        record.bonus[std::size_t(kind)] = values[k.bonus + kind];
    for (int category = 0; category < Scores::categoryCount; ++category) {
        record.destroyed[std::size_t(category)] = values[k.destroyed + category];
        record.total[std::size_t(category)] = values[k.total + category];
    }
    const int c = k.counters;
    record.bulletsFired = float(values[c]);
    record.bulletsHit = values[c + 1];
    record.rocketsFired = values[c + 2];
    record.rocketsHit = values[c + 3];
    record.bombsFired = values[c + 4];
    record.bombsHit = values[c + 5];
    record.torpedoesFired = values[c + 6];
    record.torpedoesHit = values[c + 7];
}

namespace {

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
        // A mission without its record (never read so) writes a cleared one.
        appendResultsRecord(out, m < save.records.size() ? save.records[m] : Scores::CResultsRecord{});
        out += "  }\r\n";
    }
    out += "}\r\n";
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
    const CMissionTree& tree = getMissionTree();
    for (int m = 0; m < save.lastMission; ++m) {
        // The pages show each flown mission's texts: a mission the tree
        // does not know (removed by an update, or a damaged name) would
        // stop them. Checked once the tree is read.
        if (!tree.lines.empty() && reader.atDataElement() && !tree.lines.count(reader.getToken()))
            reader.fail("Mission \"" + reader.getToken().substr(0, 200) + "\" is not in \"" +
                        tree.fileName + "\"");
        save.missions.push_back(reader.readString());
        save.records.emplace_back();
        save.records.back().reset(0.0f);
        readResultsRecordBlock(reader, save.records.back());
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
    const CPilotRoster& roster = getPilotRoster();
    std::string out;
    appendInt(out, roster.selectedPilot);
    out += "\r\n";
    for (const CPilotInfo& pilot : roster.pilots) {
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

void readPilotList(CStructuredDataText& reader, std::vector<CPilotInfo>& out, int& stored)
{
    out.clear();
    stored = 0;
    reader.readInt(stored);
    std::unordered_set<int> numbers;
    while (!reader.atSectionEnd()) {
        // The number names the pilot's files: one pilot each.
        int number = 0;
        reader.readIntInRange("pilot number", 0, INT_MAX, number);
        if (!numbers.insert(number).second)
            reader.fail(formatString("Pilot number %d given twice", number));
        std::string name = reader.readString();
        // The selected pilot's own settings file overrides this later; the
        // others keep it, so the next write gives it back unchanged.
        int difficulty = 0;
        reader.readIntInRange("difficulty", 0, 2, difficulty);
        CPilotInfo pilot(number, std::move(name), difficulty);
        pilot.loadStats();
        out.push_back(std::move(pilot));
    }
}

void loadPilotList()
{
    CPilotRoster& roster = getPilotRoster();
    roster.pilots.clear();
    int stored = 0;
    if (Brak::resourceFileExists(kPilotList, nullptr)) {
        // A damaged list keeps the pilots read whole before the damage, and
        // is written again at once so that they stay.
        const bool whole = Brak::readStorageFile(kPilotList, [&](CStructuredDataText& reader) {
            readPilotList(reader, roster.pilots, stored);
        }, [&] {
            const int kept = int(roster.pilots.size());
            return kept == 0 ? std::string("the game starts with a new pilot")
                             : formatString("the game keeps the %d pilots read before it", kept);
        });
        if (!whole && !roster.pilots.empty()) {
            roster.selectedPilot = stored >= 0 && std::size_t(stored) < roster.pilots.size() ? stored : 0;
            savePilotList();
        }
    }
    if (roster.pilots.empty()) {
        roster.pilots.emplace_back(0, getLocalizedString("ranger"), 1);
        // Pilot 0's saves, left by a list that was lost or damaged, stay
        // his: the new pilot's first save would overwrite them.
        if (Brak::resourceFileExists(getStatsFileName(0), nullptr)) {
            CPilotInfo read = roster.pilots.back();
            read.loadStats();
            if (!read.saves.empty())
                roster.pilots.back() = std::move(read);
        }
        roster.selectedPilot = 0;
        loadPilotSettings();
        savePilotList();
        return;
    }
    roster.selectedPilot = stored >= 0 && std::size_t(stored) < roster.pilots.size() ? stored : 0;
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
    // Anything after it would be lost by the next write.
    if (!reader.atSectionEnd())
        reader.fail("Unexpected \"" + reader.getToken().substr(0, 200) + "\" after \"selectedMission\"");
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
    const std::string file = getStatsFileName(number);
    // A damaged file counts as none: the pilot goes on without saves.
    if (!Brak::resourceFileExists(file, nullptr) ||
        !Brak::readStorageFile(file, [&](CStructuredDataText& reader) { readStats(reader, *this); },
                               [&] { return "the pilot \"" + name.substr(0, 200) + "\" goes on without its saves"; })) {
        saves.clear();
        selectedSave = 0;
        selectedOpenMission = 0;
    }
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
    std::string text = formatQuickFlightSettings(difficulty, mission, aircraft);
    // The player hears of a failed write once, with what the flight does.
    std::string problem;
    Brak::StorageReporter reporter =
        Brak::setStorageReporter([&problem](const std::string& message) { problem = message; });
    const bool written = Brak::writeStorageFile("fly_Settings.txt", text);
    Brak::setStorageReporter(std::move(reporter));
    if (!problem.empty())
        Brak::reportStorageProblem(problem + "; the flight starts from the settings chosen in the menu");
    setUnsavedFlySettings(written ? std::string() : std::move(text));
    return written;
}
