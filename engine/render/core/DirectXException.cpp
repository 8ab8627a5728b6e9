#include "engine/render/core/DirectXException.h"

#include "engine/core/files/MappedMemory.h"
#include "platform/d3d9/DxErr.h"

#include "platform/com/ComSupport.h"

CDirectX_Exception::CDirectX_Exception(HRESULT hr) : std::runtime_error(DXGetErrorString9(hr)), result(hr) {}

CDirectX_Exception::CDirectX_Exception(HRESULT hr, const std::string& context)
    : std::runtime_error(context + ": " + DXGetErrorString9(hr)), result(hr)
{
}

namespace Brak {

HRESULT checkDirectX(HRESULT hr)
{
    if (FAILED(hr))
        throw CDirectX_Exception(hr);
    return hr;
}

std::string textureFileContext(JMappedMemory& file) { return "Cannot create texture from \"" + file.getName() + "\""; }

HRESULT checkTextureFile(HRESULT hr, JMappedMemory& file)
{
    if (FAILED(hr))
        throw CDirectX_Exception(hr, textureFileContext(file));
    return hr;
}

void raiseComError(HRESULT hr)
{
    _com_issue_error(hr);
}

} // namespace Brak
