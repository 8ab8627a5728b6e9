#include "engine/ui/image/TextSheetImage.h"

#include "engine/core/values/FontCharset.h"

namespace Brak {

JTextSheetImage::JTextSheetImage() : charset(getFontCharset()) {}

JTextSheetImage::JTextSheetImage(const JTextSheetImage& source, CloneMap* cloneMap)
    : JPictureSheetImage(source, cloneMap), faces(source.faces), styles(source.styles), text(source.text),
      colour(source.colour), multiply(source.multiply), alignments(source.alignments), charset(source.charset)
{
}

JTextSheetImage::~JTextSheetImage() = default;

void JTextSheetImage::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

CRefPtr<JTextSheetImage>& cloneTextSheetImage(CRefPtr<JTextSheetImage>& out, const JTextSheetImage& image,
                                              CloneMap* cloneMap)
{
    CRefPtr<JSceneGraphObject> copy;
    image.clone(copy, cloneMap);
    out = dynamic_cast<JTextSheetImage*>(copy.get());
    return out;
}

} // namespace Brak
