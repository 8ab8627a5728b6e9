// Lookups the start menu's pages share: a page or pop-up by name, and a
// control of a page by name and type. Failures are the UI toolkit's lookup
// exceptions; a page's names the description the pages come from (and, for
// a page whose block a misspelt word skipped, that word and its line).
#pragma once

#include "engine/core/scene/RefPtr.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/menu/UIState.h"

#include <string>

namespace StartMenu {

// The description the pages and pop-ups are read from.
inline constexpr const char* kMenuDescription = "ui/startmenu/startmenu.ui";

inline Brak::CRefPtr<Brak::UI::JUIObject> page(const char* name)
{
    Brak::CRefPtr<Brak::UI::JUIObject> out;
    try {
        Brak::UI::findUIObject(out, name);
    } catch (const Brak::UI::exception& e) {
        // A page skipped under a misspelt word: the note names that word's line.
        if (!Brak::UI::whySkipped(name).empty())
            throw;
        throw Brak::UI::exception(std::string("File \"") + kMenuDescription + "\" - " + e.what());
    }
    return out;
}

template <class T>
Brak::CRefPtr<T> lookUp(const Brak::UI::JUIObject& object, const char* name)
{
    Brak::CRefPtr<T> out;
    object.getControl<T>(name, out);
    return out;
}

} // namespace StartMenu
