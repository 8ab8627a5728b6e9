#include "engine/ui/image/PictureSheet.h"

#include "engine/core/scenefile/ResourceCaches.h"

namespace Brak {

JPictureSheet::JPictureSheet(JPictureSheetImage* image) : image(image)
{
    CRefPtr<EffectValue> effect = loadShader("ui.fx", "shaders");
    material = new JMaterial2(effect.get());
}

JPictureSheet::JPictureSheet(const JPictureSheet& source, CloneMap* cloneMap) : JNode(source, cloneMap)
{
    cloneOrShare<JPictureSheetImage>(source.image.get(), image, cloneMap);
    cloneOrShare<JMaterial2>(source.material.get(), material, cloneMap);
}

JPictureSheet::~JPictureSheet() = default;

void JPictureSheet::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JPictureSheet::getBoundingBox(CBoundingBox<float>&) {}

void JPictureSheet::setImage(JPictureSheetImage* newImage)
{
    markChanged();
    image = newImage;
}

} // namespace Brak
