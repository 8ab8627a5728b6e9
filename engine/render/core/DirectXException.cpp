#include "engine/render/core/DirectXException.h"

#include "platform/d3d9/DxErr.h"

#if __has_include("platform/com/ComSupport.h")
#include "platform/com/ComSupport.h"
#define BRAK_HAVE_COM_ERROR 1
#endif

CDirectX_Exception::CDirectX_Exception(HRESULT hr) : std::runtime_error(DXGetErrorString9(hr)), result(hr) {}

namespace Brak {

HRESULT checkDirectX(HRESULT hr)
{
    if (FAILED(hr))
        throw CDirectX_Exception(hr);
    return hr;
}

void raiseComError(HRESULT hr)
{
#ifdef BRAK_HAVE_COM_ERROR
    _com_issue_error(hr);
#else
    // Until the COM support classes are in the tree, the code travels as a
    // Direct3D failure.
    throw CDirectX_Exception(hr);
#endif
}

} // namespace Brak
