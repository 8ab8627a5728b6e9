// Brak::JModelTextureMap: one texture stage of an effect material: the
// texture, its sampler filters and wrap modes, the texture-coordinate
// transform and where the coordinates come from. Each store marks the map
// changed first.
//
// Applying a map to a stage records two state blocks for that stage the
// first time (the map's states, and the device defaults they replace) and
// replays them afterwards; a change of the map or a lost device drops them.
// A filter is only ever lowered below the device default, never raised.
#pragma once

#include "engine/core/values/ValueSlot.h"
#include "platform/d3d9/D3D9.h"

#include <array>
#include <cstdint>

namespace Brak {

class JNode;

class JModelTextureMap : public JNodeComponent, public ID3DDeviceNotify {
public:
    using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;
    static constexpr std::uint32_t StageCount = 8;

    // Texture = value (connected; null: none). Anisotropic magnification
    // and minification, linear mip filter, wrap modes 1, no coordinate
    // transform flags, an own identity transform, source 0.
    explicit JModelTextureMap(TextureValue* texture = nullptr);
    // Clone-map copy: the fields, the texture and transform slots by the
    // slot rule; no state blocks.
    JModelTextureMap(const JModelTextureMap& source, CloneMap* cloneMap);
    ~JModelTextureMap() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    void connectTexture(TextureValue* texture) { texture_.connect(*this, texture); }
    // Stores texture in the own texture value, or replaces a connected one
    // by a new own value holding it.
    void setTexture(IDirect3DBaseTexture9* texture)
    {
        texture_.set(*this, _com_ptr_t<IDirect3DBaseTexture9>(texture));
    }
    const CValueSlot<_com_ptr_t<IDirect3DBaseTexture9>>& getTextureSlot() const { return texture_; }
    // The texture-coordinate transform as a constant.
    void setTransform(const CMatrix& m) { transform.set(*this, m); }
    void connectTransform(JAbstractValue<CMatrix>* value) { transform.connect(*this, value); }
    const CValueSlot<CMatrix>& getTransformSlot() const { return transform; }
    // The transform's current matrix (evaluated); the identity without one.
    CMatrix getTransform() const { return transform.getValueOr(CMatrix::identity()); }

    // Marks the map changed once, then stores the three sampler filters.
    void setFilters(std::uint32_t mag, std::uint32_t min, std::uint32_t mip);
    // Sampler states D3DSAMP_MAGFILTER, MINFILTER, MIPFILTER (5, 6, 7).
    void setMagFilter(std::uint32_t v) { store(magFilter, v); }
    void setMinFilter(std::uint32_t v) { store(minFilter, v); }
    void setMipFilter(std::uint32_t v) { store(mipFilter, v); }
    // Sampler states D3DSAMP_ADDRESSU and ADDRESSV (1, 2).
    void setWrapModeU(std::uint32_t v) { store(wrapModeU, v); }
    void setWrapModeV(std::uint32_t v) { store(wrapModeV, v); }
    // Texture-stage state D3DTSS_TEXTURETRANSFORMFLAGS (24).
    void setCoordTransformFlags(std::uint32_t v) { store(coordTransformFlags, v); }
    // Low 24 bits: D3DTSS_TEXCOORDINDEX (11). High byte: a transform built
    // from the drawn node's inverse camera-space matrix when non-zero; its
    // low nibble 1 keeps that matrix's translation; 0x10 or more uses the
    // identity instead of the node's matrix.
    void setCoordSource(std::uint32_t v) { store(coordSource, v); }

    std::uint32_t getMagFilter() const { return magFilter; }
    std::uint32_t getMinFilter() const { return minFilter; }
    std::uint32_t getMipFilter() const { return mipFilter; }
    std::uint32_t getWrapModeU() const { return wrapModeU; }
    std::uint32_t getWrapModeV() const { return wrapModeV; }
    std::uint32_t getCoordTransformFlags() const { return coordTransformFlags; }
    std::uint32_t getCoordSource() const { return coordSource; }

    // Puts map on stage (0..7, else std::out_of_range): validates it, binds
    // its texture when bind is set, records the stage's blocks once, applies
    // them, then sets the static transform. A null map unbinds the stage.
    static void applyStage(JModelTextureMap* map, std::uint32_t stage, bool bind);
    // The generated transform for drawing node (the transform owner) when
    // the high byte of the source is set; otherwise nothing.
    static void applyTransform(JModelTextureMap* map, std::uint32_t stage, JNode* node);
    // Applies the stage's restore block when there is one.
    static void restoreStage(JModelTextureMap* map, std::uint32_t stage);

    // The recorded blocks of stage (tests, diagnostics).
    IDirect3DStateBlock9* getApplyBlock(std::uint32_t stage) const { return applyBlocks.at(stage); }
    IDirect3DStateBlock9* getRestoreBlock(std::uint32_t stage) const { return restoreBlocks.at(stage); }

    // The base behaviour, then the same call on the transform and texture.
    void setInvalid(bool value) override;

    // Drops all sixteen state blocks.
    void onLostDevice() override;

protected:
    const CDispatchMap* getDispatchMap() const override;
    // Registers the device-notify part.
    void validate() override;
    // Unregisters it (which drops the blocks while the device is reset),
    // then the component invalidation.
    void invalidate() override;

private:
    void store(std::uint32_t& field, std::uint32_t v)
    {
        markChanged();
        field = v;
    }
    void recordStage(IDirect3DDevice9& device, std::uint32_t stage);

    std::array<_com_ptr_t<IDirect3DStateBlock9>, StageCount> applyBlocks;
    std::array<_com_ptr_t<IDirect3DStateBlock9>, StageCount> restoreBlocks;
    CValueSlot<_com_ptr_t<IDirect3DBaseTexture9>> texture_;
    std::uint32_t magFilter = 3;
    std::uint32_t minFilter = 3;
    std::uint32_t mipFilter = 2;
    std::uint32_t wrapModeU = 1;
    std::uint32_t wrapModeV = 1;
    std::uint32_t coordTransformFlags = 0;
    CValueSlot<CMatrix> transform{CMatrix::identity()};
    std::uint32_t coordSource = 0;
};

} // namespace Brak
