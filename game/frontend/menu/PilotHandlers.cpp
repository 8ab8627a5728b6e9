// The start menu's pilot and save handlers: the pilot page and its tables,
// creating and deleting pilots, the naming proposals, the return from the
// debriefing (which moves a campaign on) and the quit confirmation; and the
// points at which the player files are written.
#include "game/frontend/menu/StartMenu.h"

#include "engine/core/text/FormatString.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIState.h"
#include "engine/ui/widgets/InputLine.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "game/frontend/menu/MenuSounds.h"
#include "game/frontend/menu/MissionTree.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/PilotSettings.h"
#include "game/frontend/menu/PlayerFiles.h"
#include "game/mission/scores/MissionResults.h"

#include <algorithm>
#include <array>
#include <cmath>

std::string CPilotSave::getNextMission() const
{
    if (missions.empty())
        return firstMissionGroup;
    const int score = std::max(0, Scores::roundToInt(total.scores));
    const auto group = missionGroups.find(missions.back());
    if (group == missionGroups.end())
        return {};
    std::string next;
    for (const CMissionTreeEntry& entry : group->second) {
        if (entry.minScore > score)
            break;
        next = entry.name;
    }
    return next;
}

void CPilotSave::addMissionResult(const Scores::CResultsRecord& record)
{
    missions.push_back(getNextMission());
    records.push_back(record);
    total.reset(0.0f);
    for (const Scores::CResultsRecord& each : records)
        total.accumulate(each);
}

namespace StartMenu {

namespace {

void setInputText(Brak::UI::JInputLine* line, const std::string& text)
{
    if (line && line->getText())
        line->getText()->setValue(text);
}

} // namespace

void JStartMenu2::onQuitYes()
{
    if (debriefPending)
        onDebriefMenu();
    if (const CPilotInfo* pilot = currentPilot())
        pilot->saveStats();
    savePilotList();
    quitNow = true;
}

void JStartMenu2::onQuitNo()
{
    Brak::clearCloseRequest();
    quitPopupShown = false;
}

void JStartMenu2::onMainPageShow()
{
    playMode = EPlayMode::none;
    loadPilotList();
    // The reloaded selection may name another pilot than the one shown
    // ("back" on the pilot page).
    showPilot();
    CPilotInfo* pilot = currentPilot();
    if (pilot)
        updateOpenMissions(*pilot);
    if (mainMissions)
        mainMissions->setEnabled(
            !(pilot && pilot->openMissions.empty() && Brak::getProgramGlobals().missionRestrictions));
    initMenuSounds();
}

void JStartMenu2::onPilotPageShow()
{
    shownPilotIndex = selectedPilot;
    loadPilotList();
    showPilot();
    fillPilotTable();
    fillHiscoreTable();
    const CPilotInfo* pilot = currentPilot();
    shownPilotNumber = pilot ? pilot->number : -1;
}

void JStartMenu2::onPilotPageHide() { savePilotList(); }

void JStartMenu2::onPilotPageBack()
{
    // The pilot shown when the page opened, by number: deletions and new
    // pilots move the indexes.
    int index = -1;
    for (std::size_t i = 0; i < pilots.size(); ++i)
        if (pilots[i].number == shownPilotNumber)
            index = int(i);
    if (index < 0) {
        index = shownPilotIndex;
        if (index >= int(pilots.size()))
            index = int(pilots.size()) - 1;
    }
    selectedPilot = index;
    savePilotList();
}

void JStartMenu2::onPilotSelected()
{
    if (!pilotsTable || pilotsTable->selectedRow < 0)
        return;
    if (selectPilot(pilotsTable->selectedRow))
        showPilot();
}

void JStartMenu2::fillPilotTable()
{
    pilotsTable->clear();
    if (selectedPilot >= 0) {
        for (std::size_t i = 0; i < pilots.size(); ++i)
            pilotsTable->setCellText(std::int32_t(i), 0, pilots[i].name);
        pilotsTable->selectedRow = selectedPilot;
        pilotsTable->scrollToSelected();
    }
    pilotDelete->setEnabled(pilots.size() > 1);
    pilotPlay->setEnabled(!pilots.empty());
}

void JStartMenu2::fillHiscoreTable()
{
    struct CEntry {
        int scores;
        int index;
    };
    std::vector<CEntry> entries;
    for (std::size_t i = 0; i < pilots.size(); ++i)
        entries.push_back({computePilotStatistics(pilots[i]).scores, int(i)});
    // Equal sums keep the list order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CEntry& a, const CEntry& b) { return a.scores > b.scores; });
    hiscoreTable->clear();
    for (std::size_t row = 0; row < entries.size(); ++row) {
        hiscoreTable->setCellText(std::int32_t(row), 0, pilots[std::size_t(entries[row].index)].name);
        hiscoreTable->setCellText(std::int32_t(row), 1, formatString("%d\r\n", entries[row].scores));
    }
    hiscoreTable->layout();
}

void JStartMenu2::onPilotDeleteYes()
{
    const std::int32_t row = pilotsTable->selectedRow;
    if (row < 0 || std::size_t(row) >= pilots.size())
        return;
    pilots.erase(pilots.begin() + row);
    std::int32_t selected = row;
    if (selected >= std::int32_t(pilots.size()))
        selected = std::int32_t(pilots.size()) - 1;
    pilotsTable->selectedRow = selected;
    // Whichever pilot now stands at the selection is read and shown.
    selectedPilot = selected;
    loadPilotSettings();
    showPilot();
    fillPilotTable();
    fillHiscoreTable();
}

void JStartMenu2::onPilotEditShow()
{
    setInputText(pilotEditName.get(), formatString("%s%d", getLocalizedString("ranger").c_str(), int(pilots.size())));
    for (int i = 0; i < 3; ++i)
        pilotEditLevel->setCellText(i, 0, difficultyNames[std::size_t(i)]);
    pilotEditLevel->selectedRow = 1;
    pilotEditLevel->scrollToSelected();
}

void JStartMenu2::onCreatePilot()
{
    const std::string name = pilotEditName && pilotEditName->getText() ? pilotEditName->getText()->getValue() : "";
    int difficulty = pilotEditLevel ? pilotEditLevel->selectedRow : -1;
    if (difficulty < 0 || difficulty > 2)
        difficulty = 1;
    createPilot(name, difficulty);
    fillPilotTable();
    showPilot();
    fillHiscoreTable();
}

void JStartMenu2::onCampaignEditShow()
{
    const CPilotInfo* pilot = currentPilot();
    const int saves = pilot ? int(pilot->saves.size()) : 0;
    setInputText(campaignEditName.get(),
                 formatString("%s%d", getLocalizedString("defaultCampaign").c_str(), saves));
}

void JStartMenu2::saveSelectedPilotStats()
{
    if (const CPilotInfo* pilot = currentPilot())
        pilot->saveStats();
}

void JStartMenu2::onDebriefMenu()
{
    // Once per debriefing: a quit afterwards must not record it again.
    debriefPending = false;
    CPilotInfo* pilot = currentPilot();
    if (playMode == EPlayMode::campaign) {
        const Scores::CMissionResults& results = Scores::getMissionResults();
        if (results.getState() == Scores::ResultsState::Fulfilled && pilot && pilot->selectedSave >= 0 &&
            std::size_t(pilot->selectedSave) < pilot->saves.size()) {
            CPilotSave& save = pilot->saves[std::size_t(pilot->selectedSave)];
            save.addMissionResult(results.getRecord());
            selectedMission = save.getNextMission();
            campaignLoaded = false;
        }
        Brak::UI::goMenu("page_campaign");
    } else {
        Brak::UI::goMenu("page_missions");
    }
    if (pilot)
        pilot->saveStats();
}

} // namespace StartMenu
