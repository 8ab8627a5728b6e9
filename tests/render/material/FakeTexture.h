// A counted stand-in for a Direct3D texture, for tests without a device.
#pragma once

#include "platform/d3d9/D3D9.h"

#include <cstring>

namespace texturetest {

struct FakeTexture : IDirect3DBaseTexture9 {
    // The count starts at one for the test's own hold, so a fake can live on the stack or in an
    // array. Release deletes nothing, even at zero.
    int refs = 1;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // One interface is answered; a query for any other identifier nulls the out pointer and
        // leaves the count alone.
        if (std::memcmp(&riid, &IID_IDirect3DBaseTexture9, sizeof riid) == 0) {
            *object = static_cast<IDirect3DBaseTexture9*>(this);
            // A successful query hands out a reference that the caller must release.
            ++refs;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return 1; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return S_OK; }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_NONE; }
    void GenerateMipSubLevels() override {}
};

} // namespace texturetest
