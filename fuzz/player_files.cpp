// The player files' readers over arbitrary text from memory: the pilot
// list, a statistics file and a pilot settings file. Each either reads or
// fails with the reader's error; a pilot list and a statistics file that
// read must write back text that reads to the same bytes again.
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/EngineSettings.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/PilotSettings.h"
#include "game/frontend/menu/PlayerFiles.h"

#include <cctype>
#include <cstdint>
#include <string>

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

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    CStructuredDataText reader;
    reader.initFromText("ranger \"Ranger\" defaultCampaign \"Campaign\"");
    getLocaleStrings().load(reader);
    resetMenuSoundHooks();
    getMenuSoundHooks().resetSoundDevice = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setUp();
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<CPilotInfo> list;
    int stored = 0;
    if (readText(text, [&](CStructuredDataText& r) { stored = readPilotList(r, list); })) {
        pilots = list;
        selectedPilot = stored;
        const std::string written = formatPilotList();
        std::vector<CPilotInfo> again;
        if (!readText(written, [&](CStructuredDataText& r) { selectedPilot = readPilotList(r, again); }))
            __builtin_trap();
        pilots = again;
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

    Brak::resetEngineSettings();
    readText(text, [&](CStructuredDataText& r) { readPilotSettings(r, pilot); });
    resetPilotRecords();
    return 0;
}
