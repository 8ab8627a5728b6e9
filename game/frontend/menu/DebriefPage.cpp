// The start menu's debriefing page.
#include "game/frontend/menu/DebriefPage.h"
#include "game/frontend/menu/MenuLookups.h"

#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/widgets/ScrollTable.h"
#include "game/frontend/menu/PilotRecords.h"
#include "game/frontend/menu/StartMenu.h"
#include "game/mission/scores/MissionResults.h"

// The strings are all made before any widget is touched, so the record and the string table are
// read in one place. The sheets come first and the table last, because a null table ends the work
// early while the score and bonuses are still shown.
void fillDebriefStatistics(Brak::JTextSheet* score, Brak::JTextSheet* bonuses, Brak::UI::JScrollTable* table,
                           const Scores::CResultsRecord& record)
{
    const CDebriefTexts texts = makeDebriefTexts(record, &getLocalizedString);
    Brak::setSheetText(score, true, texts.score);
    Brak::setSheetText(bonuses, true, texts.bonuses);
    if (!table)
        return;
    // Row and cell numbers go to the table just as makeDebriefTexts laid them out, 4 rows of 21
    // cells. Empty cells are written as well, which clears the numbers left from the mission shown
    // before.
    for (std::size_t row = 0; row < texts.rows.size(); ++row)
        for (std::size_t cell = 0; cell < texts.rows[row].size(); ++cell)
            table->setCellText(std::int32_t(row), std::int32_t(cell), texts.rows[row][cell]);
    // Selection comes before scrolling, since the scroll goes to whichever row is selected at that
    // moment.
    table->setSelected(0);
    table->scrollToSelected();
}

namespace StartMenu {

namespace {

// The text sheet of a layer: the layer itself or its first text child.
Brak::JTextSheet* textOf(Brak::JNode* layer)
{
    // A null layer fails both casts and comes out as null, so callers can pass on a layer that may
    // be missing.
    if (auto* sheet = dynamic_cast<Brak::JTextSheet*>(layer))
        return sheet;
    // The search goes one level deep: a text sheet inside a nested group is not found.
    if (auto* group = dynamic_cast<Brak::JGroup*>(layer))
        for (const auto& child : group->getChildren())
            if (auto* sheet = dynamic_cast<Brak::JTextSheet*>(child.get()))
                return sheet;
    return nullptr;
}

} // namespace

void JStartMenu2::bindDebriefPage()
{
    // The page pointer is local; what the page's later updates need is kept in members. The
    // handlers hold a bare this, so the menu object must outlive the events they are hooked to.
    const auto debrief = page("page_debrief");
    debrief->getTextSheet("debrief_name", debriefName);
    debrief->getTextSheet("debrief_name_shadow", debriefNameShadow);
    debrief->getTextSheet("score_0_1", debriefScore);
    debrief->getTextSheet("bonuses_0_1", debriefBonuses);
    debrief->getPictureSheet("completed", debriefCompleted);
    debrief->getPictureSheet("failed", debriefFailed);
    debrief->getControl("scores", debriefScores);
    debrief->OnShow.subscribe([this] { onShowDebriefing(); });
    // Left by any way ("restart" too): a later quit must not credit these
    // results to whichever pilot is selected then.
    debrief->OnHide.subscribe([this] { debriefPending = false; });
    Brak::CRefPtr<Brak::UI::JButton> button;
    debrief->getButton("restart", button);
    // The flag drops before the page changes, so whatever goMenu runs already finds no results
    // pending.
    button->OnClick.subscribe([this] {
        debriefPending = false;
        Brak::UI::goMenu("page_brief");
    });
    // The same pointer now holds the "menu" button in place of "restart". The label lookups below
    // read it, so they have to stay after this call.
    debrief->getButton("menu", button);
    button->OnClick.subscribe([this] { onDebriefMenu(); });
    // The label of the base layer, and the one among the hover layer's
    // first two children.
    Brak::CRefPtr<Brak::JNode> layer;
    debriefMenuLabel = textOf(button->getBaseLayer(layer).get());
    debriefMenuHoverLabel = nullptr;
    if (auto* hover = dynamic_cast<Brak::JGroup*>(button->getOverLayer(layer).get())) {
        const auto& children = hover->getChildren();
        // The first text sheet found ends the loop, and the size test covers a hover layer with
        // fewer than two children. A text placed third or later is not taken.
        for (std::size_t i = 0; i < 2 && i < children.size() && !debriefMenuHoverLabel; ++i)
            debriefMenuHoverLabel = dynamic_cast<Brak::JTextSheet*>(children[i].get());
    }
}

void JStartMenu2::onShowDebriefing()
{
    // Marks the results as waiting for as long as the page is up; the OnHide and "restart"
    // handlers take the mark away again.
    debriefPending = true;
    const Scores::CMissionResults& results = Scores::getMissionResults();
    // Every state other than Fulfilled is shown as a failure, with the text, the two pictures and
    // the score page agreeing on this one value.
    const bool fulfilled = results.getState() == Scores::ResultsState::Fulfilled;
    const std::string& outcome = getLocalizedString(fulfilled ? "fulfilled" : "failed");
    Brak::setSheetText(debriefName.get(), true, outcome);
    Brak::setSheetText(debriefNameShadow.get(), true, outcome);
    // Both pictures are set on each showing, because the page is reused and the last mission may
    // have ended the other way.
    if (debriefCompleted)
        debriefCompleted->setVisible(fulfilled);
    if (debriefFailed)
        debriefFailed->setVisible(!fulfilled);
    const std::string& menuText =
        getLocalizedString(roster.playMode == EPlayMode::campaign ? "debriefToCampaign" : "debriefToMissions");
    // The base and hover labels get the same string, so the button's wording does not change under
    // the cursor.
    Brak::setSheetText(debriefMenuLabel.get(), true, menuText);
    Brak::setSheetText(debriefMenuHoverLabel.get(), true, menuText);
    fillDebriefStatistics(debriefScore.get(), debriefBonuses.get(), debriefScores.get(), results.getRecord());
}

} // namespace StartMenu
