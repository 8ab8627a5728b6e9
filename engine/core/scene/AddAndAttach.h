// Adding a node under a group and attaching it, the two steps that builders
// of scene trees take together.
#pragma once

#include "engine/core/scene/Group.h"

namespace Brak {

// Appends child to parent and makes parent its parent; a cycle is refused
// as by JGroup::addChild, before anything changes.
inline void addAndAttach(JGroup& parent, JNode* child)
{
    parent.addChild(child);
    parent.attachChild(*child);
}

} // namespace Brak
