/*
 * Constructs and clones smoke columns: clone passes the object and the optional map to cloneAs,
 * and a copy starts with size 1 whatever its source had.
 */
#include "engine/world/terra/SmokeInstance.h"

namespace Brak {

JSmokeInstance::JSmokeInstance(const CVector3<float>& colour, float size) : colour(colour), size(size) {}

JSmokeInstance::JSmokeInstance(const JSmokeInstance& source, CloneMap* cloneMap)
    : JNode(source, cloneMap), fadeMatrix(source.fadeMatrix), colour(source.colour)
{
}

JSmokeInstance::~JSmokeInstance() = default;

void JSmokeInstance::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

} // namespace Brak
