/*
 * Puts one texture, with its sampler and coordinate states, on a Direct3D 9 stage and offers the
 * same fields to scripts by name. applyStage binds the texture, has recordStage build the stage's
 * two state blocks when the apply block is missing, and replays that block; restoreStage later
 * replays its counterpart. applyTransform is the separate step for maps whose coordinates need a
 * matrix of the drawn node. Blocks are kept per stage because the recorded calls carry the stage
 * number. The script part at the end maps member names to functions that go through the same
 * setters as C++ callers.
 */
#include "engine/render/material/ModelTextureMap.h"

#include "engine/core/scene/Node.h"
#include "engine/core/script/DispatchMap.h"
#include "engine/core/script/DispatchRules.h"
#include "engine/core/script/VariantCast.h"
#include "engine/render/core/RenderDevice.h"

#include <stdexcept>
#include <string>

namespace Brak {

namespace {

// The stage comes from effect data: refuse anything the blocks and the
// texture transforms cannot address.
void checkStage(std::uint32_t stage)
{
    if (stage >= JModelTextureMap::StageCount)
        throw std::out_of_range("texture stage " + std::to_string(stage) + " is outside 0..7");
}

D3DTRANSFORMSTATETYPE textureTransform(std::uint32_t stage)
{
    // The eight texture transforms have consecutive numbers, so stage 3 gives D3DTS_TEXTURE3. The
    // callers run checkStage first; a larger stage would name another kind of transform.
    return static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage);
}

} // namespace

JModelTextureMap::JModelTextureMap(TextureValue* texture) : texture_(texture) {}

JModelTextureMap::JModelTextureMap(const JModelTextureMap& source, CloneMap* cloneMap)
    : JNodeComponent(source, cloneMap), magFilter(source.magFilter), minFilter(source.minFilter),
      mipFilter(source.mipFilter), wrapModeU(source.wrapModeU), wrapModeV(source.wrapModeV),
      coordTransformFlags(source.coordTransformFlags), coordSource(source.coordSource)
{
    texture_.cloneFrom(source.texture_, cloneMap);
    transform.cloneFrom(source.transform, cloneMap);
}

JModelTextureMap::~JModelTextureMap() = default;

void JModelTextureMap::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JModelTextureMap::setFilters(std::uint32_t mag, std::uint32_t min, std::uint32_t mip)
{
    markChanged();
    magFilter = mag;
    minFilter = min;
    mipFilter = mip;
}

void JModelTextureMap::setInvalid(bool value)
{
    JNodeComponent::setInvalid(value);
    // Either slot can be empty, so each is tested before the call is passed on.
    if (JAbstractValue<CMatrix>* t = transform.get())
        t->setInvalid(value);
    if (TextureValue* t = texture_.get())
        t->setInvalid(value);
}

void JModelTextureMap::onLostDevice()
{
    // Direct3D 9 cannot reset a device while state blocks are still held, so the references go
    // here. The empty apply block is also what tells applyStage to record again.
    for (std::uint32_t stage = 0; stage < StageCount; ++stage) {
        applyBlocks[stage] = nullptr;
        restoreBlocks[stage] = nullptr;
    }
}

void JModelTextureMap::validate() { registerDeviceNotify(this, 0); }

void JModelTextureMap::invalidate()
{
    unregisterDeviceNotify(this, 0);
    JNodeComponent::invalidate();
}

void JModelTextureMap::recordStage(IDirect3DDevice9& device, std::uint32_t stage)
{
    // Filter values rise with quality (point 1, linear 2, anisotropic 3). With a device default of
    // 2, a map asking for 3 records nothing and keeps 2, while a map asking for 1 gets its own
    // state.
    const bool mag = magFilter < static_cast<std::uint32_t>(getDefaultMagFilter());
    const bool min = minFilter < static_cast<std::uint32_t>(getDefaultMinFilter());
    const bool mip = mipFilter < static_cast<std::uint32_t>(getDefaultMipFilter());
    // 1 is D3DTADDRESS_WRAP, the device default, so just the other modes need a state.
    const bool addressU = wrapModeU != 1;
    const bool addressV = wrapModeV != 1;
    // A source of 0x01020000, for example, splits into index 0x020000 and high byte 1.
    const std::uint32_t coordIndex = coordSource & 0x00FFFFFFu;
    // Direct3D's default index for a stage is the stage's own number. Index 0 therefore needs no
    // state on stage 0, but on stage 2 it is recorded and the restore block writes 2 back.
    const bool index = coordIndex != stage;
    const bool flags = coordTransformFlags != 0 || (coordSource >> 24) != 0;

    // The restore block puts back the device defaults; the apply block sets
    // the map's values. Both cover the same states.
    auto record = [&](bool restore) {
        // Counts the states written, so that a restore block with nothing in it can be dropped
        // below.
        int recorded = 0;
        HRESULT hr = device.BeginStateBlock();
        checkDirectX(hr);
        // hr keeps the first failure: once a call has failed, the later states are skipped and the
        // error is raised after recording has ended.
        auto sampler = [&](bool wanted, D3DSAMPLERSTATETYPE type, DWORD value) {
            if (wanted && SUCCEEDED(hr)) {
                hr = device.SetSamplerState(stage, type, value);
                ++recorded;
            }
        };
        auto stageState = [&](bool wanted, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
            if (wanted && SUCCEEDED(hr)) {
                hr = device.SetTextureStageState(stage, type, value);
                ++recorded;
            }
        };
        sampler(mag, D3DSAMP_MAGFILTER, restore ? DWORD(getDefaultMagFilter()) : magFilter);
        sampler(min, D3DSAMP_MINFILTER, restore ? DWORD(getDefaultMinFilter()) : minFilter);
        sampler(mip, D3DSAMP_MIPFILTER, restore ? DWORD(getDefaultMipFilter()) : mipFilter);
        sampler(addressU, D3DSAMP_ADDRESSU, restore ? DWORD(D3DTADDRESS_WRAP) : wrapModeU);
        sampler(addressV, D3DSAMP_ADDRESSV, restore ? DWORD(D3DTADDRESS_WRAP) : wrapModeV);
        stageState(index, D3DTSS_TEXCOORDINDEX, restore ? stage : coordIndex);
        // A generated transform without flags of its own still has to be switched on, so it falls
        // back to three coordinates.
        stageState(flags, D3DTSS_TEXTURETRANSFORMFLAGS,
            restore ? DWORD(D3DTTFF_DISABLE) : (coordTransformFlags ? coordTransformFlags : DWORD(D3DTTFF_COUNT3)));
        IDirect3DStateBlock9* block = nullptr;
        // Runs even after a failed state call, because the device would otherwise stay in
        // recording mode and swallow the states set next.
        const HRESULT ended = device.EndStateBlock(&block);
        // Takes over the reference without adding one, and does so before the checks, so the block
        // is released if either of them throws.
        _com_ptr_t<IDirect3DStateBlock9> owned(block, false);
        checkDirectX(hr);
        checkDirectX(ended);
        // Without a restore block, restoreStage has nothing to replay. An empty apply block is
        // kept, since applyStage reads its presence as a sign that the stage has been recorded.
        if (restore && recorded == 0)
            owned = nullptr;
        return owned;
    };
    // The apply block is stored last. If either recording throws, it stays null and the next
    // applyStage records both again.
    restoreBlocks[stage] = record(true);
    applyBlocks[stage] = record(false);
}

void JModelTextureMap::applyStage(JModelTextureMap* map, std::uint32_t stage, bool bind)
{
    checkStage(stage);
    IDirect3DDevice9& device = requireDevice();
    if (!map) {
        checkDirectX(device.SetTexture(stage, nullptr));
        return;
    }
    // Validation comes before the blocks are used, because it registers the map for the device
    // notice that drops them.
    map->ensureValid();
    if (bind) {
        // An empty slot leaves the stage's texture as it is, whereas a value that holds a null
        // texture unbinds it.
        if (TextureValue* value = map->texture_.get()) {
            IDirect3DBaseTexture9* texture = value->getValue();
            checkDirectX(device.SetTexture(stage, texture));
            ++getRenderStats().textureSets;
        }
    }
    if (!map->applyBlocks[stage]) {
        map->recordStage(device, stage);
        // Direct3D reported success but gave no block; this raises an error instead of calling
        // through null.
        if (!map->applyBlocks[stage])
            raiseComError(E_POINTER);
    }
    // Recording does not change the device, so the block has to be applied on first use too.
    checkDirectX(map->applyBlocks[stage]->Apply());
    // The matrix is sent on each apply and not recorded, because the transform value may evaluate
    // to something new. Maps with a high byte in the source leave the matrix to applyTransform.
    if ((map->coordSource >> 24) == 0 && map->coordTransformFlags != 0) {
        if (JAbstractValue<CMatrix>* value = map->transform.get())
            checkDirectX(device.SetTransform(textureTransform(stage), &value->getValue()));
    }
}

void JModelTextureMap::applyTransform(JModelTextureMap* map, std::uint32_t stage, JNode* node)
{
    checkStage(stage);
    if (!map || (map->coordSource >> 24) == 0)
        return;
    JAbstractValue<CMatrix>* value = map->transform.get();
    if (!value)
        return;
    CMatrix m = CMatrix::identity();
    // High bytes 0x01 to 0x0F start from the node's inverse camera-space matrix, or from the
    // identity if the node yields none.
    if (map->coordSource < 0x10000000u) {
        if (const CMatrix* inverse = JNode::getInverseCameraSpaceMatrix(node))
            m = *inverse;
    }
    // The fourth row is the translation. High byte 0x01 keeps it, as positions need; 0x02 clears
    // it and leaves the rotation and scale, as directions need.
    if (((map->coordSource >> 24) & 0x0Fu) != 1) {
        m._41 = 0.0f;
        m._42 = 0.0f;
        m._43 = 0.0f;
    }
    // Direct3D multiplies row vectors from the left, so the node's matrix acts first and the map's
    // own transform second.
    if (map->coordTransformFlags != 0)
        m = m * value->getValue();
    checkDirectX(requireDevice().SetTransform(textureTransform(stage), &m));
}

void JModelTextureMap::restoreStage(JModelTextureMap* map, std::uint32_t stage)
{
    checkStage(stage);
    if (!map)
        return;
    // The block is null if the stage was never recorded or needed no states. The texture and the
    // transform are not part of it and stay as they are.
    if (IDirect3DStateBlock9* block = map->restoreBlocks[stage])
        checkDirectX(block->Apply());
}

namespace {

using namespace dispatch;

// The cast is unchecked: it relies on this table being handed out by
// JModelTextureMap::getDispatchMap, so that object is such a map.
JModelTextureMap& mapOf(JDispatchClass* object) { return static_cast<JModelTextureMap&>(*object); }

HRESULT textureMember(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    JModelTextureMap& map = mapOf(object);
    return property(
        flags, params, result,
        [&] {
            JModelTextureMap::TextureValue* value = map.getTextureSlot().get();
            return _variant_t(value ? static_cast<IUnknown*>(value->getDispatch()) : nullptr);
        },
        [&](const VARIANT& v) -> HRESULT {
            if (v.vt != VT_UNKNOWN && v.vt != VT_DISPATCH)
                return DISP_E_BADVARTYPE;
            IUnknown* unknown = v.vt == VT_UNKNOWN ? v.punkVal : v.pdispVal;
            // A null object is refused, so a script cannot clear the texture through this member.
            if (!unknown)
                return DISP_E_BADVARTYPE;
            // An engine texture value is tried first and connected, so the map follows its later
            // changes. A _com_error here just means trying the object as a plain Direct3D texture.
            try {
                if (const CRefPtr<JModelTextureMap::TextureValue> value =
                        variantCast<JModelTextureMap::TextureValue>(v)) {
                    map.connectTexture(value.get());
                    return S_OK;
                }
            } catch (const _com_error&) {
            }
            IDirect3DBaseTexture9* texture = nullptr;
            if (FAILED(unknown->QueryInterface(IID_IDirect3DBaseTexture9, reinterpret_cast<void**>(&texture))) || !texture)
                return DISP_E_BADVARTYPE;
            // Takes over the reference that QueryInterface added; setTexture is given the pointer
            // while this one still holds it.
            const _com_ptr_t<IDirect3DBaseTexture9> owned(texture, false);
            map.setTexture(owned);
            return S_OK;
        });
}

// A 32-bit field: puts convert to VT_UI4, gets answer VT_INT with the same bits.
template <std::uint32_t (JModelTextureMap::*Get)() const, void (JModelTextureMap::*Set)(std::uint32_t)>
HRESULT numberMember(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*)
{
    JModelTextureMap& map = mapOf(object);
    // The sign can change on the way back: a stored 0xFFFFFFFF reads as -1.
    return property(
        flags, params, result, [&] { return intResult(static_cast<INT>((map.*Get)())); },
        [&](const VARIANT& v) -> HRESULT {
            const DWORD number = toUI4(v);
            (map.*Set)(number);
            return S_OK;
        });
}

const CDispatchMap::CEntry textureMapMembers[] = {
    {-1, u"Texture", textureMember},
    {-1, u"MagFilter", numberMember<&JModelTextureMap::getMagFilter, &JModelTextureMap::setMagFilter>},
    {-1, u"MinFilter", numberMember<&JModelTextureMap::getMinFilter, &JModelTextureMap::setMinFilter>},
    {-1, u"MipFilter", numberMember<&JModelTextureMap::getMipFilter, &JModelTextureMap::setMipFilter>},
    {-1, u"WrapModeU", numberMember<&JModelTextureMap::getWrapModeU, &JModelTextureMap::setWrapModeU>},
    {-1, u"WrapModeV", numberMember<&JModelTextureMap::getWrapModeV, &JModelTextureMap::setWrapModeV>},
    {-1, u"CoordTransformFlags",
     numberMember<&JModelTextureMap::getCoordTransformFlags, &JModelTextureMap::setCoordTransformFlags>},
    {-1, u"CoordSource", numberMember<&JModelTextureMap::getCoordSource, &JModelTextureMap::setCoordSource>},
    {0, nullptr, nullptr},
};

const CDispatchMap textureMapMap(textureMapMembers);

} // namespace

const CDispatchMap* JModelTextureMap::getDispatchMap() const { return &textureMapMap; }

} // namespace Brak
