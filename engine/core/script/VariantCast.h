// Conversions between script values and engine objects.
#pragma once

#include "engine/core/scene/DispatchClass.h"
#include "engine/core/scene/RefPtr.h"
#include "platform/com/ComSupport.h"

namespace Brak {

// The engine object of class T behind an interface pointer already in
// hand, or null: null pointers, foreign automation objects (no
// IID_JDispatchClass) and objects of other classes. Adds no reference to
// the interface.
template <class T>
CRefPtr<T> dispatchCast(IDispatch* dispatch)
{
    if (!dispatch)
        return nullptr;
    // The marker hands out nothing; whatever a foreign object writes here
    // is neither used nor released.
    void* unused = nullptr;
    if (dispatch->QueryInterface(IID_JDispatchClass, &unused) != S_OK)
        return nullptr;
    JClass* object = static_cast<JDispatchClass*>(dispatch);
    return dynamic_cast<T*>(object);
}

// The engine object of class T that a script argument designates, or
// null. A non-object argument is converted to VT_DISPATCH first; when that
// fails the conversion's HRESULT is thrown as _com_error.
template <class T>
CRefPtr<T> variantCast(const VARIANT& argument)
{
    _variant_t object;
    if (const HRESULT hr = VariantChangeType(&object, &argument, 0, VT_DISPATCH); FAILED(hr))
        _com_issue_error(hr);
    return dispatchCast<T>(object.pdispVal);
}

// The script result for an engine object: VT_DISPATCH holding its
// IDispatch part with one reference added. Null throws _com_error(E_POINTER).
_variant_t toVariant(JDispatchClass* object);
template <class T>
_variant_t toVariant(const CRefPtr<T>& object)
{
    return toVariant(static_cast<JDispatchClass*>(object.get()));
}

// Invoke(id) as a method with one argument and no result.
HRESULT invokeWithArgument(IDispatch* dispatch, DISPID id, const VARIANT& argument);

} // namespace Brak
