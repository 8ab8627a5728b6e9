// Failures of Direct3D calls that a caller cannot handle, and the COM error
// raised when a device object is required but missing.
#pragma once

#include "platform/win32/WinTypes.h"

#include <stdexcept>

// A failed Direct3D call; the text is the DirectX name of the code.
class CDirectX_Exception : public std::runtime_error {
public:
    explicit CDirectX_Exception(HRESULT hr);
    HRESULT getResult() const { return result; }

private:
    HRESULT result;
};

namespace Brak {

// Throws CDirectX_Exception when hr is a failure; returns hr otherwise.
HRESULT checkDirectX(HRESULT hr);

// Raises the program's COM error for hr (E_POINTER for a missing device).
[[noreturn]] void raiseComError(HRESULT hr);

} // namespace Brak
