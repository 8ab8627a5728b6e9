/*
 * Answers QueryInterface for objects counted by JClass: IUnknown gets a reference, the engine's
 * marker id just S_OK.
 */
#include "engine/core/scene/ComClass.h"

HRESULT JComClass::QueryInterface(REFIID riid, void** object)
{
    if (riid == IID_IUnknown) {
        if (object)
            *object = static_cast<IUnknown*>(this);
        addRef();
        return S_OK;
    }
    if (riid == IID_BrakObject)
        return S_OK;
    return E_NOINTERFACE;
}
