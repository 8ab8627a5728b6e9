// The start menu's campaign, single-mission and briefing pages, and the
// mission pictures they show.
#include "game/frontend/menu/MenuLookups.h"
#include "game/frontend/menu/CampaignPages.h"

#include "engine/core/scenefile/Scene.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/widgets/InputLine.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "engine/ui/widgets/TextScrollBox.h"
#include "game/frontend/menu/MissionFiles.h"
#include "game/frontend/menu/MissionTree.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/StartMenu.h"

#include <algorithm>
#include <cctype>

namespace StartMenu {

namespace {

// A null button is ignored, so callers may pass fields that have not been bound.
void enable(Brak::UI::JButton* button, bool enabled)
{
    if (button)
        button->setEnabled(enabled);
}

// Of pictures, one per group of the tree, shows the mission's alone.
void showOnly(const std::vector<Brak::CRefPtr<Brak::JNode>>& pictures, const CMissionTree& tree,
              const std::string& mission)
{
    // pictures[i] belongs to missionGroupNames[i], so both lists must keep the same order. Names
    // are compared exactly, and an empty mission hides all the pictures.
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (pictures[i])
            pictures[i]->setVisible(!mission.empty() && i < tree.missionGroupNames.size() &&
                                    tree.missionGroupNames[i] == mission);
}

std::string trimmedInput(Brak::UI::JInputLine* line)
{
    // A missing line or a line without text counts as empty input.
    std::string text = line && line->getText() ? line->getText()->getValue() : std::string();
    // Only the end is trimmed: " Ace \t" becomes " Ace".
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

bool sameNoCase(const std::string& a, const std::string& b)
{
    // The sizes are compared first, since std::equal would otherwise read past the end of a
    // shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// One picture per mission group (readMissionPictures), each hidden at the
// designed picture's place; the designed picture is then detached.
std::vector<Brak::CRefPtr<Brak::JNode>> placePictures(const std::vector<Brak::CRefPtr<Brak::JScene>>& scenes,
                                                      Brak::UI::JUIObject& object, const char* designedName)
{
    Brak::CRefPtr<Brak::JPictureSheet> designed;
    object.getPictureSheet(designedName, designed);
    Brak::JGroup* parent = designed->getParent();
    // The new pictures take the designed one's place among its siblings, which keeps their order.
    // With the designed picture at index 2 and three scenes, these go to 2, 3 and 4 and push it to
    // 5, from where it is removed at the end. Without a parent the scenes are returned but
    // attached nowhere.
    std::size_t at = 0;
    if (parent) {
        const auto& children = parent->getChildren();
        while (at < children.size() && children[at].get() != designed.get())
            ++at;
    }
    std::vector<Brak::CRefPtr<Brak::JNode>> pictures;
    for (const Brak::CRefPtr<Brak::JScene>& scene : scenes) {
        // Its page places it: the image's own pixel mapping would apply twice.
        scene->connectTransform(nullptr);
        scene->setVisible(false);
        if (parent)
            parent->insertChildAt(scene.get(), at++);
        // The page is valid already; the picture joins it ready to draw.
        scene->setInvalid(false);
        pictures.emplace_back(scene.get());
    }
    if (parent)
        parent->removeChild(designed.get());
    return pictures;
}

} // namespace

// The controls are fetched before the subscriptions that go through them. The handlers capture
// this, so the menu must outlive the events of its pages. The delete button is kept only to be
// enabled or disabled here; the deletion itself hangs on the "yes" of the query popup.
void JStartMenu2::bindCampaignPage()
{
    const auto campaign = page("page_campaign");
    campaign->getControl("campaign", campaignTable);
    campaign->getButton("next", campaignNext);
    campaign->getButton("delete", campaignDelete);
    campaign->getTextSheet("diary_0_0", campaignDiaryTitle);
    campaign->getControl("diarytext", campaignDiaryText);
    campaign->getButton("prev_pg", campaignPrevPage);
    campaign->getButton("next_pg", campaignNextPage);
    campaign->OnShow.subscribe([this] { onShowCampaigns(); });
    campaign->OnHide.subscribe([this] { saveSelectedPilotStats(); });
    campaignTable->OnChangeSelected.subscribe([this] { onCampaignSelected(); });
    campaignPrevPage->OnClick.subscribe([this] { showDiaryPage(-1); });
    campaignNextPage->OnClick.subscribe([this] { showDiaryPage(+1); });
}

void JStartMenu2::bindCampaignDeletePopup()
{
    Brak::CRefPtr<Brak::UI::JButton> yes;
    page("popup_campaign_del_query")->getButton("yes", yes);
    // The handler deletes whichever save is selected at the moment of the click; the popup passes
    // no row along.
    yes->OnClick.subscribe([this] { onDeleteCampaign(); });
}

void JStartMenu2::bindCampaignEditPopup()
{
    const auto edit = page("popup_campaign_edit");
    // Kept in a field, because onCreateCampaign reads the typed name from it when "ok" is clicked.
    edit->getControl("name", campaignEditName);
    edit->OnShow.subscribe([this] { onCampaignEditShow(); });
    Brak::CRefPtr<Brak::UI::JButton> ok;
    edit->getButton("ok", ok);
    ok->OnClick.subscribe([this] { onCreateCampaign(); });
}

void JStartMenu2::bindMissionsPage()
{
    const auto missions = page("page_missions");
    missions->getControl("missions", missionsTable);
    missions->getButton("next", missionsNext);
    missions->getTextSheet("diary_0_0", missionsDiaryTitle);
    missions->getControl("diarytext", missionsDiaryText);
    missions->OnShow.subscribe([this] { onShowMissions(); });
    // As on the campaign page, leaving saves the pilot's stats whichever button led away.
    missions->OnHide.subscribe([this] { saveSelectedPilotStats(); });
    missionsTable->OnChangeSelected.subscribe([this] { onMissionSelected(); });
}

void JStartMenu2::bindBriefPage()
{
    const auto brief = page("page_brief");
    brief->getControl("brieftext", briefText);
    brief->getTextSheet("campaign_name", briefCampaignName);
    brief->getTextSheet("mission_name", briefMissionName);
    brief->OnShow.subscribe([this] { onBriefShow(); });
    Brak::CRefPtr<Brak::UI::JButton> back;
    brief->getButton("back", back);
    back->OnClick.subscribe([this] { onBriefBack(); });
}

// Needs files.pictures and the mission tree filled beforehand, with the briefing maps in the order
// of missionGroupNames and no more of them than names. The campaign and missions pictures stay
// lists matched by index, while the maps are stored by group name for onBriefShow.
void JStartMenu2::loadMissionPictures()
{
    const auto& pictures = files.pictures;
    campaignPictures = placePictures(pictures[std::size_t(EMissionPicture::campaign)], *page("page_campaign"),
                                     "diary_0_1");
    missionsPictures = placePictures(pictures[std::size_t(EMissionPicture::missions)], *page("page_missions"),
                                     "diary_0_1");
    const auto maps = placePictures(pictures[std::size_t(EMissionPicture::briefing)], *page("page_brief"), "map");
    briefMaps.clear();
    for (std::size_t i = 0; i < maps.size(); ++i)
        briefMaps[tree.missionGroupNames[i]] = maps[i];
}

void JStartMenu2::onShowCampaigns()
{
    // Remembered so that onBriefBack can return to the page the player came from.
    roster.playMode = EPlayMode::campaign;
    CPilotInfo* pilot = roster.currentPilot();
    if (pilot && !pilot->saves.empty()) {
        const int save = pilot->selectedSave;
        // The stored selection may lie outside the list, for instance -1, and then gives no
        // mission. onCampaignSelected works the mission out again below from the table's row.
        roster.selectedMission = save >= 0 && std::size_t(save) < pilot->saves.size()
                                     ? pilot->saves[std::size_t(save)].getNextMission()
                                     : std::string();
    }
    // Filled first, because onCampaignSelected reads the selected row back from the table.
    fillCampaignTable();
    onCampaignSelected();
}

void JStartMenu2::fillCampaignTable()
{
    CPilotInfo* pilot = roster.currentPilot();
    if (campaignTable) {
        campaignTable->clear();
        if (pilot) {
            // Row i shows saves[i]; onCampaignSelected relies on this when it uses the row as an
            // index.
            for (std::size_t i = 0; i < pilot->saves.size(); ++i)
                campaignTable->setCellText(std::int32_t(i), 0, pilot->saves[i].name);
            if (!pilot->saves.empty()) {
                campaignTable->setSelected(pilot->selectedSave);
                campaignTable->scrollToSelected();
            }
        }
        campaignTable->layout();
    }
    // A pilot's last save can't be deleted from the page: the button needs at least two.
    enable(campaignDelete.get(), pilot && pilot->saves.size() > 1);
}

void JStartMenu2::onCampaignSelected()
{
    CPilotInfo* pilot = roster.currentPilot();
    if (pilot) {
        const int row = campaignTable ? campaignTable->selectedRow : -1;
        // No selected row falls back to the first save. When there are no saves at all, index 0
        // fails the range check below and the mission becomes empty.
        pilot->selectedSave = row < 0 ? 0 : row;
        const std::size_t save = std::size_t(pilot->selectedSave);
        roster.selectedMission = save < pilot->saves.size() ? pilot->saves[save].getNextMission() : std::string();
    } else {
        roster.selectedMission.clear();
    }
    // Forgets the page reached in the previous campaign; step 0 then asks pageDiary for a page
    // without moving back or forward.
    diaryIndex = -1;
    showDiaryPage(0);
    // A campaign with no next mission can't be continued.
    enable(campaignNext.get(), !roster.selectedMission.empty());
    campaignLoaded = false;
}

void JStartMenu2::showDiaryPage(int step)
{
    // pageDiary works out the new page from the current index and the step of -1, 0 or +1; when it
    // reports no change, the texts, buttons and picture stay as they are.
    const CDiaryPage diary = pageDiary(roster.currentPilot(), diaryIndex, step, files.missionStrings);
    if (!diary.changed)
        return;
    diaryIndex = diary.index;
    // The button states are optional: an empty one leaves its button as it was.
    if (diary.prevEnabled)
        enable(campaignPrevPage.get(), *diary.prevEnabled);
    if (diary.nextEnabled)
        enable(campaignNextPage.get(), *diary.nextEnabled);
    Brak::setSheetText(campaignDiaryTitle.get(), true, diary.weather);
    if (campaignDiaryText)
        campaignDiaryText->setText(diary.diary);
    showOnly(campaignPictures, tree, diary.pictureMission);
}

void JStartMenu2::onDeleteCampaign()
{
    CPilotInfo* pilot = roster.currentPilot();
    if (!pilot)
        return;
    const int save = pilot->selectedSave;
    if (save < 0 || std::size_t(save) >= pilot->saves.size())
        return;
    pilot->saves.erase(pilot->saves.begin() + save);
    // After the erase the same index means the following save. Only when the last one went does it
    // need to move: deleting index 2 of 3 leaves two saves and selects 1, while deleting index 0
    // keeps 0.
    if (std::size_t(pilot->selectedSave) >= pilot->saves.size())
        pilot->selectedSave = int(pilot->saves.size()) - 1;
    fillCampaignTable();
    onCampaignSelected();
}

void JStartMenu2::onCreateCampaign()
{
    CPilotInfo* pilot = roster.currentPilot();
    if (!pilot)
        return;
    pilot->saves.emplace_back(trimmedInput(campaignEditName.get()));
    // The new save went to the end, so the last index selects it; the table is then rebuilt and
    // takes its selection from here.
    pilot->selectedSave = int(pilot->saves.size()) - 1;
    fillCampaignTable();
    onCampaignSelected();
}

void JStartMenu2::onShowMissions()
{
    roster.playMode = EPlayMode::singleMissions;
    CPilotInfo* pilot = roster.currentPilot();
    // Done before the list is built and before onMissionSelected looks a row up in openMissions.
    if (pilot)
        updateOpenMissions(*pilot);
    const bool restricted = Brak::getProgramGlobals().missionRestrictions;
    const std::vector<std::string> listed = listedMissions(pilot, restricted);
    if (missionsTable) {
        missionsTable->clear();
        for (std::size_t i = 0; i < listed.size(); ++i)
            missionsTable->setCellText(std::int32_t(i), 0,
                                       missionText(files.missionStrings, listed[i], EMissionText::shortTitle));
        if (!listed.empty()) {
            // With restrictions the pilot's remembered row is selected again; without them the
            // list starts at its first row.
            missionsTable->setSelected(restricted ? pilot->selectedOpenMission : 0);
            missionsTable->scrollToSelected();
        }
        missionsTable->layout();
    }
    onMissionSelected();
    // Comes after onMissionSelected, which may just have written selectedOpenMission from the
    // table. Without restrictions the button is always enabled; with them it takes a pilot and a
    // selected row.
    enable(missionsNext.get(), !restricted || (pilot && pilot->selectedOpenMission >= 0));
}

void JStartMenu2::onMissionSelected()
{
    const int row = missionsTable ? missionsTable->selectedRow : -1;
    CPilotInfo* pilot = roster.currentPilot();
    // The row is an index into a different list in each mode: the pilot's open missions or all the
    // groups of the tree. The choice has to agree with what onShowMissions listed, or a row would
    // start another mission than it names.
    if (Brak::getProgramGlobals().missionRestrictions) {
        if (pilot) {
            pilot->selectedOpenMission = row;
            roster.selectedMission = missionOfRow(pilot->openMissions, row);
        } else {
            roster.selectedMission.clear();
        }
    } else {
        roster.selectedMission = missionOfRow(tree.missionGroupNames, row);
    }
    showMissionText();
    campaignLoaded = false;
}

void JStartMenu2::showMissionText()
{
    const CMissionTexts texts = makeMissionTexts(files.missionStrings, roster.selectedMission);
    Brak::setSheetText(missionsDiaryTitle.get(), true, texts.title);
    if (missionsDiaryText)
        missionsDiaryText->setText(texts.objective);
    // Title, objective and picture all come from the same selected mission, so they can't
    // disagree.
    showOnly(missionsPictures, tree, roster.selectedMission);
}

void JStartMenu2::onBriefShow()
{
    // Every map is set at each showing, which also hides the one from the previous briefing. Case
    // is ignored here, unlike in showOnly.
    for (const auto& [name, map] : briefMaps)
        if (map)
            map->setVisible(sameNoCase(name, roster.selectedMission));
}

void JStartMenu2::onBriefBack()
{
    Brak::UI::goMenu(roster.playMode == EPlayMode::campaign ? "page_campaign" : "page_missions");
}

} // namespace StartMenu
