#include "engine/core/scene/Sector.h"

namespace Brak {

JSector::JSector(JAbstractValue<CMatrix>* transformValue) : JGroup(transformValue) { context = this; }

JSector::JSector(const CMatrix& m) : JGroup(m) { context = this; }

JSector::JSector(const JSector& source, CloneMap* cloneMap) : JGroup(source, cloneMap)
{
    // The copied children were attached while the copy had no context yet.
    setContext(this);
}

void JSector::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const { cloneAs(*this, out, cloneMap); }

} // namespace Brak
