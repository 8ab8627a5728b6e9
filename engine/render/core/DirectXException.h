// Failures of Direct3D calls that a caller cannot handle, and the COM error
// raised when a device object is required but missing.
#pragma once

#include "platform/win32/WinTypes.h"

#include <stdexcept>
#include <string>

class JMappedMemory;

// A failed Direct3D call; the text is the DirectX name of the code, after
// the context when there is one ("<context>: <name>", one line).
class CDirectX_Exception : public std::runtime_error {
public:
    explicit CDirectX_Exception(HRESULT hr);
    CDirectX_Exception(HRESULT hr, const std::string& context);
    HRESULT getResult() const { return result; }

private:
    HRESULT result;
};

namespace Brak {

// Throws CDirectX_Exception when hr is a failure; returns hr otherwise.
HRESULT checkDirectX(HRESULT hr);
// The same for a call on the bytes of an image file: the error names the
// file, as in textureFileContext.
HRESULT checkTextureFile(HRESULT hr, JMappedMemory& file);
// Cannot create texture from "<name>".
std::string textureFileContext(JMappedMemory& file);

// Raises the program's COM error for hr (E_POINTER for a missing device).
[[noreturn]] void raiseComError(HRESULT hr);

} // namespace Brak
