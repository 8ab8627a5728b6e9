// Brak::CD3DXInclude: the effect compiler's include handler. "name" opens
// the name from the root of the resource file system, <name> from its
// folder "shaders". Each opened file stays open (and mapped) until the
// compiler closes it. One process-wide instance; main thread only.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/scene/RefPtr.h"
#include "platform/d3dx9/D3DXEffect.h"

#include <cstddef>

namespace Brak {

class CD3DXInclude final : public ID3DXInclude {
public:
    // Opens the file (a missing one raises the resource error, which leaves
    // the compile unchanged) and keeps it until Close.
    HRESULT Open(D3DXINCLUDE_TYPE type, LPCSTR fileName, LPCVOID parentData, LPCVOID* data,
                                   UINT* bytes) override;
    // Forgets the file whose bytes start at data.
    HRESULT Close(LPCVOID data) override;

    // The number of files open through the handler.
    static std::size_t getOpenCount();
    // Forgets every open file.
    static void closeAll();
};

// The one include handler.
CD3DXInclude& getIncludeHandler();

} // namespace Brak
