// The start menu's binding: each page and pop-up of "startmenu.ui" looked
// up by name, the controls the menu updates later kept, and the handlers
// hooked. A hook goes to the head of its event, so a handler bound here runs
// before the description's own action on the same button.
#include "game/frontend/menu/MenuLookups.h"
#include "game/frontend/menu/StartMenu.h"

#include "engine/core/math/BoundingBox.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/render/shell/VersionText.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/widgets/InputLine.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "game/frontend/widgets/MovingText.h"

namespace StartMenu {

// Lookups that fail throw straight through here, so one missing page or control stops the binding
// and leaves the pages after it unbound. The pictures are loaded once every page has been bound.
void JStartMenu2::bindControls()
{
    bindQuitPopup();
    bindOptions();
    bindOptionsGamePage();
    bindOptionsVideoPage();
    bindOptionsAudioPage();
    bindOptionsControlsPage();
    bindMainPage();
    bindPilotPage();
    bindPilotDeletePopup();
    bindPilotEditPopup();
    bindCampaignPage();
    bindCampaignDeletePopup();
    bindCampaignEditPopup();
    bindMissionsPage();
    bindBriefPage();
    bindCraftPage();
    bindDebriefPage();
    bindGalleryPage();
    bindCredits();
    loadMissionPictures();
}

// The buttons are needed only for hooking, so no member keeps them.
void JStartMenu2::bindQuitPopup()
{
    const auto popup = page("popup_quit");
    lookUp<Brak::UI::JButton>(*popup, "yes")->OnClick.subscribe([this] { onQuitYes(); });
    lookUp<Brak::UI::JButton>(*popup, "no")->OnClick.subscribe([this] { onQuitNo(); });
}

void JStartMenu2::bindMainPage()
{
    const auto main = page("page_main");
    mainPilotName = lookUp<Brak::JTextSheet>(*main, "pilot_name");
    mainPilotNameShadow = lookUp<Brak::JTextSheet>(*main, "pilot_name_shadow");
    mainMissions = lookUp<Brak::UI::JButton>(*main, "missions");
    // The version is written once, at binding, unlike the texts that handlers renew when a page is
    // shown.
    Brak::setSheetText(lookUp<Brak::JTextSheet>(*main, "version").get(), false, Brak::getVersionText());
    main->OnShow.subscribe([this] { onMainPageShow(); });
}

// Every control is looked up before the first handler is hooked, so a missing one throws while the
// page's events are still untouched. The table's own event also needs pilotsTable to be set
// already.
void JStartMenu2::bindPilotPage()
{
    const auto pilot = page("page_pilot");
    pilotName = lookUp<Brak::JTextSheet>(*pilot, "pilot_name");
    pilotNameShadow = lookUp<Brak::JTextSheet>(*pilot, "pilot_name_shadow");
    statVals = lookUp<Brak::JTextSheet>(*pilot, "stat_vals");
    pilotsTable = lookUp<Brak::UI::JScrollTable>(*pilot, "pilots");
    hiscoreTable = lookUp<Brak::UI::JScrollTable>(*pilot, "hiscore");
    pilotDelete = lookUp<Brak::UI::JButton>(*pilot, "delete");
    pilotPlay = lookUp<Brak::UI::JButton>(*pilot, "play");
    const auto back = lookUp<Brak::UI::JButton>(*pilot, "back");
    pilot->OnShow.subscribe([this] { onPilotPageShow(); });
    pilot->OnHide.subscribe([this] { onPilotPageHide(); });
    back->OnClick.subscribe([this] { onPilotPageBack(); });
    pilotsTable->OnChangeSelected.subscribe([this] { onPilotSelected(); });
}

// Only "yes" gets a handler here; whatever else the pop-up offers is left to its description.
void JStartMenu2::bindPilotDeletePopup()
{
    const auto popup = page("popup_pilot_del_query");
    lookUp<Brak::UI::JButton>(*popup, "yes")->OnClick.subscribe([this] { onPilotDeleteYes(); });
}

// The name line and the level table are kept as members because onCreatePilot runs later, on a
// click of "ok", when this function's locals are gone. OnShow is hooked as well, so the pop-up can
// be prepared at each opening.
void JStartMenu2::bindPilotEditPopup()
{
    const auto popup = page("popup_pilot_edit");
    pilotEditName = lookUp<Brak::UI::JInputLine>(*popup, "name");
    pilotEditLevel = lookUp<Brak::UI::JScrollTable>(*popup, "level");
    const auto ok = lookUp<Brak::UI::JButton>(*popup, "ok");
    popup->OnShow.subscribe([this] { onPilotEditShow(); });
    ok->OnClick.subscribe([this] { onCreatePilot(); });
}

// Credits scroll inside the "viewport" node, so its height and the scene that holds it must be
// known before the moving text can be built. The OnShow handler is hooked last, after everything
// that can throw.
void JStartMenu2::bindCredits()
{
    const auto credits = page("credits");
    Brak::setSheetText(lookUp<Brak::JTextSheet>(*credits, "version").get(), false, Brak::getVersionText());
    const auto viewport = lookUp<Brak::JNode>(*credits, "viewport");
    Brak::JScene* scene = nullptr;
    // Climbs from the viewport through its parents to the nearest scene; reaching the root without
    // one ends the loop with scene still null.
    for (Brak::JNode* node = viewport.get(); node && !scene; node = node->getParent())
        scene = dynamic_cast<Brak::JScene*>(node);
    if (!scene)
        throw Brak::UI::JUIObject::exception("Control \"viewport\" is not in a layered image", credits.get());
    // An empty box counts as height 0 instead of subtracting bounds that mean nothing. The cast
    // drops the fraction: y from 10 to 250.7 gives 240.
    Brak::CBoundingBox<float> box;
    viewport->getBoundingBox(box);
    const int height = box.isEmpty() ? 0 : int(box.max.y - box.min.y);
    try {
        // The text is built on the scene found above, from its layer "text1", with the viewport's
        // height as the visible span.
        creditsText = new JMovingText(*scene, "text1", height, 40);
    } catch (const Brak::JScene::exception& e) {
        // A layer the picture lacks: named with the page and its pictures.
        throw Brak::UI::JUIObject::exception(e.what(), credits.get());
    }
    credits->OnShow.subscribe([this] { onCreditsShow(); });
}

// The page is reused, so each showing puts the text back to its start instead of going on from
// where it was when last left.
void JStartMenu2::onCreditsShow()
{
    if (creditsText)
        creditsText->reset();
}

} // namespace StartMenu
