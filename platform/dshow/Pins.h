// Pins and the small filter base shared by the graph's own filters and the
// renderer base class. Internal to platform/dshow.
#pragma once

#include "platform/dshow/BaseClasses.h"

#include <string>
#include <vector>

namespace platform::dshow {

// A pin belongs to its filter: its references are the filter's.
class PinBase : public IPin {
public:
    PinBase(IBaseFilter* owner, PIN_DIRECTION direction, std::u16string id)
        : owner(owner), direction(direction), id(std::move(id))
    {
    }
    virtual ~PinBase() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return owner->AddRef(); }
    ULONG Release() override { return owner->Release(); }
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;

    IBaseFilter* owner;
    PIN_DIRECTION direction;
    std::u16string id;
    PinBase* connected = nullptr;  // not counted: both ends live in one graph
    CMediaType mediaType;
};

class RendererPin : public PinBase {
public:
    explicit RendererPin(CBaseVideoRenderer* renderer) : PinBase(renderer, PINDIR_INPUT, u"In"), renderer(renderer) {}
    CBaseVideoRenderer* renderer;
};

// IEnum*::Next over a fixed list: hands out up to count items from next on,
// each with a reference added.
template <class Item, class Out>
HRESULT nextItems(const std::vector<Item*>& items, std::size_t& next, ULONG count, Out** out, ULONG* fetched)
{
    if (!out)
        return E_POINTER;
    ULONG n = 0;
    while (n < count && next < items.size()) {
        out[n] = items[next++];
        out[n]->AddRef();
        ++n;
    }
    if (fetched)
        *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

// An enumerator over a fixed list of pins, holding a reference to their
// filter.
class PinEnumerator : public IEnumPins {
public:
    PinEnumerator(IBaseFilter* owner, std::vector<PinBase*> pins) : owner(owner), pins(std::move(pins)) { owner->AddRef(); }
    virtual ~PinEnumerator() { owner->Release(); }

    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override
    {
        const ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Next(ULONG count, IPin** out, ULONG* fetched) override;
    HRESULT Reset() override
    {
        next = 0;
        return S_OK;
    }

private:
    IBaseFilter* owner;
    std::vector<PinBase*> pins;
    std::size_t next = 0;
    ULONG references = 1;
};

HRESULT findPin(IBaseFilter* owner, const std::vector<PinBase*>& pins, LPCWSTR id, IPin** pin);

} // namespace platform::dshow
