// CoCreateInstance over the classes the platform layer provides.
#pragma once

#include "platform/com/Unknown.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr HRESULT REGDB_E_CLASSNOTREG = makeHResult(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = makeHResult(0x80040110u);

// Known classes: CLSID_FilterGraph. Others give REGDB_E_CLASSNOTREG; an
// outer object gives CLASS_E_NOAGGREGATION.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);
