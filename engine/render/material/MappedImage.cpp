#include "engine/render/material/MappedImage.h"

namespace Brak {

JMappedImage::JMappedImage(JMappedMemory* source) : file(source) {}

JMappedImage::JMappedImage(const JMappedImage& source, CloneMap* cloneMap)
    : JAbstractValue(source, cloneMap), file(source.file)
{
}

JMappedImage::~JMappedImage() = default;

void JMappedImage::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

} // namespace Brak
