// The value types that hold device objects: textures, effects, fonts and
// sound buffers. Here they are data holders: the value is a COM pointer that
// stays null until the renderer (or the sound layer) creates the object in
// the notification operations of the concrete classes. Included by
// AbstractValue.h; do not include directly.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/values/DeviceNotify.h"
#include "platform/com/ComPtr.h"
#include "platform/d3d9/D3D9Interfaces.h"
#include "platform/d3dx9/D3DX9Interfaces.h"
#include "platform/d3dx9/D3DXEffect.h"
#include "platform/dsound/DSoundInterfaces.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Brak {

// True for the device-object types whose stored values clone as their
// abstract value (parameters, no object).
template <class T>
inline constexpr bool clonesAsAbstractValue = false;

// A value with a device-notify part. Validation registers the part with
// device registry `Registry`, invalidation removes it again.
template <class T, int Registry>
class JDeviceValue : public JAbstractValue_1<T>, public ID3DDeviceNotify {
public:
    JDeviceValue() = default;
    JDeviceValue(const JDeviceValue& source, CloneMap* cloneMap) : JAbstractValue_1<T>(source, cloneMap) {}

protected:
    // Registers the notify part (the renderer creates the object at once
    // when a device exists).
    void validate() override { registerDeviceNotify(this, Registry); }
    // The value-level invalidation, then unregisters the notify part.
    void invalidate() override
    {
        JAbstractValue_1<T>::invalidate();
        unregisterDeviceNotify(this, Registry);
    }
};

// Texture values (registry 0). The texture is created per class in
// onCreateDevice and dropped with the device; a reset keeps it (managed
// pool). One sorter state per texture stage binds the value there.
template <>
class JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>> : public JDeviceValue<_com_ptr_t<IDirect3DBaseTexture9>, 0> {
public:
    static constexpr std::uint32_t StageCount = 8;

    // The state that binds the value on one stage: evaluates the value when
    // it is out of date, binds it through the installed texture binder.
    class CMyState final : public CSorterState {
    public:
        void apply() override;
        std::uint32_t getStage() const { return stage; }

    private:
        friend class JAbstractValue;
        std::uint32_t stage = 0;
        JAbstractValue* owner = nullptr;
    };

    JAbstractValue() { linkStates(); }
    // Clone-map copy: no texture; own stage states.
    JAbstractValue(const JAbstractValue& source, CloneMap* cloneMap) : JDeviceValue(source, cloneMap) { linkStates(); }

    // Hands the state of stage (0..7, else std::out_of_range) to sorter.
    template <class Sorter>
    void addTextureState(Sorter& sorter, std::uint32_t stage)
    {
        sorter.addState(getStageState(stage));
    }
    CMyState& getStageState(std::uint32_t stage) { return stageStates.at(stage); }

    bool isPendingReset() const { return pendingReset; }
    void setPendingReset(bool pending) { pendingReset = pending; }

    // The device-notify part: the texture goes with the device.
    void onDestroyDevice() override;

protected:
    // Clears pendingReset and registers (creating the texture at once when
    // a device exists).
    void validate() override;

private:
    void linkStates();

    std::array<CMyState, StageCount> stageStates;
    bool pendingReset = false;
};

// Effect values (registry 1, the effect registry). Besides the effect they
// hold what an evaluation reads from it: the techniques the device can run,
// each with the texture stages it expects filled ("pipe maps"), and the
// procedural textures by parameter handle. The effect is compiled by the
// concrete class; this base only forwards the device notifications to it.
template <>
class JAbstractValue<_com_ptr_t<ID3DXEffect>> : public JDeviceValue<_com_ptr_t<ID3DXEffect>, 1> {
public:
    using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;

    // A named texture map and the stage it fills.
    struct CPipeMap {
        std::string name;
        int stage = 0;
    };
    // A technique that passed validation.
    struct CTechniqueRecord {
        D3DXHANDLE technique = nullptr;
        std::vector<CPipeMap> pipeMaps;
    };
    using ProceduralTextures = std::unordered_map<D3DXHANDLE, CRefPtr<TextureValue>>;

    JAbstractValue() = default;
    // Clone-map copy: the same source and name; no effect, no records.
    JAbstractValue(const JAbstractValue& source, CloneMap* cloneMap);
    ~JAbstractValue() override;

    // Evaluation results, in the effect's technique order.
    const std::vector<CTechniqueRecord>& getTechniqueRecords() const { return techniqueRecords; }
    const ProceduralTextures& getProceduralTextures() const { return proceduralTextures; }
    const D3DXEFFECT_DESC& getEffectDesc() const { return effectDesc; }
    // The effect text's file (null when the value has none).
    JMappedMemory* getSourceFile() const { return sourceFile.get(); }
    // The name errors carry; empty for none.
    const std::string& getEffectName() const { return effectName; }
    // Why the last compile gave no effect ("" after a success or before
    // any compile), so that a later use can still say it.
    const std::string& getCompileError() const { return compileError; }

    // The device-notify part. Destruction drops the effect; loss and reset
    // are forwarded to it. Each does nothing without an effect.
    void onDestroyDevice() override;
    void onLostDevice() override;
    void onResetDevice() override;

protected:
    // Stores effect through setComValue (the dependants go out of date).
    // A different effect object empties the records and the procedural
    // textures first: their handles belong to the old one. Then
    // effectStored runs.
    void storeEffect(const _com_ptr_t<ID3DXEffect>& effect);
    // After every store; values that evaluate clear their valid mark here.
    virtual void effectStored() {}

    std::vector<CTechniqueRecord> techniqueRecords;
    ProceduralTextures proceduralTextures;
    D3DXEFFECT_DESC effectDesc{};
    CRefPtr<JMappedMemory> sourceFile;
    std::string effectName;
    std::string compileError;
};

// Font values (registry 0): the creation parameters of the font, kept until
// a device exists. Validation registers the value, which creates the font at
// once when a device exists (from the installed registry's getDevice); the
// font follows the device: released with it, told of loss and reset,
// created again on the next one. Several text nodes may share one value.
template <>
class JAbstractValue<_com_ptr_t<ID3DXFont>> : public JDeviceValue<_com_ptr_t<ID3DXFont>, 0> {
public:
    JAbstractValue() = default;
    // Stores the parameters, no preload text or ranges, and copies the
    // current font character set (getFontCharset). Holds no font.
    JAbstractValue(std::string face, std::int32_t fontHeight, std::int32_t fontWeight, bool fontItalic);
    // Clone-map copy: the same parameters, no font.
    JAbstractValue(const JAbstractValue& source, CloneMap* cloneMap);

    // A copy of this form with every parameter and no font (of the stored
    // form too).
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    const std::string& getFaceName() const { return faceName; }
    const std::string& getPreloadText() const { return preloadText; }
    std::int32_t getHeight() const { return height; }
    std::int32_t getWeight() const { return weight; }
    bool isItalic() const { return italic; }
    std::int32_t getCharset() const { return charset; }
    // Preload ranges: first > last means none.
    std::int32_t getPreloadCharsFirst() const { return preloadCharsFirst; }
    std::int32_t getPreloadCharsLast() const { return preloadCharsLast; }
    std::int32_t getPreloadGlyphsFirst() const { return preloadGlyphsFirst; }
    std::int32_t getPreloadGlyphsLast() const { return preloadGlyphsLast; }

    // The metrics read when the font was made (zero before); validates the
    // value first when it is marked invalid.
    const TEXTMETRICA& getTextMetrics();
    // Stores the text; preloads it into an existing font when not empty.
    void setPreloadText(const std::string& text);
    // Stores the glyph range; preloads it into an existing font when first
    // is not greater than last.
    void setPreloadGlyphs(std::int32_t first, std::int32_t last);

    // Creates the font, reads its description and metrics back, stores it
    // and preloads. E_POINTER without a device; a font the device cannot
    // make leaves the value without one (its text is not drawn).
    void onCreateDevice() override;
    // The font is released.
    void onDestroyDevice() override;
    // Passed to the font; E_POINTER without one, unless it could not be
    // made on this device.
    void onResetDevice() override;
    void onLostDevice() override;

protected:
    // Unregisters first, then the value-level invalidation.
    void invalidate() override;

    std::string faceName;
    std::string preloadText;
    TEXTMETRICA textMetrics{};
    std::int32_t preloadCharsFirst = 0;
    std::int32_t preloadCharsLast = -1;
    std::int32_t preloadGlyphsFirst = 0;
    std::int32_t preloadGlyphsLast = -1;
    std::int32_t charset = 0;
    std::int32_t height = 0;
    std::int32_t weight = 0;
    bool italic = false;

private:
    // Set while this value takes itself out of the registry: the release
    // that comes with it is not an error when there is no font.
    bool leaving = false;
    // Set when the device could not make the font.
    bool unmade = false;
};

template <>
inline constexpr bool clonesAsAbstractValue<_com_ptr_t<ID3DXFont>> = true;

// Sound-buffer values: a sound-notify part; the sound layer restores the
// buffer through it.
template <>
class JAbstractValue<_com_ptr_t<IDirectSoundBuffer8>> : public JAbstractValue_1<_com_ptr_t<IDirectSoundBuffer8>>,
                                                        public IDirectSoundNotify {
public:
    JAbstractValue() = default;
    JAbstractValue(const JAbstractValue& source, CloneMap* cloneMap) : JAbstractValue_1(source, cloneMap) {}
};

} // namespace Brak
