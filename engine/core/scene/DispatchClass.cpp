/*
 * Answers IDispatch for engine objects by passing name lookup and invocation to a member table.
 * Both calls find the table anew through findDispatchMap, which prefers one bound to the object's
 * exact class over the virtual getDispatchMap. Without a table, names come back as unknown and
 * Invoke reports that the member was not found.
 */
#include "engine/core/scene/DispatchClass.h"

#include "engine/core/script/DispatchMap.h"

#include <typeinfo>

HRESULT JDispatchClass::QueryInterface(REFIID riid, void** object)
{
    if (riid == IID_IDispatch || riid == IID_IUnknown) {
        if (!object)
            return E_POINTER;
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

const Brak::CDispatchMap* JDispatchClass::findDispatchMap() const
{
    // typeid of *this gives the dynamic class, so a table bound to a base class is not found here.
    if (const Brak::CDispatchMap* map = Brak::findTypeDispatchMap(typeid(*this)))
        return map;
    return getDispatchMap();
}

HRESULT JDispatchClass::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (const Brak::CDispatchMap* map = findDispatchMap())
        return map->getIDsOfNames(names, count, ids);
    // Read as signed, so a count of 0 or one above the INT range returns S_OK with ids untouched.
    if (static_cast<INT>(count) < 1)
        return S_OK;
    if (!names || !ids)
        return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT JDispatchClass::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* exception, UINT* argError)
{
    if (const Brak::CDispatchMap* map = findDispatchMap())
        return map->invoke(this, id, flags, params, result, exception, argError);
    return DISP_E_MEMBERNOTFOUND;
}
