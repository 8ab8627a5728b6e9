/*
 * Copies a group's entries as plain numbers, which need no help from the clone map.
 */
#include "engine/core/scene/LODGroup.h"

namespace Brak {

JLODGroup::JLODGroup(const JLODGroup& source, CloneMap* cloneMap) : JGroup(source, cloneMap), entries(source.entries)
{
}

void JLODGroup::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

} // namespace Brak
