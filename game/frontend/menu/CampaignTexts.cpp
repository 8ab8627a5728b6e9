// The campaign and missions pages' texts and lists, free of widgets.
#include "game/frontend/menu/CampaignPages.h"

#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/menu/MissionTree.h"
#include "game/frontend/menu/PilotRecords.h"

#include <stdexcept>

const char* missionTextKey(EMissionText text)
{
    switch (text) {
    case EMissionText::shortTitle: return "ShortTitle";
    case EMissionText::title: return "Title";
    case EMissionText::weather: return "Weather";
    case EMissionText::objective: return "Objective";
    case EMissionText::briefing: return "Briefing";
    case EMissionText::diary: return "Diary";
    }
    // The switch names every enumerator, so only a value cast in from outside the enum gets here;
    // it gives an empty key.
    return "";
}

const std::string& missionText(const CLocaleStrings& missions, const std::string& mission, EMissionText text)
{
    const char* key = missionTextKey(text);
    const auto& children = missions.getChildren();
    const auto found = children.find(mission);
    // failMissingChild has to throw: if it came back, the return below would dereference end().
    if (found == children.end())
        missions.failMissingChild(mission, key);
    return found->second.get(key);
}

namespace {

// Null covers no pilot, a negative index and one past the saves. The pointer goes into
// pilot->saves, so it holds only until that vector changes.
const CPilotSave* selectedSave(const CPilotInfo* pilot)
{
    if (!pilot || pilot->selectedSave < 0 || std::size_t(pilot->selectedSave) >= pilot->saves.size())
        return nullptr;
    return &pilot->saves[std::size_t(pilot->selectedSave)];
}

} // namespace

CDiaryPage pageDiary(const CPilotInfo* pilot, int index, int step, const CLocaleStrings& missions)
{
    CDiaryPage page;
    page.index = index;
    const CPilotSave* save = selectedSave(pilot);
    // The texts and the picture stay empty while changed stays true, so this counts as a new,
    // blank page.
    if (!save) {
        page.prevEnabled = false;
        page.nextEnabled = false;
        return page;
    }
    const std::vector<std::string>& flown = save->missions;
    if (flown.empty()) {
        page.weather = missionText(missions, noMissionFlownSection, EMissionText::weather);
        page.diary = missionText(missions, noMissionFlownSection, EMissionText::diary);
        page.prevEnabled = false;
        page.nextEnabled = false;
        return page;
    }
    const int last = int(flown.size()) - 1;
    // The sum is taken in long long so that an index near INT_MAX cannot overflow. With three
    // missions flown (last = 2), index -1 and step 0 give 2, index -1 and step -1 give 1, and
    // index 2 with step +1 gives 3, which is cut back to 2 and counts as unchanged.
    long long next = (index < 0 ? last : index) + (long long)step;
    next = next < 0 ? 0 : next > last ? last : next;
    // Step 0 from a valid index ends here too, with nothing filled in. A negative index never
    // does, since next is at least 0, so passing one is how to get the texts again.
    if (next == index) {
        page.changed = false;
        return page;
    }
    page.index = int(next);
    page.prevEnabled = page.index > 0;
    page.nextEnabled = page.index < last;
    const std::string& mission = flown[std::size_t(page.index)];
    page.weather = missionText(missions, mission, EMissionText::weather);
    page.diary = missionText(missions, mission, EMissionText::diary);
    page.pictureMission = mission;
    return page;
}

void updateOpenMissions(CPilotInfo& pilot)
{
    const CMissionTree& tree = getMissionTree();
    // One flag per group gives both the tree's order and single entries: with groups a, b, c,
    // saves that flew c, a, c mark the first and third, and the list becomes a, c.
    std::vector<bool> marks(tree.missionGroupNames.size(), false);
    for (const CPilotSave& save : pilot.saves)
        for (const std::string& name : save.missions) {
            const auto found = tree.missionGroupIndex.find(name);
            const int index = found == tree.missionGroupIndex.end() ? 0 : found->second;
            // Also covers a tree with no groups, where the fallback index 0 has no flag to set.
            if (index >= 0 && std::size_t(index) < marks.size())
                marks[std::size_t(index)] = true;
        }
    pilot.openMissions.clear();
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (marks[i])
            pilot.openMissions.push_back(tree.missionGroupNames[i]);
    if (!pilot.openMissions.empty() &&
        (pilot.selectedOpenMission < 0 || std::size_t(pilot.selectedOpenMission) >= pilot.openMissions.size()))
        pilot.selectedOpenMission = 0;
}

std::vector<std::string> listedMissions(const CPilotInfo* pilot, bool restricted)
{
    if (!restricted)
        return getMissionTree().missionGroupNames;
    if (!pilot || pilot->selectedOpenMission < 0)
        return {};
    return pilot->openMissions;
}

std::string missionOfRow(const std::vector<std::string>& listed, int row)
{
    return row >= 0 && std::size_t(row) < listed.size() ? listed[std::size_t(row)] : std::string();
}

CMissionTexts makeMissionTexts(const CLocaleStrings& missions, const std::string& mission)
{
    // missionOfRow gives an empty name for no selection; it must stop here, as missionText would
    // look it up as a section and raise.
    if (mission.empty())
        return {};
    const std::string& title = missionText(missions, mission, EMissionText::title);
    const std::string& weather = missionText(missions, mission, EMissionText::weather);
    const std::string& objective = missionText(missions, mission, EMissionText::objective);
    return {title + "\r\n\r\n" + weather, objective};
}
