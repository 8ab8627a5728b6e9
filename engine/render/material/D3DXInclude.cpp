#include "engine/render/material/D3DXInclude.h"

#include "engine/core/files/ResourceSystem.h"

#include <unordered_map>

namespace Brak {

namespace {

std::unordered_map<const void*, CRefPtr<JMappedMemory>>& openIncludes()
{
    static std::unordered_map<const void*, CRefPtr<JMappedMemory>> files;
    return files;
}

} // namespace

HRESULT CD3DXInclude::Open(D3DXINCLUDE_TYPE type, LPCSTR fileName, LPCVOID, LPCVOID* data, UINT* bytes)
{
    if (!fileName || !data || !bytes)
        return E_INVALIDARG;
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, fileName, type == D3DXINC_SYSTEM ? "shaders" : nullptr);
    const void* start = file->getData();
    *data = start;
    *bytes = file->getSize();
    openIncludes().insert_or_assign(start, std::move(file));
    return S_OK;
}

HRESULT CD3DXInclude::Close(LPCVOID data)
{
    openIncludes().erase(data);
    return S_OK;
}

std::size_t CD3DXInclude::getOpenCount() { return openIncludes().size(); }

void CD3DXInclude::closeAll() { openIncludes().clear(); }

CD3DXInclude& getIncludeHandler()
{
    static CD3DXInclude handler;
    return handler;
}

} // namespace Brak
