/*
 * Keeps the name read while a description loads and hands it to the menu functions when a handler
 * runs, so an action may name an object described further down.
 */
#include "engine/ui/menu/Actions.h"

#include "engine/core/text/StructuredDataText.h"

namespace Brak::UI {

JUIObjectAction::JUIObjectAction(CStructuredDataText& reader)
{
    if (reader.atSectionStart())
        reader.fail("Opening section while data is expected");
    target = reader.getToken();
    reader.nextToken();
}

JUIObjectAction::~JUIObjectAction() = default;

// The qualified name picks the free function; plain goMenu would find this method.
void JUIObjectAction::goMenu() { Brak::UI::goMenu(target); }

void JUIObjectAction::showModal() { Brak::UI::showModal(target); }

void JUIObjectAction::switchModal()
{
    Brak::UI::modalReturn();
    Brak::UI::showModal(target);
}

JSimpleAction::JSimpleAction() = default;

JSimpleAction::~JSimpleAction() = default;

void JSimpleAction::modalReturn() { Brak::UI::modalReturn(); }

} // namespace Brak::UI
