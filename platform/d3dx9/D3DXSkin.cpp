#include "platform/d3dx9/D3DXSkin.h"

HRESULT D3DXCreateSkinInfoFVF(DWORD, DWORD, DWORD, ID3DXSkinInfo** skinInfo)
{
    if (skinInfo)
        *skinInfo = nullptr;
    return E_NOTIMPL;
}
