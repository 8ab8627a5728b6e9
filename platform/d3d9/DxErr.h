// Names of the HRESULTs the DirectX stand-ins return.
#pragma once

#include "platform/win32/WinTypes.h"

// The constant's name ("D3DERR_INVALIDCALL"), or "Unknown" for a code the
// layer never returns.
const char* DXGetErrorString9(HRESULT hr);
