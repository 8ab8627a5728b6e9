#include "platform/d3dx9/D3DXEffect.h"

#include "platform/d3d9/DeviceImpl.h"

#include <cstring>
#include <vector>

namespace {

class Buffer final : public Brak::d3d9::RefCounted<ID3DXBuffer> {
public:
    explicit Buffer(DWORD size) : bytes_(size) {}
    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }
    LPVOID GetBufferPointer() override { return bytes_.data(); }
    DWORD GetBufferSize() override { return DWORD(bytes_.size()); }

private:
    std::vector<BYTE> bytes_;
};

} // namespace

HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** buffer)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = new Buffer(numBytes);
    return D3D_OK;
}

HRESULT D3DXCreateEffect(IDirect3DDevice9*, LPCVOID, UINT, const D3DXMACRO*, ID3DXInclude*, DWORD, ID3DXEffectPool*,
    ID3DXEffect** effect, ID3DXBuffer** errors)
{
    if (effect)
        *effect = nullptr;
    if (errors)
        *errors = nullptr;
    return E_NOTIMPL;
}

HRESULT D3DXCompileShader(LPCSTR, UINT, const D3DXMACRO*, ID3DXInclude*, LPCSTR, LPCSTR, DWORD, ID3DXBuffer** shader,
    ID3DXBuffer** errors, ID3DXConstantTable** constants)
{
    if (shader)
        *shader = nullptr;
    if (errors)
        *errors = nullptr;
    if (constants)
        *constants = nullptr;
    return E_NOTIMPL;
}

HRESULT D3DXCreateTextureShader(const DWORD*, ID3DXTextureShader** textureShader)
{
    if (textureShader)
        *textureShader = nullptr;
    return E_NOTIMPL;
}

HRESULT D3DXFillTextureTX(IDirect3DTexture9*, ID3DXTextureShader*) { return E_NOTIMPL; }
