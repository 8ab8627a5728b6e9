// The campaign pages' files over arbitrary text: the input up to its first
// line "==" is the mission tree, the rest the missions' text table. With no
// device, the pages' lists and texts are made from them for a pilot whose
// saves have flown the tree's missions and names it lacks: the open
// missions, both mission lists, every row's texts, the diary paged both
// ways, and each save's next mission. Only the reader's errors and a
// missing text may come out, and what reads must hold together: every
// listed mission is a group of the tree, a diary index lies in its save,
// and texts that pass the start's check leave no page a text to miss.
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/CampaignPages.h"
#include "game/frontend/menu/MissionTree.h"
#include "game/frontend/menu/PilotRecords.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

// Reads text with the reader's errors; false when it did not read whole.
template <class Read>
bool readText(std::string_view text, Read read)
{
    CStructuredDataText reader;
    try {
        reader.init(text.data(), text.size());
        read(reader);
        return true;
    } catch (const CStructuredDataText::exception&) {
        return false;
    }
}

template <class Call>
void allowMissingText(Call call)
{
    try {
        call();
    } catch (const std::runtime_error&) {
    }
}

void walkPages(const CMissionTree& tree, const CLocaleStrings& missions)
{
    // A new pilot's first save takes this name.
    getLocaleStrings().set("defaultCampaign", "Campaign");
    CPilotInfo pilot(0, "fuzz", 1);
    pilot.saves.clear();
    CPilotSave& flown = pilot.saves.emplace_back("flown");
    for (std::size_t i = 0; i < tree.missionGroupNames.size() && i < 8; ++i)
        flown.missions.push_back(tree.missionGroupNames[i]);
    flown.missions.push_back("notInTheTree");
    pilot.saves.emplace_back("fresh");

    updateOpenMissions(pilot);
    for (const std::string& open : pilot.openMissions)
        check(tree.missionGroupIndex.count(open) == 1);
    check(pilot.openMissions.empty() || (pilot.selectedOpenMission >= 0 &&
                                         std::size_t(pilot.selectedOpenMission) < pilot.openMissions.size()));

    for (bool restricted : {false, true}) {
        const std::vector<std::string> listed = listedMissions(&pilot, restricted);
        for (int row = -1; row <= int(listed.size()) && row < 10; ++row) {
            const std::string mission = missionOfRow(listed, row);
            check(mission.empty() || tree.missionGroupIndex.count(mission) == 1);
            allowMissingText([&] { makeMissionTexts(missions, mission); });
            allowMissingText([&] { missionText(missions, mission, EMissionText::shortTitle); });
        }
    }

    for (int save = 0; save < int(pilot.saves.size()); ++save) {
        pilot.selectedSave = save;
        const std::size_t count = pilot.saves[std::size_t(save)].missions.size();
        int index = -1;
        for (int step : {0, -1, -1, +1, +1, +1}) {
            allowMissingText([&] {
                const CDiaryPage page = pageDiary(&pilot, index, step, missions);
                if (page.changed && count > 0)
                    check(page.index >= 0 && std::size_t(page.index) < count);
                index = page.index;
            });
        }
        allowMissingText([&] { pilot.saves[std::size_t(save)].getNextMission(); });
    }
}

// Over a tree and texts that pass the start's check, every page reads the
// texts of each mission of the tree, and the diary of no mission flown,
// without a miss: an exception here ends the run.
void readEveryPage(const CMissionTree& tree, const CLocaleStrings& missions)
{
    CPilotInfo pilot(0, "fuzz", 1);
    pageDiary(&pilot, -1, 0, missions);
    for (const auto& [name, line] : tree.lines) {
        pilot.saves[0].missions = {name};
        pageDiary(&pilot, -1, 0, missions);
        makeMissionTexts(missions, name);
        missionText(missions, name, EMissionText::shortTitle);
        missionText(missions, name, EMissionText::briefing);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find("\n==\n");
    const std::string_view treeText = input.substr(0, split);
    const std::string_view table = split == std::string_view::npos ? std::string_view() : input.substr(split + 4);

    // The pages read the program's tree.
    CMissionTree& tree = getMissionTree();
    tree = {};
    CLocaleStrings missions;
    const bool treeRead = readText(treeText, [&](CStructuredDataText& reader) { readMissionTree(tree, reader); });
    const bool textsRead = readText(table, [&](CStructuredDataText& reader) { missions.load(reader); });
    if (treeRead) {
        check(tree.missionGroupNames.size() == tree.missionGroupIndex.size());
        check(tree.missionGroupNames.size() == tree.missionGroups.size());
    }
    walkPages(tree, missions);
    if (treeRead && textsRead) {
        bool complete = true;
        try {
            checkMissionTexts(tree, missions);
        } catch (const std::runtime_error&) {
            complete = false;
        }
        if (complete)
            readEveryPage(tree, missions);
    }
    tree = {};
    return 0;
}
