// The player files' readers over arbitrary text from memory: the pilot
// list, a statistics file, a results record block, a pilot settings file,
// the data folder's record of moved game folders and a start count. Each
// either reads or fails with the reader's error; a pilot list and a
// statistics file that read must write back text that reads to the same
// bytes again, a record block must read as the record's own reader reads
// its key table, a folder added to the record of moved folders must be
// named by it once, and a start count must read back as it is written.
#include "engine/core/files/StorageFolder.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/EngineSettings.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/PilotSettings.h"
#include "game/frontend/menu/PlayerFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

template <class Read>
bool readText(const std::string& text, Read read)
{
    try {
        CStructuredDataText reader;
        reader.init(text.data(), text.size());
        read(reader);
        return true;
    } catch (const CStructuredDataText::exception&) {
        return false;
    }
}

// Mission names are written bare: only single words come back as read.
bool plainMissionNames(const CPilotInfo& pilot)
{
    for (const CPilotSave& save : pilot.saves)
        for (const std::string& name : save.missions) {
            if (name.empty() || name[0] == '"')
                return false;
            for (const char c : name)
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
                    return false;
        }
    return true;
}

// The record's keys in their own spelling.
std::vector<std::string> recordKeyNames()
{
    std::vector<std::string> names = {"scores"};
    for (int kind = 0; kind < Scores::bonusKindCount; ++kind)
        names.push_back("bonus" + std::to_string(kind));
    for (int category = 0; category < Scores::categoryCount; ++category) {
        names.push_back(Scores::categoryName(category));
        names.push_back(names.back() + "All");
    }
    for (const char* name : {"bulletsFired", "bulletsHit", "rocketsFired", "rocketsHit", "bombsFired", "bombsHit",
                             "torpedoesFired", "torpedoesHit"})
        names.push_back(name);
    return names;
}

bool sameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A record block read in place must be the record's own reader over the
// block's key table.
void checkRecordBlock(const std::string& text)
{
    const std::string block = "{" + text + "\n}";
    Scores::CResultsRecord fast;
    fast.reset(0.0f);
    if (!readText(block, [&](CStructuredDataText& r) { readResultsRecordBlock(r, fast); }))
        return;
    static const std::vector<std::string> names = recordKeyNames();
    std::map<std::string, std::string> table;
    CStructuredDataText reader;
    reader.init(block.data(), block.size());
    reader.enterSection();
    while (!reader.atSectionEnd()) {
        const std::string key = reader.readString();
        const std::string value = reader.readString();
        for (const std::string& name : names)
            if (sameNoCase(name, key))
                table[name] = value;
    }
    Scores::CResultsRecord plain;
    plain.reset(0.0f);
    plain.read(table);
    std::ostringstream a, b;
    fast.write(a);
    plain.write(b);
    if (a.str() != b.str() || fast.destroyed[0] != plain.destroyed[0] || fast.total[0] != plain.total[0] ||
        fast.scores != plain.scores || fast.bulletsFired != plain.bulletsFired)
        __builtin_trap();
}

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    CStructuredDataText reader;
    reader.initFromText("ranger \"Ranger\" defaultCampaign \"Campaign\"");
    getLocaleStrings().load(reader);
    getMenuSoundHooks() = defaultMenuSoundHooks();
    getMenuSoundHooks().resetSoundDevice = nullptr;
}

} // namespace

// The record of moved game folders, with its last line's text added as a
// folder: named afterwards when it can be a line (or was named before),
// added once, at the end.
void checkMovedFoldersRecord(const std::string& text)
{
    const auto cut = text.find_last_of('\n');
    const std::string record = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    const std::string folder = cut == std::string::npos ? text : text.substr(cut + 1);
    const std::string added = Brak::recordWithFolder(record, folder);
    const bool line = !folder.empty() && folder.find('\r') == std::string::npos;
    if (Brak::recordNamesFolder(added, folder) != (line || Brak::recordNamesFolder(record, folder)) ||
        Brak::recordWithFolder(added, folder) != added ||
        (!line && added != record) || added.compare(0, record.size(), record) != 0)
        __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setUp();
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<CPilotInfo> list;
    int stored = 0;
    if (readText(text, [&](CStructuredDataText& r) { readPilotList(r, list, stored); })) {
        CPilotRoster& roster = getPilotRoster();
        roster.pilots = list;
        roster.selectedPilot = stored;
        const std::string written = formatPilotList();
        std::vector<CPilotInfo> again;
        if (!readText(written, [&](CStructuredDataText& r) { readPilotList(r, again, roster.selectedPilot); }))
            __builtin_trap();
        roster.pilots = again;
        if (formatPilotList() != written)
            __builtin_trap();
    }

    CPilotInfo pilot(0, "P", 1);
    if (readText(text, [&](CStructuredDataText& r) { readStats(r, pilot); }) && plainMissionNames(pilot)) {
        // Counts read back as their rounded, saturated values: the second
        // round is exact.
        CPilotInfo again(0, "P", 1);
        CPilotInfo third(0, "P", 1);
        const std::string second = formatStats(pilot);
        if (!readText(second, [&](CStructuredDataText& r) { readStats(r, again); }) ||
            !readText(formatStats(again), [&](CStructuredDataText& r) { readStats(r, third); }) ||
            formatStats(third) != formatStats(again))
            __builtin_trap();
    }

    checkRecordBlock(text);
    checkMovedFoldersRecord(text);
    // A start count written as the game writes it reads back the same,
    // within what is read; the text as a game folder's name is one line.
    if (const Brak::CStartCount count = Brak::startCountOf(text); count.known) {
        Brak::CStartCount named = count;
        named.gameFolder = text;
        named.recordProblem = text;
        const std::string written = Brak::startCountText(named);
        const Brak::CStartCount again = Brak::startCountOf(written);
        if (written.size() > Brak::kMaxStartCountBytes || !again.known || again.count != count.count ||
            (!again.gameFolder.empty() && again.gameFolder != Brak::countedFolderName(text)) ||
            (!again.recordProblem.empty() && again.recordProblem != Brak::countedFolderName(text)) ||
            ((again.unordered || again.seenUnordered) &&
             (again.unordered != count.unordered || again.seenUnordered != count.seenUnordered)))
            __builtin_trap();
    }

    Brak::resetEngineSettings();
    readText(text, [&](CStructuredDataText& r) { readPilotSettings(r, pilot); });
    getPilotRoster() = {};
    return 0;
}
