// CSurfaceRenderer: the video renderer filter that copies each frame into
// an off-screen surface in the back buffer's format. The graph's worker
// thread uploads frames; the playing loop takes them from the main thread.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/dshow/BaseClasses.h"

#include <atomic>

namespace Brak {

// {8A73C61B-6DEC-4BB3-842B-08C87E023222}
inline constexpr CLSID CLSID_SurfaceRenderer = {0x8A73C61B, 0x6DEC, 0x4BB3, {0x84, 0x2B, 0x08, 0xC8, 0x7E, 0x02, 0x32, 0x22}};

class CSurfaceRenderer : public CBaseVideoRenderer {
public:
    // Picks the subtype from the back buffer's format; a failure to read
    // the back buffer is stored in hr.
    CSurfaceRenderer(IDirect3DDevice9* device, HRESULT* hr);
    ~CSurfaceRenderer() override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;

    // Takes busy when it is free: true when this caller now holds it.
    bool tryTakeBusy()
    {
        bool expected = false;
        return busy.compare_exchange_strong(expected, true);
    }
    void releaseBusy() { busy = false; }

    IDirect3DSurface9* getSurface() const { return surface; }
    const GUID& getSubtype() const { return subtype; }
    D3DFORMAT getSourceFormat() const { return sourceFormat; }
    UINT getPitch() const { return pitch; }

    std::atomic<int> pending{0};

private:
    IDirect3DDevice9* device;
    IDirect3DSurface9* surface = nullptr;
    GUID subtype = MEDIASUBTYPE_RGB24;
    D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
    D3DFORMAT sourceFormat = D3DFMT_R8G8B8;
    UINT width = 0;
    UINT height = 0;
    UINT pitch = 0;
    std::atomic<bool> busy{false};
};

} // namespace Brak
