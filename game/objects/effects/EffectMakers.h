// The small effect makers that game objects share: the smoke trail behind
// an aircraft, rocket or wreck, and the per-use copy of the gun flame.
// Both take their textures and model from the effect preload.
#pragma once

#include "engine/core/scene/Node.h"
#include "engine/render/particles/SmokeTrail.h"

namespace Brak {

// A copy of a template object (a cached scene, a loaded effect) for one
// user, through cloneMap (null: a map of its own).
void cloneSmokeTemplate(const JSceneGraphObject& source, CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap);

} // namespace Brak

// A new trail following source (counted): colour (0.8, 0.8, 0.8, 0.5),
// puffs every 100 ms living 2000 ms, half width 0.1 growing 0.6 units a
// second, texture scale 0.125, the shared smoke-trail ribbon map (none
// before the preload). The caller attaches it.
Brak::CRefPtr<Brak::JSmokeTrail>& makeSmokeTrail(Brak::CRefPtr<Brak::JSmokeTrail>& out, Brak::JNode* source);

// A copy of the preloaded gun flame scene; every copy shares the flame's
// material and animated texture. Throws std::logic_error before the
// preload.
Brak::CRefPtr<Brak::JNode>& makeGunFlame(Brak::CRefPtr<Brak::JNode>& out);
