#include "engine/ui/image/PictureSheetImage.h"

namespace Brak {

JPictureSheetImage::JPictureSheetImage(const JPictureSheetImage& source, CloneMap* cloneMap)
    : JNodeComponent(source, cloneMap), requestedFormat(source.requestedFormat), width(source.width),
      height(source.height), rect(source.rect)
{
}

JPictureSheetImage::~JPictureSheetImage() = default;

} // namespace Brak
