// JDispatchClass: a JClass that answers the automation interface.
// The IDispatch part counts on the JClass count. Name lookup and invocation
// are per class and go through the class's member table (engine/core/script).
#pragma once

#include "engine/core/scene/ComClass.h"
#include "platform/com/Dispatch.h"

namespace Brak {
class CDispatchMap;
}

// The marker interface: QueryInterface answers S_OK and hands out nothing.
inline constexpr IID IID_JDispatchClass = IID_BrakObject;

class JDispatchClass : public JClass, public IDispatch {
public:
    // IID_IDispatch / IID_IUnknown: the IDispatch pointer, one reference
    // added. IID_BrakObject: S_OK, nothing touched. Else E_NOINTERFACE.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return addRef(); }
    ULONG Release() override { return release(); }
    HRESULT GetTypeInfoCount(UINT* count) override;
    // No type information: always DISP_E_BADINDEX.
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;

    IDispatch* getDispatch() { return this; }

    // The member table this object answers through: one bound to its exact
    // class (Brak::findTypeDispatchMap), else getDispatchMap. Null: none.
    const Brak::CDispatchMap* findDispatchMap() const;

protected:
    // The nearest class's own table; classes with a table override this.
    // Tables do not chain: a class answers only the members of its table.
    virtual const Brak::CDispatchMap* getDispatchMap() const { return nullptr; }
};
