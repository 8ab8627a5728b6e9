// Base classes for filters written by the program: the media type helper
// and the video renderer with its one input pin "In".
#pragma once

#include "platform/dshow/DShow.h"

#include <atomic>
#include <memory>
#include <vector>

// An AM_MEDIA_TYPE that owns its format block.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    CMediaType(const AM_MEDIA_TYPE& type);
    CMediaType(const CMediaType& other);
    CMediaType& operator=(const CMediaType& other);
    ~CMediaType() = default;

    const GUID* Type() const { return &majortype; }
    const GUID* Subtype() const { return &subtype; }
    const GUID* FormatType() const { return &formattype; }
    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    void SetType(const GUID* type) { majortype = *type; }
    void SetSubtype(const GUID* type) { subtype = *type; }
    void SetFormatType(const GUID* type) { formattype = *type; }
    // Copies length bytes as the format block.
    void SetFormat(const BYTE* format, ULONG length);

private:
    std::vector<BYTE> format;
};

namespace platform::dshow {
class RendererPin;
}

// A video renderer: the graph offers media types through CheckMediaType,
// settles one with SetMediaType, then hands every frame to DoRenderSample
// on its worker thread.
class CBaseVideoRenderer : public IBaseFilter {
public:
    // hr is left untouched (the construction cannot fail).
    CBaseVideoRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* hr);
    virtual ~CBaseVideoRenderer();

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;

    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType* type) { (void)position, (void)type; return E_UNEXPECTED; }
    virtual HRESULT SetMediaType(const CMediaType* type) { (void)type; return S_OK; }
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;

    // Called by the graph's worker with each frame.
    HRESULT Receive(IMediaSample* sample) { return DoRenderSample(sample); }
    const CLSID& classId() const { return clsid; }

private:
    CLSID clsid;
    std::atomic<ULONG> references{0};
    std::unique_ptr<platform::dshow::RendererPin> pin;
};
