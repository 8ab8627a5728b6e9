// Brak::JFresnelReflectionMap: a reflection map for water, computed on the
// processor from an environment texture and the sun.
//
// Texel (c, r) of an N x N map stands for u = c * 2/N - 1, v = r * 2/N - 1,
// moved onto the unit circle when outside it, and the direction
// R = (2u, 1 - d2, 2v) / (1 + d2): the centre looks up, the rim at the
// horizon. Mode 0 weights the sky by the Fresnel factor (alpha F), mode 1 by
// 0.75 F (alpha 1 - F), both adding a sun glint; mode 2 copies the source.
// A cube source is copied face by face.
#pragma once

#include "engine/core/math/Vector3.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scene/RefPtr.h"
#include "engine/core/values/AbstractValue.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>

namespace Brak {

class JFresnelReflectionMap : public JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>> {
public:
    using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;

    // The source is held (counted) and connected; no light.
    JFresnelReflectionMap(int mode, int size, TextureValue* source);
    // Clone-map copy: mode, size, light and source shared; no texture.
    JFresnelReflectionMap(const JFresnelReflectionMap& other, CloneMap* cloneMap);
    // Releases the source, then the light.
    ~JFresnelReflectionMap() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override { cloneAs(*this, out, cloneMap); }

    // Each setter marks the map changed once first.
    void setLight(JLight* light);
    JLight* getLight() const { return light.get(); }
    void setMode(int value);
    int getMode() const { return mode; }
    void setSize(int value);
    int getSize() const { return size; }
    void connectSource(TextureValue* value);
    TextureValue* getSource() const { return source.get(); }
    bool isSourceConnected() const { return sourceConnected; }
    // The source's texture (evaluated when out of date); null without one.
    IDirect3DBaseTexture9* getSourceTexture() const;
    // Connected source: replaced by a new own value holding texture (the
    // flag cleared); own source: texture stored into it, up to date.
    void setSourceTexture(IDirect3DBaseTexture9* texture);

    // One texel of a 2D map: source colour argb, light direction L and sun
    // colour (already x 0.4) as floats; returns the packed A8R8G8B8 texel.
    static std::uint32_t computeTexel(int mode, int size, int column, int row, std::uint32_t argb,
                                      const CVector3<float>& lightDirection, const CVector3<float>& sunColour);
    // The direction a texel stands for (corner texels on the rim).
    static CVector3<float> texelDirection(int size, int column, int row);
    // x * 255 + 0.5, rounded to nearest, clamped to 0..255.
    static std::uint8_t packChannel(float x);

    // A 2D map (X8R8G8B8 in mode 2, A8R8G8B8 otherwise) or a cube map
    // (A8R8G8B8), one level, managed; nothing for other sources.
    void onCreateDevice() override;
    void onLostDevice() override {}

protected:
    // Texture value validation, then depends on the source.
    void validate() override;
    // Drops the dependency (unless exiting), then the value invalidation.
    void invalidate() override;
    void evaluate() override;

private:
    void fill2D(IDirect3DTexture9& target, IDirect3DTexture9& sourceTexture);
    void fillCube(IDirect3DCubeTexture9& target, IDirect3DCubeTexture9& sourceTexture);

    int mode;
    int size;
    CRefPtr<JLight> light;
    CRefPtr<TextureValue> source;
    bool sourceConnected = true;
};

} // namespace Brak
