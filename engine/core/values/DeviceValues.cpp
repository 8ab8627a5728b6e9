/*
 * Ties textures, effects and fonts to the life of the Direct3D device. Validating such a value
 * registers it with a device registry, whose callbacks then create, lose, reset or release the
 * object held in value; invalidating takes it out again. Textures bind through one sorter state
 * per stage, and effects drop the data read from an effect once it is replaced. Fonts are also
 * created here: their parameters and preload requests outlive the device, so the next device gets
 * the same font again.
 */
#include "engine/core/values/AbstractValue.h"
#include "engine/core/values/FontCharset.h"
#include "platform/com/ComSupport.h"
#include "platform/d3dx9/D3DXFont.h"

#include <algorithm>
#include <cstring>

namespace Brak {

void JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>::CMyState::apply()
{
    // The value is read even when no binder is installed, so an out-of-date texture is still
    // evaluated.
    const _com_ptr_t<IDirect3DBaseTexture9>& texture = owner->getValue();
    if (TextureBinder bind = getTextureBinder())
        bind(stage, texture);
}

void JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>::linkStates()
{
    // Both constructors call this because each state holds a raw owner pointer: the states of a
    // copy must point at the copy, not at its source.
    for (std::uint32_t i = 0; i < StageCount; ++i) {
        stageStates[i].stage = i;
        stageStates[i].owner = this;
    }
}

void JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>::validate()
{
    // Cleared before registering, since registration can call onCreateDevice at once and a flag
    // raised there has to survive.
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
    // Storing the same effect again keeps the records, though effectStored still runs; storing
    // null over an effect clears them.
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

// The character set is fixed here: a later setFontCharset does not reach this value, and a clone
// takes its source's number.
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

void JAbstractValue<_com_ptr_t<ID3DXFont>>::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    JSceneGraphObject::cloneAs<JAbstractValue>(*this, out, cloneMap);
}

const TEXTMETRICA& JAbstractValue<_com_ptr_t<ID3DXFont>>::getTextMetrics()
{
    ensureValid();
    return textMetrics;
}

void JAbstractValue<_com_ptr_t<ID3DXFont>>::setPreloadText(const std::string& text)
{
    // Without a font the text is only stored, and onCreateDevice preloads it later.
    if (!text.empty() && value)
        value->PreloadTextA(text.c_str(), INT(std::min<std::size_t>(text.size(), 0x7FFFFFFF)));
    preloadText = text;
}

void JAbstractValue<_com_ptr_t<ID3DXFont>>::setPreloadGlyphs(std::int32_t first, std::int32_t last)
{
    if (first <= last && value)
        value->PreloadGlyphs(UINT(first), UINT(last));
    preloadGlyphsFirst = first;
    preloadGlyphsLast = last;
}

void JAbstractValue<_com_ptr_t<ID3DXFont>>::onCreateDevice()
{
    // Zeroed first, so that a cut face name still ends in a terminator: of 40 characters 31 are
    // copied and the last byte stays 0.
    D3DXFONT_DESCA desc{};
    desc.Height = height;
    desc.Width = 0;
    desc.Weight = UINT(weight);
    desc.MipLevels = 0;
    desc.Italic = italic ? TRUE : FALSE;
    desc.CharSet = BYTE(charset);
    desc.OutputPrecision = 4; // OUT_TT_PRECIS
    desc.Quality = 4;         // ANTIALIASED_QUALITY
    desc.PitchAndFamily = 0;
    // The field holds 31 characters and the terminator; longer names are cut.
    std::memcpy(desc.FaceName, faceName.data(), std::min<std::size_t>(faceName.size(), LF_FACESIZE - 1));

    IDeviceNotifyRegistry* registry = getDeviceNotifyRegistry();
    IDirect3DDevice9* device = registry ? registry->getDevice() : nullptr;
    if (!device)
        _com_issue_error(E_POINTER);
    ID3DXFont* created = nullptr;
    D3DXCreateFontIndirectA(device, &desc, &created);
    // No installed font can draw it: its text is not drawn, until a new device.
    unmade = !created;
    if (!created) {
        textMetrics = TEXTMETRICA{};
        return;
    }
    // Passing false takes over the reference the creation call returned; counting another would
    // leak the font.
    const _com_ptr_t<ID3DXFont> font(created, false);
    font->GetDescA(&desc);
    font->GetTextMetricsA(&textMetrics);
    setComValue(font);
    if (!preloadText.empty())
        font->PreloadTextA(preloadText.c_str(), INT(std::min<std::size_t>(preloadText.size(), 0x7FFFFFFF)));
    // The default range, 0 to -1, fails this test, so -1 is not cast to a huge UINT.
    if (preloadGlyphsFirst <= preloadGlyphsLast)
        font->PreloadGlyphs(UINT(preloadGlyphsFirst), UINT(preloadGlyphsLast));
    if (preloadCharsFirst <= preloadCharsLast)
        font->PreloadCharacters(UINT(preloadCharsFirst), UINT(preloadCharsLast));
}

void JAbstractValue<_com_ptr_t<ID3DXFont>>::onDestroyDevice()
{
    // The failure belonged to the old device; the next one may be able to make the font.
    unmade = false;
    setComValue(nullptr);
}

void JAbstractValue<_com_ptr_t<ID3DXFont>>::onResetDevice()
{
    // A missing font is accepted only while invalidate is unregistering or after creation failed
    // on this device; otherwise the call throws.
    if (!value) {
        if (leaving || unmade)
            return;
        _com_issue_error(E_POINTER);
    }
    value->OnResetDevice();
}

void JAbstractValue<_com_ptr_t<ID3DXFont>>::onLostDevice()
{
    if (!value) {
        if (leaving || unmade)
            return;
        _com_issue_error(E_POINTER);
    }
    value->OnLostDevice();
}

void JAbstractValue<_com_ptr_t<ID3DXFont>>::invalidate()
{
    leaving = true;
    try {
        unregisterDeviceNotify(this, 0);
    } catch (...) {
        // When unregistering throws, the flag is put back and the value-level invalidation does
        // not run.
        leaving = false;
        throw;
    }
    leaving = false;
    // Skips JDeviceValue::invalidate, which would unregister a second time.
    JAbstractValue_1::invalidate();
}

} // namespace Brak
