// Lookups the start menu's pages share: a page or pop-up by name, and a
// control of a page by name and type. Failures are the UI toolkit's lookup
// exceptions.
#pragma once

#include "engine/core/scene/RefPtr.h"
#include "engine/ui/menu/UIObject.h"
#include "engine/ui/menu/UIState.h"

namespace StartMenu {

inline Brak::CRefPtr<Brak::UI::JUIObject> page(const char* name)
{
    Brak::CRefPtr<Brak::UI::JUIObject> out;
    Brak::UI::findUIObject(out, name);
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
