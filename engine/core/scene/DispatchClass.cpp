#include "engine/core/scene/DispatchClass.h"

HRESULT JDispatchClass::QueryInterface(REFIID riid, void** object)
{
    if (riid == IID_IDispatch || riid == IID_IUnknown) {
        if (object)
            *object = static_cast<IDispatch*>(this);
        addRef();
        return S_OK;
    }
    if (riid == IID_BrakObject)
        return S_OK;
    return E_NOINTERFACE;
}

HRESULT JDispatchClass::GetTypeInfoCount(UINT* count)
{
    if (count)
        *count = 0;
    return S_OK;
}

HRESULT JDispatchClass::GetTypeInfo(UINT, LCID, ITypeInfo**) { return DISP_E_BADINDEX; }

HRESULT JDispatchClass::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids)
{
    for (UINT i = 0; ids && i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT JDispatchClass::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return DISP_E_MEMBERNOTFOUND;
}
