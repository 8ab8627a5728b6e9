#include "engine/render/core/DirectXException.h"

#include "platform/d3d9/DxErr.h"

#include "platform/com/ComSupport.h"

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
    _com_issue_error(hr);
}

} // namespace Brak
