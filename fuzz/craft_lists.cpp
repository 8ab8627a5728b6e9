// The start menu's aircraft lists over arbitrary text: the input is read as
// "scenario/campaign.txt" (for a few missions, with and without the
// mission's own list) and as "scenario/gallery_objs.txt", over a small
// aircraft table, through the virtual file system and with no device.
// Only the reader's errors may come out, each naming its file; what reads
// must be consistent: one characteristics record per offered aircraft, and
// every offered path an aircraft model path. Lists that pass the start's
// check for a tree of a few missions let each of them be picked.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/CraftLists.h"
#include "game/frontend/menu/MissionTree.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const kAircraft = R"(setScoreOType fighter
demo_fighter { enginePower 1100 practAltitude 9000 cruisVel 400 maxVel 560 mass 3100
  sightCnt 2 0x01 0x10 engSound "e.wav" armo 0.2 { rocketCnt 2 bombCnt 2 torpedoCnt 0 } shadowInd 2 }
demo_jet { enginePower 1800 practAltitude 11000 cruisVel 650 maxVel 870 mass 4000
  sightCnt 0 engSound "e.wav" armo 0.3 { rocketCnt 0 bombCnt 0 torpedoCnt 0 } flags { jet } }
)";

const std::filesystem::path& mounted()
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path& f = fuzzscratch::folder("craft_lists");
        fuzzscratch::writeFile(f / "scenario" / "aircrafts.txt", kAircraft);
        Brak::mountResourceComponent(f.string().c_str());
        return f;
    }();
    return folder;
}

void expectNamed(const CStructuredDataText::exception& e, const char* file)
{
    if (std::string(e.what()).find(file) == std::string::npos)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path& folder = mounted();
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzzscratch::writeFile(folder / "scenario" / "campaign.txt", text);
    fuzzscratch::writeFile(folder / "scenario" / "gallery_objs.txt", text);
    Brak::clearOpenResourceFiles();

    for (const char* mission : {"", "demo1", "DEMO2"}) {
        for (const bool applies : {true, false}) {
            try {
                std::vector<std::string> entries;
                loadAvailableCrafts(mission, applies, entries);
                const std::vector<CCraftCharacteristics> craft = loadCraftCharacteristics(entries);
                if (craft.size() != entries.size())
                    __builtin_trap();
                for (const std::string& entry : entries)
                    if (entry.rfind("models/aircrafts/", 0) != 0)
                        __builtin_trap();
                if (!entries.empty())
                    formatCraftCharacteristics(craft.front(), Scores::CWeaponLimits{-1, 1, -1, 0});
            } catch (const CStructuredDataText::exception& e) {
                expectNamed(e, "campaign.txt");
            }
        }
    }
    CMissionTree tree;
    tree.fileName = "missionTree.txt";
    tree.lines = {{"demo1", 1}, {"DEMO2", 2}};
    const CLocaleStrings texts; // none: only blocks written as the tree writes them pass
    bool checked = true;
    try {
        checkMissionCraftLists(tree, texts);
    } catch (const CStructuredDataText::exception& e) {
        expectNamed(e, "campaign.txt");
        checked = false;
    } catch (const std::runtime_error&) {
        checked = false;
    }
    if (checked)
        for (const auto& [mission, line] : tree.lines) {
            std::vector<std::string> entries;
            try {
                if (loadAvailableCrafts(mission, false, entries) != mission)
                    __builtin_trap();
            } catch (const CStructuredDataText::exception&) {
                __builtin_trap();
            }
        }
    try {
        std::vector<std::string> entries;
        loadAircraftModelPaths(entries);
        loadGalleryObjectPaths(entries);
        if (entries.size() < 2)
            __builtin_trap();
    } catch (const CStructuredDataText::exception& e) {
        expectNamed(e, "gallery_objs.txt");
    }
    return 0;
}
