// Brak::UI::JSubMenu: a UI object that shows exactly one of its child pages,
// the selected one; the others are hidden, inactive and unpickable. A page
// gets OnHide in the frame that hides it.
#pragma once

#include "engine/ui/menu/UIObject.h"

namespace Brak::UI {

class JSubMenu : public JUIObject {
public:
    JSubMenu();
    ~JSubMenu() override;

    void update() override;

    std::int32_t getSelectedIndex() const { return selectedIndex; }
    void setSelectedIndex(std::int32_t index) { selectedIndex = index; }

private:
    std::int32_t selectedIndex = 0;
};

} // namespace Brak::UI
