/*
 * Implements a media type that owns its format bytes, the shared pin queries, and the reference
 * counting and pin lookup of a video renderer. The renderer owns its single pin and gives it out
 * through EnumPins and FindPin. Query methods test their out pointer first and add a reference to
 * the interface they return.
 */
#include "platform/dshow/BaseClasses.h"

#include "platform/dshow/Pins.h"

CMediaType::CMediaType() : AM_MEDIA_TYPE{}
{
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type) : AM_MEDIA_TYPE(type)
{
    // The base copy took over the source's raw pointers. pUnk is dropped because no reference was
    // added for it, and SetFormat replaces pbFormat with a private copy.
    pUnk = nullptr;
    SetFormat(type.pbFormat, type.pbFormat ? type.cbFormat : 0);
}

CMediaType::CMediaType(const CMediaType& other) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(other)) {}

CMediaType& CMediaType::operator=(const CMediaType& other)
{
    if (this != &other) {
        // This also copies other's pbFormat, which must be redirected to the own vector below.
        static_cast<AM_MEDIA_TYPE&>(*this) = other;
        pUnk = nullptr;
        std::vector<BYTE> copy(other.format);
        format.swap(copy);
        cbFormat = static_cast<ULONG>(format.size());
        pbFormat = format.empty() ? nullptr : format.data();
    }
    return *this;
}

void CMediaType::SetFormat(const BYTE* data, ULONG length)
{
    if (data && length)
        format.assign(data, data + length);
    else
        format.clear();
    // Both fields mirror the vector and must be set again whenever it changes; an empty block is 0
    // and null.
    cbFormat = static_cast<ULONG>(format.size());
    pbFormat = format.empty() ? nullptr : format.data();
}

namespace platform::dshow {

HRESULT PinBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        AddRef();
        *object = static_cast<IPin*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT PinBase::ConnectedTo(IPin** pin)
{
    if (!pin)
        return E_POINTER;
    *pin = connected;
    if (!connected)
        return VFW_E_NOT_CONNECTED;
    connected->AddRef();
    return S_OK;
}

HRESULT PinBase::QueryDirection(PIN_DIRECTION* dir)
{
    if (!dir)
        return E_POINTER;
    *dir = direction;
    return S_OK;
}

HRESULT PinBase::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    // The plain struct copy below shares the pin's format pointer, so the caller must not free it.
    if (!type)
        return E_POINTER;
    if (!connected)
        return VFW_E_NOT_CONNECTED;
    *type = mediaType;
    return S_OK;
}

HRESULT PinEnumerator::Next(ULONG count, IPin** out, ULONG* fetched)
{
    return nextItems(pins, next, count, out, fetched);
}

HRESULT findPin(IBaseFilter* owner, const std::vector<PinBase*>& pins, LPCWSTR id, IPin** pin)
{
    (void)owner;
    if (!id || !pin)
        return E_POINTER;
    for (PinBase* p : pins) {
        if (p->id == id) {
            p->AddRef();
            *pin = p;
            return S_OK;
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

} // namespace platform::dshow

// The count starts at 0, so the creator must call AddRef before any Release.
CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* hr)
    : clsid(clsid), pin(std::make_unique<platform::dshow::RendererPin>(this))
{
    (void)name, (void)outer, (void)hr;
}

// Defaulted here because deleting the pin needs the full RendererPin type, which the header only
// declares.
CBaseVideoRenderer::~CBaseVideoRenderer() = default;

HRESULT CBaseVideoRenderer::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IBaseFilter) {
        AddRef();
        *object = static_cast<IBaseFilter*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CBaseVideoRenderer::AddRef() { return ++references; }

ULONG CBaseVideoRenderer::Release()
{
    // The result is kept in a local since no member may be read after the delete. The atomic
    // decrement lets just one thread see 0.
    const ULONG left = --references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CBaseVideoRenderer::EnumPins(IEnumPins** pins)
{
    if (!pins)
        return E_POINTER;
    *pins = new platform::dshow::PinEnumerator(this, {pin.get()});
    return S_OK;
}

HRESULT CBaseVideoRenderer::FindPin(LPCWSTR id, IPin** out)
{
    return platform::dshow::findPin(this, {pin.get()}, id, out);
}
