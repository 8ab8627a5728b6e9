// Brak::JModelTextureMap: one texture stage of an effect material: the
// texture, its sampler filters and wrap modes, the texture-coordinate
// transform and where the coordinates come from. Each store marks the map
// changed first. Here it holds the data; the device states are applied by
// the drawing code.
#pragma once

#include "engine/core/values/ValueSlot.h"

#include <cstdint>

namespace Brak {

class JModelTextureMap : public JNodeComponent, public ID3DDeviceNotify {
public:
    using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;

    // No texture and no transform; the device defaults: point filters, no
    // mip filter, wrap modes 1, no coordinate transform, source 0.
    JModelTextureMap();
    // Clone-map copy: the fields, the texture and transform slots by the
    // slot rule.
    JModelTextureMap(const JModelTextureMap& source, CloneMap* cloneMap);
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    void connectTexture(TextureValue* texture) { texture_.connect(*this, texture); }
    const CValueSlot<_com_ptr_t<IDirect3DBaseTexture9>>& getTextureSlot() const { return texture_; }
    void setTransform(const CMatrix& m) { transform.set(*this, m); }
    void connectTransform(JAbstractValue<CMatrix>* value) { transform.connect(*this, value); }
    const CValueSlot<CMatrix>& getTransformSlot() const { return transform; }

    // Sampler states D3DSAMP_MAGFILTER, MINFILTER, MIPFILTER (5, 6, 7).
    void setMagFilter(std::uint32_t v) { store(magFilter, v); }
    void setMinFilter(std::uint32_t v) { store(minFilter, v); }
    void setMipFilter(std::uint32_t v) { store(mipFilter, v); }
    // Sampler states D3DSAMP_ADDRESSU and ADDRESSV (1, 2).
    void setWrapModeU(std::uint32_t v) { store(wrapModeU, v); }
    void setWrapModeV(std::uint32_t v) { store(wrapModeV, v); }
    // Texture-stage state D3DTSS_TEXTURETRANSFORMFLAGS (24).
    void setCoordTransformFlags(std::uint32_t v) { store(coordTransformFlags, v); }
    // Low 24 bits: D3DTSS_TEXCOORDINDEX (11); high 8 bits: transform-source bits.
    void setCoordSource(std::uint32_t v) { store(coordSource, v); }

    std::uint32_t getMagFilter() const { return magFilter; }
    std::uint32_t getMinFilter() const { return minFilter; }
    std::uint32_t getMipFilter() const { return mipFilter; }
    std::uint32_t getWrapModeU() const { return wrapModeU; }
    std::uint32_t getWrapModeV() const { return wrapModeV; }
    std::uint32_t getCoordTransformFlags() const { return coordTransformFlags; }
    std::uint32_t getCoordSource() const { return coordSource; }

private:
    void store(std::uint32_t& field, std::uint32_t v)
    {
        markChanged();
        field = v;
    }

    CValueSlot<_com_ptr_t<IDirect3DBaseTexture9>> texture_;
    std::uint32_t magFilter = 1;
    std::uint32_t minFilter = 1;
    std::uint32_t mipFilter = 0;
    std::uint32_t wrapModeU = 1;
    std::uint32_t wrapModeV = 1;
    std::uint32_t coordTransformFlags = 0;
    CValueSlot<CMatrix> transform;
    std::uint32_t coordSource = 0;
};

} // namespace Brak
