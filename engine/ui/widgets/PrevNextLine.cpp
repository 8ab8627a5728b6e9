/*
 * Steps an index through a list of strings by two buttons and shows the chosen entry. Each update
 * applies the clicks, sets the buttons, limits the index, refreshes the layer and raises the event
 * last, so handlers see the final index.
 */
#include "engine/ui/widgets/PrevNextLine.h"

#include "engine/ui/image/SheetText.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIObject.h"

namespace Brak::UI {

JPrevNextLine::JPrevNextLine() = default;

JPrevNextLine::~JPrevNextLine() { OnChanged.clear(); }

void JPrevNextLine::readDescription(JUIObject& owner, CStructuredDataText&)
{
    markChanged();
    const std::string& name = getName();
    owner.findButton((name + "_prev").c_str(), previousButton);
    owner.findButton((name + "_next").c_str(), nextButton);
    owner.getTextSheet(("layers\\" + name).c_str(), textSheet);
}

void JPrevNextLine::update()
{
    ensureValid();
    // Taken before the clicks, so an index the owner stored between updates raises nothing unless
    // this update moves it.
    previousIndex = index;
    if (previousButton && previousButton->wasClicked()) {
        changedByUser = true;
        --index;
    }
    if (nextButton && nextButton->wasClicked()) {
        changedByUser = true;
        ++index;
    }
    const auto count = std::int32_t(entries.size());
    if (manageButtons) {
        if (previousButton)
            previousButton->setEnabled(index > 0);
        if (nextButton)
            nextButton->setEnabled(index < count - 1);
    }
    if (index < 0)
        index = 0;
    // Must follow the lower limit: an empty list then ends at -1, which hides the layer instead of
    // reading entry 0.
    if (index >= count)
        index = count - 1;
    if (textSheet) {
        if (index >= 0) {
            setSheetText(textSheet.get(), true, entries[std::size_t(index)]);
            textSheet->setVisible(true);
        } else {
            textSheet->setVisible(false);
        }
    }
    if (index != previousIndex)
        OnChanged.raise();
}

} // namespace Brak::UI
