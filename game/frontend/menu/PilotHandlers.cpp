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
    const CMissionTree& tree = getMissionTree();
    if (missions.empty())
        return tree.firstMissionGroup;
    // The total is rounded and a negative one counts as 0, so a save at -50 still reaches an entry
    // whose minScore is 0.
    const int score = std::max(0, Scores::roundToInt(total.scores));
    const auto group = tree.missionGroups.find(missions.back());
    if (group == tree.missionGroups.end())
        return {};
    std::string next;
    // The walk stops at the first entry out of reach, so the result depends on the entries
    // standing in rising minScore order. With limits 0, 500 and 1000 and a score of 700, it keeps
    // the second entry and breaks at the third.
    for (const CMissionTreeEntry& entry : group->second) {
        if (entry.minScore > score)
            break;
        next = entry.name;
    }
    return next;
}

void CPilotSave::addMissionResult(const Scores::CResultsRecord& record)
{
    // The mission must be named first: getNextMission reads both the last mission and the total,
    // and the lines below change the total. Pushing one mission with one record keeps the two
    // lists in step.
    missions.push_back(getNextMission());
    records.push_back(record);
    // The total is rebuilt from zero over the stored records, the new one included, so it depends
    // on nothing but that list.
    total.reset(0.0f);
    for (const Scores::CResultsRecord& each : records)
        total.accumulate(each);
}

namespace StartMenu {

namespace {

void setInputText(Brak::UI::JInputLine* line, const std::string& text)
{
    // A missing widget, or one without a text object, is skipped.
    if (line && line->getText())
        line->getText()->setValue(text);
}

} // namespace

// Credits a flight only in campaign mode, with a fulfilled result and a valid selected save;
// otherwise it returns false and changes nothing.
bool creditFlightResult(CPilotRoster& roster)
{
    const Scores::CMissionResults& results = Scores::getMissionResults();
    CPilotInfo* pilot = roster.currentPilot();
    if (roster.playMode != EPlayMode::campaign || results.getState() != Scores::ResultsState::Fulfilled || !pilot ||
        pilot->selectedSave < 0 || std::size_t(pilot->selectedSave) >= pilot->saves.size())
        return false;
    CPilotSave& save = pilot->saves[std::size_t(pilot->selectedSave)];
    save.addMissionResult(results.getRecord());
    // Asked again after the result is added, so the new total and the mission just flown decide
    // what comes next. The name can be empty when the score reaches no entry of the group.
    roster.selectedMission = save.getNextMission();
    return true;
}

void saveQuitFiles(const CPilotRoster& roster)
{
    if (const CPilotInfo* pilot = roster.currentPilot())
        pilot->saveStats();
    savePilotList();
}

void JStartMenu2::onQuitYes()
{
    // A debriefing still open is credited before the files are written, so quitting from it does
    // not lose the flight. onDebriefMenu clears the flag itself.
    if (debriefPending)
        onDebriefMenu();
    saveQuitFiles(roster);
    quitNow = true;
}

void JStartMenu2::onQuitNo()
{
    Brak::clearCloseRequest();
    quitPopupShown = false;
}

void JStartMenu2::onMainPageShow()
{
    // While the mode is none, creditFlightResult records nothing.
    roster.playMode = EPlayMode::none;
    loadPilotList();
    // The reloaded selection may name another pilot than the one shown
    // ("back" on the pilot page).
    showPilot();
    CPilotInfo* pilot = roster.currentPilot();
    // The refresh comes before the button test below, which reads openMissions.
    if (pilot)
        updateOpenMissions(*pilot);
    // The button is disabled only when restrictions are on and a pilot is selected who has no open
    // mission; without a pilot it stays enabled.
    if (mainMissions)
        mainMissions->setEnabled(
            !(pilot && pilot->openMissions.empty() && Brak::getProgramGlobals().missionRestrictions));
    initMenuSounds();
}

void JStartMenu2::onPilotPageShow()
{
    // Taken before the list is reloaded, since the reload may change the selection.
    // onPilotPageBack falls back on this index when the pilot's number is no longer listed.
    shownPilotIndex = roster.selectedPilot;
    loadPilotList();
    showPilot();
    fillPilotTable();
    fillHiscoreTable();
    const CPilotInfo* pilot = roster.currentPilot();
    shownPilotNumber = pilot ? pilot->number : -1;
}

void JStartMenu2::onPilotPageHide() { savePilotList(); }

void JStartMenu2::onPilotPageBack()
{
    // The pilot shown when the page opened, by number: deletions and new
    // pilots move the indexes.
    int index = -1;
    // With numbers 0, 1 and 2 and pilot 2 shown, deleting pilot 0 moves him from index 2 to index
    // 1, and the search by number still finds him.
    for (std::size_t i = 0; i < roster.pilots.size(); ++i)
        if (roster.pilots[i].number == shownPilotNumber)
            index = int(i);
    // The pilot shown at first is gone, so the old index is used, cut to the last entry. An empty
    // list gives -1, for which currentPilot returns null.
    if (index < 0) {
        index = shownPilotIndex;
        if (index >= int(roster.pilots.size()))
            index = int(roster.pilots.size()) - 1;
    }
    roster.selectedPilot = index;
    savePilotList();
}

void JStartMenu2::onPilotSelected()
{
    if (!pilotsTable || pilotsTable->selectedRow < 0)
        return;
    // Choosing the pilot already selected makes selectPilot return false, and nothing is read or
    // redrawn.
    if (selectPilot(pilotsTable->selectedRow))
        showPilot();
}

void JStartMenu2::fillPilotTable()
{
    pilotsTable->clear();
    // Rows follow the roster's order, so a row number is also a pilot index; onPilotSelected and
    // onPilotDeleteYes rely on this.
    if (roster.selectedPilot >= 0) {
        for (std::size_t i = 0; i < roster.pilots.size(); ++i)
            pilotsTable->setCellText(std::int32_t(i), 0, roster.pilots[i].name);
        pilotsTable->selectedRow = roster.selectedPilot;
        pilotsTable->scrollToSelected();
    }
    // Deleting needs at least two pilots, so that one is left to select afterwards.
    pilotDelete->setEnabled(roster.pilots.size() > 1);
    pilotPlay->setEnabled(!roster.pilots.empty());
}

void JStartMenu2::fillHiscoreTable()
{
    struct CEntry {
        int scores;
        int index;
    };
    std::vector<CEntry> entries;
    // Sorting breaks the match between row and roster index, so each entry carries its index to
    // find the name again.
    for (std::size_t i = 0; i < roster.pilots.size(); ++i)
        entries.push_back({computePilotStatistics(roster.pilots[i]).scores, int(i)});
    // Equal sums keep the list order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CEntry& a, const CEntry& b) { return a.scores > b.scores; });
    hiscoreTable->clear();
    for (std::size_t row = 0; row < entries.size(); ++row) {
        hiscoreTable->setCellText(std::int32_t(row), 0, roster.pilots[std::size_t(entries[row].index)].name);
        hiscoreTable->setCellText(std::int32_t(row), 1, formatString("%d\r\n", entries[row].scores));
    }
    hiscoreTable->layout();
}

void JStartMenu2::onPilotDeleteYes()
{
    const std::int32_t row = pilotsTable->selectedRow;
    if (row < 0 || std::size_t(row) >= roster.pilots.size())
        return;
    // Only the list in memory changes here. The pilot's own files are left in place, which is why
    // createPilot passes over numbers whose files exist.
    roster.pilots.erase(roster.pilots.begin() + row);
    std::int32_t selected = row;
    // Of three pilots, deleting row 2 selects row 1; deleting row 0 keeps 0, where the next pilot
    // now stands.
    if (selected >= std::int32_t(roster.pilots.size()))
        selected = std::int32_t(roster.pilots.size()) - 1;
    pilotsTable->selectedRow = selected;
    // Whichever pilot now stands at the selection is read and shown.
    roster.selectedPilot = selected;
    // Called directly because selectPilot would do nothing: the index is often the same as before
    // although another pilot now stands there.
    loadPilotSettings();
    showPilot();
    fillPilotTable();
    fillHiscoreTable();
}

void JStartMenu2::onPilotEditShow()
{
    // The proposal ends in the number of pilots, so with two listed it ends in 2. It may match an
    // existing name; pilots are told apart by number.
    setInputText(pilotEditName.get(),
                 formatString("%s%d", getLocalizedString("ranger").c_str(), int(roster.pilots.size())));
    for (int i = 0; i < 3; ++i)
        pilotEditLevel->setCellText(i, 0, roster.difficultyNames[std::size_t(i)]);
    // Rows are the difficulty values themselves, 0 to 2, and onCreatePilot reads the selected row
    // back as such; Normal is preselected.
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
    // createPilot has already moved the selection to the new pilot, so the table marks his row.
    fillPilotTable();
    showPilot();
    fillHiscoreTable();
}

void JStartMenu2::onCampaignEditShow()
{
    const CPilotInfo* pilot = roster.currentPilot();
    // A new pilot starts with one save, so his first proposal ends in 1.
    const int saves = pilot ? int(pilot->saves.size()) : 0;
    setInputText(campaignEditName.get(),
                 formatString("%s%d", getLocalizedString("defaultCampaign").c_str(), saves));
}

void JStartMenu2::saveSelectedPilotStats()
{
    if (const CPilotInfo* pilot = roster.currentPilot())
        pilot->saveStats();
}

void JStartMenu2::onDebriefMenu()
{
    // Once per debriefing: a quit afterwards must not record it again.
    debriefPending = false;
    if (creditFlightResult(roster))
        campaignLoaded = false;
    Brak::UI::goMenu(roster.playMode == EPlayMode::campaign ? "page_campaign" : "page_missions");
    // Written after the credit so that the file holds the new mission and record; it is also
    // written when nothing was credited.
    if (const CPilotInfo* pilot = roster.currentPilot())
        pilot->saveStats();
}

} // namespace StartMenu
