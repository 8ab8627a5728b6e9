// Brak::CScriptSite: the host side a script engine would be given. It
// names one item, "gengine": the engine object. No script engine is
// created anywhere; the site is reached only from outside.
#pragma once

#include "engine/core/scene/DispatchClass.h"
#include "platform/com/ActiveScript.h"

namespace Brak {

class CScriptSite final : public IActiveScriptSite {
public:
    // The one site. It holds no data and its counting does nothing.
    static CScriptSite& instance();

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
    // "gengine" (any case) with SCRIPTINFO_IUNKNOWN: the engine object's
    // IDispatch with one reference (null when there is no engine). Out
    // pointers asked for by the mask must not be null. No type information.
    HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** typeInfo) override;
    HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT OnScriptError(IActiveScriptError*) override { return S_OK; }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }

private:
    CScriptSite() = default;
    ~CScriptSite() = default;
};

// The object scripts reach as "gengine". The engine registers itself when
// it is created and clears the entry (null) when it goes; not counted.
void setScriptEngineObject(JDispatchClass* engine);
JDispatchClass* getScriptEngineObject();

} // namespace Brak
