/*
 * Wraps an engine object as a script value, and calls a script method with a single argument.
 */
#include "engine/core/script/VariantCast.h"

namespace Brak {

_variant_t toVariant(JDispatchClass* object)
{
    if (!object)
        _com_issue_error(E_POINTER);
    return _variant_t(object->getDispatch(), true);
}

HRESULT invokeWithArgument(IDispatch* dispatch, DISPID id, const VARIANT& argument)
{
    if (!dispatch)
        return E_POINTER;
    VARIANT copy = argument;
    DISPPARAMS params = {&copy, nullptr, 1, 0};
    EXCEPINFO exception{};
    UINT argError = 0;
    const HRESULT hr = dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &exception, &argError);
    // Invoke may fill these strings when the method raises an exception, and the caller must free
    // them; SysFreeString accepts null.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
}

} // namespace Brak
