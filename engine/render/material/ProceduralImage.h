// Brak::JProceduralImage: a texture value filled by a texture shader. The
// texture (one level, managed pool) is created with the device; every
// evaluation fills it. A shader with an integer "time" gets the engine
// clock's milliseconds before each fill and is filled again every frame.
#pragma once

#include "engine/core/values/AbstractValue.h"
#include "platform/d3dx9/D3DXEffect.h"

namespace Brak {

class JProceduralImage : public JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>> {
public:
    // A texture of width x height in format, filled by shader (counted).
    JProceduralImage(D3DFORMAT format, UINT width, UINT height, ID3DXTextureShader* shader);
    // Clone-map copy: the same shader and shape; no texture.
    JProceduralImage(const JProceduralImage& source, CloneMap* cloneMap);
    ~JProceduralImage() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    D3DFORMAT getFormat() const { return format; }
    UINT getWidth() const { return width; }
    UINT getHeight() const { return height; }
    ID3DXTextureShader* getTextureShader() const { return textureShader; }
    // The shader's "time" constant (found at validation), or null.
    D3DXHANDLE getTimeConstant() const { return timeConstant; }

    // Creates the texture; the next read fills it.
    void onCreateDevice() override;

protected:
    // The base registration, then follows the clock when the shader has "time".
    void validate() override;
    void invalidate() override;
    // Sets "time", then fills the texture (when there is one).
    void evaluate() override;

private:
    D3DXHANDLE timeConstant = nullptr;
    UINT width;
    UINT height;
    D3DFORMAT format;
    _com_ptr_t<ID3DXTextureShader> textureShader;
};

} // namespace Brak
