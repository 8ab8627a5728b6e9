#include "engine/core/values/AbstractValue.h"
#include "engine/core/values/FontCharset.h"

namespace Brak {

void JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>::CMyState::apply()
{
    const _com_ptr_t<IDirect3DBaseTexture9>& texture = owner->getValue();
    if (TextureBinder bind = getTextureBinder())
        bind(stage, texture);
}

void JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>::linkStates()
{
    for (std::uint32_t i = 0; i < StageCount; ++i) {
        stageStates[i].stage = i;
        stageStates[i].owner = this;
    }
}

void JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>::validate()
{
    pendingReset = false;
    JDeviceValue::validate();
}

void JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>::onDestroyDevice()
{
    if (!value)
        return;
    // An out-of-date value stays so: its next reader validates it again.
    const bool current = isValid();
    setComValue(nullptr);
    setValid(current);
}

JAbstractValue<_com_ptr_t<ID3DXEffect>>::JAbstractValue(const JAbstractValue& source, CloneMap* cloneMap)
    : JDeviceValue(source, cloneMap), sourceFile(source.sourceFile), effectName(source.effectName)
{
}

JAbstractValue<_com_ptr_t<ID3DXEffect>>::~JAbstractValue() = default;

void JAbstractValue<_com_ptr_t<ID3DXEffect>>::storeEffect(const _com_ptr_t<ID3DXEffect>& effect)
{
    if (effect != value) {
        techniqueRecords.clear();
        proceduralTextures.clear();
    }
    setComValue(effect);
    effectStored();
}

void JAbstractValue<_com_ptr_t<ID3DXEffect>>::onDestroyDevice()
{
    if (value)
        storeEffect(nullptr);
}

void JAbstractValue<_com_ptr_t<ID3DXEffect>>::onLostDevice()
{
    if (value)
        value->OnLostDevice();
}

void JAbstractValue<_com_ptr_t<ID3DXEffect>>::onResetDevice()
{
    if (value)
        value->OnResetDevice();
}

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
