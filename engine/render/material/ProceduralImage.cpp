/*
 * Creates a texture along with the device and fills it from a D3DX texture shader whenever the
 * value is evaluated. validate looks up the shader's "time" constant and, if it exists, ties the
 * value to the engine clock; invalidate undoes that tie. onCreateDevice makes just the empty
 * texture and leaves the value not valid, so the filling waits for evaluate.
 */
#include "engine/render/material/ProceduralImage.h"

#include "engine/core/values/Clock.h"
#include "engine/render/core/DirectXException.h"
#include "engine/render/core/RenderDevice.h"
#include "platform/d3dx9/D3DXTex.h"

namespace Brak {

JProceduralImage::JProceduralImage(D3DFORMAT textureFormat, UINT textureWidth, UINT textureHeight,
                                   ID3DXTextureShader* shader)
    : width(textureWidth), height(textureHeight), format(textureFormat), textureShader(shader)
{
}

JProceduralImage::JProceduralImage(const JProceduralImage& source, CloneMap* cloneMap)
    : JAbstractValue(source, cloneMap), width(source.width), height(source.height), format(source.format),
      textureShader(source.textureShader)
{
}

JProceduralImage::~JProceduralImage() = default;

void JProceduralImage::clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const
{
    cloneAs(*this, out, cloneMap);
}

void JProceduralImage::validate()
{
    JAbstractValue::validate();
    timeConstant = textureShader ? textureShader->GetConstantByName(nullptr, "time") : nullptr;
    if (timeConstant)
        addTo(getClock());
}

void JProceduralImage::invalidate()
{
    JAbstractValue::invalidate();
    // The handle doubles as the record that validate made the clock link, so it is tested here
    // before it is cleared.
    if (timeConstant)
        removeFrom(getClock());
    timeConstant = nullptr;
}

void JProceduralImage::onCreateDevice()
{
    IDirect3DDevice9& device = requireDevice();
    IDirect3DTexture9* created = nullptr;
    checkDirectX(D3DXCreateTexture(&device, width, height, 1, 0, format, D3DPOOL_MANAGED, &created));
    _com_ptr_t<IDirect3DTexture9> texture;
    // Attach takes over the creation reference without adding one.
    texture.Attach(created);
    setComValue(_com_ptr_t<IDirect3DBaseTexture9>(static_cast<IDirect3DBaseTexture9*>(texture)));
    setValid(false);
}

void JProceduralImage::evaluate()
{
    JAbstractValue_1::evaluate();
    // A handle implies a shader, since validate looks it up through textureShader.
    if (timeConstant)
        checkDirectX(textureShader->SetInt(timeConstant, static_cast<INT>(getClock().getTime())));
    if (!value || !textureShader)
        return;
    IDirect3DTexture9* texture = nullptr;
    // The value is held as a base texture, but the fill needs the 2D interface; owned releases the
    // reference gained here.
    checkDirectX(value->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture)));
    _com_ptr_t<IDirect3DTexture9> owned;
    owned.Attach(texture);
    checkDirectX(D3DXFillTextureTX(owned, textureShader));
}

} // namespace Brak
