/*
 * Builds effect objects for single users out of what the effect preload left in the shared
 * effects. Each maker works on a local reference, fills the caller's out only at the end and
 * returns that same reference, so the gun flame's throw leaves out as it was.
 */
#include "game/objects/effects/EffectMakers.h"

#include "game/objects/effects/SharedEffects.h"

#include <stdexcept>

namespace Brak {

void cloneSmokeTemplate(const JSceneGraphObject& source, CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap)
{
    source.clone(out, cloneMap);
}

} // namespace Brak

using namespace Brak;

CRefPtr<JSmokeTrail>& makeSmokeTrail(CRefPtr<JSmokeTrail>& out, JNode* source)
{
    CRefPtr<JSmokeTrail> trail(new JSmokeTrail());
    trail->setColor(0.8f, 0.8f, 0.8f, 0.5f);
    trail->setSource(source);
    trail->setRibbonMap(getSharedEffects().smokeTrailMap.get());
    trail->setLifetime(2000);
    trail->setWidthGrowth(0.6f);
    trail->setBaseWidth(0.1f);
    trail->setTextureScale(0.125f);
    out = std::move(trail);
    return out;
}

CRefPtr<JNode>& makeGunFlame(CRefPtr<JNode>& out)
{
    const JScene* scene = getSharedEffects().gunFlameScene.get();
    if (!scene)
        throw std::logic_error("Gun flame requested before the effect preload");
    CRefPtr<JSceneGraphObject> copy;
    cloneSmokeTemplate(*scene, copy, nullptr);
    // The cast is unchecked: it relies on the cloned scene being a JNode.
    out = static_cast<JNode*>(copy.get());
    return out;
}
