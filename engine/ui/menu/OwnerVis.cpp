/*
 * Ties a group's drawing to another node's visibility, tested at each render; without an owner
 * nothing is drawn.
 */
#include "engine/ui/menu/OwnerVis.h"

namespace Brak::UI {

JOwnerVis::JOwnerVis(JNode* owner) : owner(owner) {}

JOwnerVis::~JOwnerVis() = default;

void JOwnerVis::render(bool effectPass, IRenderContext& context)
{
    if (owner && owner->isVisible())
        JGroup::render(effectPass, context);
}

} // namespace Brak::UI
