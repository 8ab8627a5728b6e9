/*
 * A texture value tied to its generator; cloning returns the same object.
 */
#include "engine/world/sky/EnvMap.h"

#include "engine/world/sky/EnvMapGen.h"

namespace Brak {

JEnvMap::JEnvMap(JEnvMapGen* owner) : generator(owner) {}

JEnvMap::~JEnvMap()
{
    // A generator pointing to a different map is left alone.
    if (generator && generator->map == this)
        generator->map = nullptr;
}

void JEnvMap::clone(CRefPtr<JSceneGraphObject>& out, CloneMap*) const { out = const_cast<JEnvMap*>(this); }

} // namespace Brak
