#include "platform/com/ComCreate.h"

#include "platform/dshow/DShow.h"

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object)
{
    (void)context;
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (clsid == CLSID_FilterGraph)
        return platform::dshow::createFilterGraph(riid, object);
    return REGDB_E_CLASSNOTREG;
}
