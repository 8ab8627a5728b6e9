#include "engine/render/material/ModelTextureMap.h"

namespace Brak {

JModelTextureMap::JModelTextureMap() = default;

JModelTextureMap::JModelTextureMap(const JModelTextureMap& source, CloneMap* cloneMap)
    : JNodeComponent(source, cloneMap), magFilter(source.magFilter), minFilter(source.minFilter),
      mipFilter(source.mipFilter), wrapModeU(source.wrapModeU), wrapModeV(source.wrapModeV),
      coordTransformFlags(source.coordTransformFlags), coordSource(source.coordSource)
{
    texture_.cloneFrom(source.texture_, cloneMap);
    transform.cloneFrom(source.transform, cloneMap);
}

void JModelTextureMap::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

} // namespace Brak
