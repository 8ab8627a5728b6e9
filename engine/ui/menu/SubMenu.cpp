#include "engine/ui/menu/SubMenu.h"

namespace Brak::UI {

JSubMenu::JSubMenu() = default;

JSubMenu::~JSubMenu() = default;

void JSubMenu::update()
{
    const auto& children = getChildren();
    for (std::size_t i = 0; i < children.size(); ++i) {
        CRefPtr<JNode> child = children[i];
        if (!child)
            continue;
        const bool selected = std::int32_t(i) == selectedIndex;
        // OnHide in the frame that hides the page, not in every frame after.
        if (!selected && child->isVisible())
            raiseHide(child.get());
        child->setActive(selected);
        child->setVisible(selected);
        child->setFlagBits(2, selected ? 0xFFFFFFFFu : 0u, FlagAssign, FlagSelf);
    }
    JUIObject::update();
}

} // namespace Brak::UI
