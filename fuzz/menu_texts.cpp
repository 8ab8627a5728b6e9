// The start menu's texts over arbitrary bytes: the text read as the mission
// texts "locale/Missions2.txt" and the string table "locale/strings.txt"
// from a mounted folder, then the campaign page's diary paged through every
// mission it names, the missions page's texts and the debriefing's texts
// made from them as the pages make them. A reader error must name its file;
// a missing text is the string table's key error.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/CampaignPages.h"
#include "game/frontend/menu/DebriefPage.h"
#include "game/frontend/menu/PilotRecords.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Reads name into table; false after a reader error, which must name the file.
bool loadTable(const char* name, CLocaleStrings& table)
{
    table.clear();
    try {
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, name, nullptr);
        CStructuredDataText reader(file.get());
        table.load(reader);
        return true;
    } catch (const CStructuredDataText::exception& error) {
        if (!std::strstr(error.what(), name))
            __builtin_trap();
        return false;
    }
}

// A missing text: "Key "..." is not found", after the file's name where the
// table knows it.
bool isKeyError(const std::runtime_error& error) { return std::strstr(error.what(), "Key \"") != nullptr; }

// Pages the save's diary from the latest entry to the first and one past.
void pageThrough(const CPilotInfo& pilot, const CLocaleStrings& missions)
{
    try {
        CDiaryPage page = pageDiary(&pilot, -1, 0, missions);
        for (int steps = 0; steps < 40 && !pilot.saves[0].missions.empty(); ++steps) {
            const CDiaryPage next = pageDiary(&pilot, page.index, -1, missions);
            if (!next.changed)
                break;
            if (next.index != page.index - 1)
                __builtin_trap();
            page = next;
        }
    } catch (const std::runtime_error& error) {
        if (!isKeyError(error))
            throw;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path folder = fuzzscratch::folder("menu_texts");
    static const bool mounted = Brak::mountResourceComponent(folder.c_str());
    (void)mounted;
    // A pilot needs the default save's name once.
    static const CPilotInfo blank = [] {
        const std::string text = "defaultCampaign \"Campaign\"";
        CStructuredDataText reader;
        reader.init(text.data(), text.size());
        getLocaleStrings().load(reader);
        return CPilotInfo(0, "fuzz", 1);
    }();

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzzscratch::writeFile(folder / "locale" / "Missions2.txt", text);
    fuzzscratch::writeFile(folder / "locale" / "strings.txt", text);
    Brak::clearOpenResourceFiles();

    CLocaleStrings missions;
    CLocaleStrings strings;
    const bool missionsRead = loadTable("locale/Missions2.txt", missions);
    const bool stringsRead = loadTable("locale/strings.txt", strings);

    if (missionsRead) {
        CPilotInfo pilot = blank;
        pageThrough(pilot, missions); // no mission flown: "mission0"
        std::size_t count = 0;
        for (const auto& [name, table] : missions.getChildren()) {
            if (++count > 32)
                break;
            pilot.saves[0].missions.push_back(name);
            try {
                (void)makeMissionTexts(missions, name);
            } catch (const std::runtime_error& error) {
                if (!isKeyError(error))
                    throw;
            }
        }
        pageThrough(pilot, missions);
    }
    if (stringsRead) {
        Scores::CResultsRecord record;
        record.reset(0.0f);
        record.scores = float(size);
        record.bonus = {3, 1, 4, 1, 5, 9};
        record.bulletsFired = float(size % 97) / 3.0f;
        record.bulletsHit = int(size % 13);
        record.total = {0, 5, 0, 2, 1, 0, 4};
        record.destroyed = {0, 5, 1, 2, 0, 0, 3};
        try {
            (void)makeDebriefTexts(record, [&](const std::string& key) -> const std::string& { return strings.get(key); });
        } catch (const std::runtime_error& error) {
            if (!isKeyError(error))
                throw;
        }
        // The bonuses line whenever the format is there, whatever else is.
        static const std::string none;
        const CDebriefTexts texts = makeDebriefTexts(record, [&](const std::string& key) -> const std::string& {
            const auto& all = strings.getStrings();
            const auto found = all.find(key);
            return found == all.end() ? none : found->second;
        });
        if (texts.bonuses.size() > 4096 + 64)
            __builtin_trap();
    }
    return 0;
}
