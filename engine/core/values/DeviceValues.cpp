#include "engine/core/values/AbstractValue.h"
#include "engine/core/values/FontCharset.h"

namespace Brak {

JAbstractValue<_com_ptr_t<ID3DXFont>>::JAbstractValue(std::string face, std::int32_t fontHeight,
                                                      std::int32_t fontWeight, bool fontItalic)
    : faceName(std::move(face)), charset(getFontCharset()), height(fontHeight), weight(fontWeight),
      italic(fontItalic)
{
}

JAbstractValue<_com_ptr_t<ID3DXFont>>::JAbstractValue(const JAbstractValue& source, CloneMap* cloneMap)
    : JDeviceValue(source, cloneMap), faceName(source.faceName), preloadText(source.preloadText),
      preloadCharsFirst(source.preloadCharsFirst), preloadCharsLast(source.preloadCharsLast),
      preloadGlyphsFirst(source.preloadGlyphsFirst), preloadGlyphsLast(source.preloadGlyphsLast),
      charset(source.charset), height(source.height), weight(source.weight), italic(source.italic)
{
}

} // namespace Brak
