// The start menu's aircraft pages: the aircraft choice on "page_craft" with
// its viewer and characteristics, the briefing texts of the chosen mission,
// the flight start, and the gallery of every model.
#include "game/frontend/menu/StartMenu.h"

#include "engine/render/shell/GlobalSettings.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "engine/ui/widgets/TextScrollBox.h"
#include "game/frontend/menu/AircraftViewer.h"
#include "game/frontend/menu/CampaignPages.h"
#include "game/frontend/menu/CraftLists.h"
#include "game/frontend/menu/MenuLookups.h"
#include "game/frontend/menu/MenuSounds.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/PlayerFiles.h"
#include "game/mission/scores/WeaponLimits.h"
#include "game/mission/settings/GameSettings.h"
#include "platform/win32/System.h"

namespace StartMenu {

namespace {

// A viewer over a page's "viewport" button, naming its entries on the
// page's two name sheets, added after the button's image.
Brak::CRefPtr<J3DViewer> makeViewer(const Brak::UI::JUIObject& owner, Brak::UI::JButton& area,
                                    const CLocaleStrings* names)
{
    Brak::CRefPtr<J3DViewer> viewer(new J3DViewer());
    viewer->setNameSheets(lookUp<Brak::JTextSheet>(owner, "plane_name").get(),
        lookUp<Brak::JTextSheet>(owner, "plane_name_shadow").get(), names);
    viewer->setArea(&area);
    // A button without a parent leaves the viewer outside any group, held only by the reference
    // returned.
    if (Brak::JGroup* parent = area.getParent()) {
        parent->addChild(viewer.get());
        parent->attachChild(*viewer);
    }
    return viewer;
}

// "models/aircrafts/demo_fighter.scn" -> "demo_fighter".
std::string fileTitle(const std::string& path)
{
    // Cuts the folders first, so a dot in a folder's name cannot be taken for the extension's.
    // Only the last dot counts: "a.b.scn" gives "a.b".
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}


} // namespace

void JStartMenu2::bindCraftPage()
{
    const auto craft = page("page_craft");
    planeTable = lookUp<Brak::UI::JScrollTable>(*craft, "plane");
    planeValue = lookUp<Brak::JTextSheet>(*craft, "plane_value");
    craftViewport = lookUp<Brak::UI::JButton>(*craft, "viewport");
    const auto start = lookUp<Brak::UI::JButton>(*craft, "start");
    // Made before the handlers are subscribed, as all three of them use the viewer. They capture
    // this, so the menu must outlive any event these widgets raise.
    craftViewer = makeViewer(*craft, *craftViewport, &files.assetStrings);
    craft->OnShow.subscribe([this] { onCraftShow(); });
    start->OnClick.subscribe([this] { onCraftStart(); });
    planeTable->OnChangeSelected.subscribe([this] { onPlaneSelected(); });
}

void JStartMenu2::bindGalleryPage()
{
    const auto gallery = page("page_gallery");
    galleryDesc = lookUp<Brak::UI::JTextScrollBox>(*gallery, "gallery_desc");
    galleryTable = lookUp<Brak::UI::JScrollTable>(*gallery, "gallery");
    const auto viewport = lookUp<Brak::UI::JButton>(*gallery, "viewport");
    galleryViewer = makeViewer(*gallery, *viewport, &files.assetStrings);
    // The models and their names were read with the menu's files.
    std::vector<std::string>& entries = galleryViewer->getEntries();
    // The viewer gets its own copy of the list. Table row i is entry i from here on, and
    // onGallerySelected passes the row straight to the viewer, so neither may be sorted or
    // filtered alone.
    entries = files.galleryModels;
    galleryViewer->showEntry(0);
    for (std::size_t i = 0; i < entries.size(); ++i)
        galleryTable->setCellText(std::int32_t(i), 0, files.assetStrings.get(entries[i]));
    // Matches the entry shown above; it is set before the handler is subscribed, so
    // onGallerySelected does not run for it.
    galleryTable->selectedRow = 0;
    galleryTable->scrollToSelected();
    galleryTable->OnChangeSelected.subscribe([this] { onGallerySelected(); });
    gallery->OnShow.subscribe([this] { onGalleryShow(); });
}

void JStartMenu2::onCraftShow()
{
    craftViewer->setViewAngles(J3DViewer::startPitch, J3DViewer::startYaw, 0.0f);
    // Emptied first, since the list may be shorter than at the last visit and setCellText touches
    // only the rows it is given. The entries are those loadAvailableCrafts left in the viewer, so
    // it has to run before the page shows.
    planeTable->clear();
    const std::vector<std::string>& entries = craftViewer->getEntries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        planeTable->setCellText(std::int32_t(i), 0, files.assetStrings.get(entries[i]));
    planeTable->setSelected(0);
}

void JStartMenu2::onGalleryShow()
{
    galleryViewer->setViewAngles(J3DViewer::startPitch, J3DViewer::startYaw, 0.0f);
}

void JStartMenu2::loadAvailableCrafts()
{
    std::vector<std::string>& entries = craftViewer->getEntries();
    // The loaders append, so without this the previous mission's aircraft would stay in the list.
    entries.clear();
    // Empty when there is no pilot or no valid selected save, which in single missions counts as
    // no mission due.
    const auto nextMission = [this] {
        const CPilotInfo* pilot = roster.currentPilot();
        if (!pilot || pilot->selectedSave < 0 || std::size_t(pilot->selectedSave) >= pilot->saves.size())
            return std::string();
        return pilot->saves[std::size_t(pilot->selectedSave)].getNextMission();
    };
    const bool restrictions = Brak::getProgramGlobals().aircraftRestrictions;
    // Outside single missions the list applies at once. In them it takes both the restrictions and
    // a next mission; otherwise every aircraft is offered. This is the rule of
    // missionCraftListApplies, written out again.
    const bool applies = roster.playMode != EPlayMode::singleMissions || (restrictions && !nextMission().empty());
    // The leading :: is needed, as the plain name would find this method. The mission is replaced
    // by the name written in the table, or by the first block's if it was empty, and the lookups
    // below use that spelling.
    roster.selectedMission = ::loadAvailableCrafts(roster.selectedMission, applies, entries, &files.assetStrings);
    // Runs after the entries are complete: the result has one element per entry in the same order,
    // so a single index serves both.
    craftCharacteristics = loadCraftCharacteristics(entries);

    // Both texts are fetched before any sheet is set, so a missing one raises with the briefing's
    // old texts still in place.
    const std::string& briefing = missionText(files.missionStrings, roster.selectedMission, EMissionText::briefing);
    const std::string& title = missionText(files.missionStrings, roster.selectedMission, EMissionText::shortTitle);
    Brak::setSheetText(briefCampaignName.get(), true, getLocalizedString("Campaign"));
    Brak::setSheetText(briefMissionName.get(), true, title);
    if (briefText)
        briefText->setText(briefing);

    // Comes last because it needs the new entries, their characteristics and the final mission
    // name, by which the weapon limits are found.
    craftViewer->showEntry(0);
    showCraftCharacteristics(0);
}

void JStartMenu2::showCraftCharacteristics(int index)
{
    std::string text;
    // An index outside the list leaves the text empty, which clears the sheet. That is what
    // happens with index 0 when no aircraft is on offer.
    if (index >= 0 && std::size_t(index) < craftCharacteristics.size())
        text = formatCraftCharacteristics(craftCharacteristics[std::size_t(index)],
            Scores::findWeaponLimits(roster.selectedMission));
    Brak::setSheetText(planeValue.get(), true, text);
}

void JStartMenu2::onPlaneSelected()
{
    const std::int32_t row = planeTable->selectedRow;
    // No row selected: the viewer and the numbers keep the last aircraft.
    if (row < 0)
        return;
    craftViewer->showEntry(row);
    showCraftCharacteristics(row);
}

void JStartMenu2::onCraftStart()
{
    // No aircraft on offer: nothing to fly.
    const int entry = craftViewer->getCurrentEntry();
    // The entry is taken from the viewer and not from the table's row, so the aircraft flown is
    // the one on show.
    const std::vector<std::string>& entries = craftViewer->getEntries();
    if (entry < 0 || std::size_t(entry) >= entries.size())
        return;
    // The settings take the bare name, so fileTitle undoes aircraftModelPath:
    // "models/aircrafts/demo_fighter.scn" goes in as "demo_fighter". They are written before
    // flightRequested is set, so if the writing throws, no flight is requested.
    writeQuickFlightSettings(getGameSettings().Difficulty, roster.selectedMission,
                             fileTitle(entries[std::size_t(entry)]));
    flightRequested = true;
    playSwitchSound();
}

void JStartMenu2::onGallerySelected()
{
    const std::int32_t row = galleryTable->selectedRow;
    if (row < 0)
        return;
    galleryViewer->showEntry(row);
    const std::vector<std::string>& entries = galleryViewer->getEntries();
    std::string description;
    // The descriptions are keyed by model path. One that is missing is no error: the text stays
    // empty and setText below clears the previous model's description.
    if (std::size_t(row) < entries.size()) {
        const auto& texts = files.galleryStrings.getStrings();
        const auto found = texts.find(entries[std::size_t(row)]);
        if (found != texts.end())
            description = found->second;
    }
    galleryDesc->setText(description);
}

} // namespace StartMenu
