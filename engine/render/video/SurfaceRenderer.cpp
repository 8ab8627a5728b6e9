/*
 * Receives decoded video frames from a DirectShow graph and writes them into an off-screen
 * Direct3D surface. The back buffer's format decides which media type is offered, the agreed type
 * then fixes the frame size, row pitch and surface, and each sample is converted into that
 * surface. A busy flag guards the surface during uploads, and a counter tells the consumer that
 * new frames have arrived.
 */
#include "engine/render/video/SurfaceRenderer.h"

#include "platform/d3dx9/D3DXTex.h"

#include <cstdlib>
#include <cstring>

namespace Brak {

CSurfaceRenderer::CSurfaceRenderer(IDirect3DDevice9* device, HRESULT* hr)
    : CBaseVideoRenderer(CLSID_SurfaceRenderer, "SURFACERENDERER", nullptr, hr), device(device)
{
    // The filter holds its own reference to the device for its whole life; the destructor gives it
    // back.
    device->AddRef();
    IDirect3DSurface9* back = nullptr;
    HRESULT result = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    if (SUCCEEDED(result)) {
        D3DSURFACE_DESC desc{};
        result = back->GetDesc(&desc);
        back->Release();
        backBufferFormat = desc.Format;
        switch (desc.Format) {
        case D3DFMT_R5G6B5: subtype = MEDIASUBTYPE_RGB565; break;
        case D3DFMT_X1R5G5B5: subtype = MEDIASUBTYPE_RGB555; break;
        case D3DFMT_X8R8G8B8: subtype = MEDIASUBTYPE_RGB32; break;
        // Any other back buffer format falls back to 24-bit frames, which the upload converts.
        default: subtype = MEDIASUBTYPE_RGB24; break;
        }
    }
    // Written only on failure, so a success here does not hide an error the base class may have
    // stored.
    if (hr && FAILED(result))
        *hr = result;
}

CSurfaceRenderer::~CSurfaceRenderer()
{
    if (surface)
        surface->Release();
    device->Release();
}

HRESULT CSurfaceRenderer::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    // SetMediaType reads the format block as a VIDEOINFOHEADER, so other format types are refused
    // here.
    if (*type->FormatType() != FORMAT_VideoInfo)
        return E_INVALIDARG;
    if (*type->Type() != MEDIATYPE_Video)
        return E_FAIL;
    // RGB24 is accepted whatever the back buffer's format, as the upload converts it.
    if (*type->Subtype() == subtype || *type->Subtype() == MEDIASUBTYPE_RGB24)
        return S_OK;
    return E_FAIL;
}

HRESULT CSurfaceRenderer::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position != 0)
        return E_UNEXPECTED;
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(&subtype);
    return S_OK;
}

HRESULT CSurfaceRenderer::SetMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    // Makes sure the copy below does not read past the end of the format block.
    if (!type->Format() || type->FormatLength() < sizeof(VIDEOINFOHEADER))
        return E_INVALIDARG;
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, type->Format(), sizeof vih);
    width = UINT(vih.bmiHeader.biWidth);
    // The sign of biHeight tells the row order, not the size, so only its magnitude is kept.
    height = UINT(std::abs(vih.bmiHeader.biHeight));
    UINT bytes = 3;
    if (*type->Subtype() == MEDIASUBTYPE_RGB565) {
        sourceFormat = D3DFMT_R5G6B5;
        bytes = 2;
    } else if (*type->Subtype() == MEDIASUBTYPE_RGB555) {
        sourceFormat = D3DFMT_X1R5G5B5;
        bytes = 2;
    } else if (*type->Subtype() == MEDIASUBTYPE_RGB32) {
        sourceFormat = D3DFMT_X8R8G8B8;
        bytes = 4;
    } else {
        sourceFormat = D3DFMT_R8G8B8;
    }
    // Rows of a bitmap are padded to 4 bytes: 5 pixels of 3 bytes take 15, which becomes 16.
    pitch = (width * bytes + 3) & ~3u;
    if (surface) {
        surface->Release();
        // Nulled before the new surface is made, so that if creation fails DoRenderSample refuses
        // frames instead of using a released surface.
        surface = nullptr;
    }
    HRESULT hr = device->CreateOffscreenPlainSurface(width, height, backBufferFormat, D3DPOOL_DEFAULT, &surface, nullptr);
    if (FAILED(hr))
        return hr;
    D3DLOCKED_RECT locked{};
    hr = surface->LockRect(&locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    // Blanks the surface until the first frame arrives. Steps by the locked pitch, which the
    // driver chooses and which may be wider than a row of pixels.
    for (UINT y = 0; y < height; ++y)
        std::memset(static_cast<BYTE*>(locked.pBits) + std::size_t(y) * std::size_t(locked.Pitch), 0, std::size_t(locked.Pitch));
    surface->UnlockRect();
    return S_OK;
}

HRESULT CSurfaceRenderer::DoRenderSample(IMediaSample* sample)
{
    // Drops the frame instead of waiting when someone else holds the surface. From here on each
    // way out has to release busy.
    if (!tryTakeBusy())
        return S_FALSE;
    if (!surface) {
        releaseBusy();
        return E_UNEXPECTED;
    }
    BYTE* data = nullptr;
    HRESULT hr = sample ? sample->GetPointer(&data) : E_POINTER;
    // The sample must hold every padded row: 320 x 240 at 24 bits needs 960 x 240 = 230400 bytes.
    if (SUCCEEDED(hr) && std::size_t(sample->GetActualDataLength()) < std::size_t(pitch) * height)
        hr = E_INVALIDARG;
    if (SUCCEEDED(hr)) {
        // Bottom-up: start at the last row and walk upwards.
        const RECT rect = {0, 0, LONG(width), LONG(height)};
        const BYTE* lastRow = data + std::size_t(pitch) * (height - 1);
        // The negative pitch wraps in UINT and steps back one row at a time: with pitch 16 and
        // height 2, reading starts at data + 16 and goes on at data. No filter is needed, as
        // source and surface have the same size.
        hr = D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, lastRow, sourceFormat, UINT(-INT(pitch)), nullptr, &rect,
            D3DX_FILTER_NONE, 0);
        if (SUCCEEDED(hr))
            ++pending;
    }
    releaseBusy();
    return hr;
}

} // namespace Brak
