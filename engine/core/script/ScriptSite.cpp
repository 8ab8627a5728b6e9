/*
 * Gives a script engine access to one named host object. setScriptEngineObject keeps a plain,
 * uncounted pointer; GetItemInfo matches the requested name and hands out that object's IDispatch.
 * The pointer has to be set before a script asks for the item and cleared before the object goes.
 */
#include "engine/core/script/ScriptSite.h"

#include <string_view>

namespace Brak {

namespace {

JDispatchClass* engineObject = nullptr;

bool isEngineItem(LPCOLESTR name)
{
    if (!name)
        return false;
    // Only A to Z are folded, so the match does not depend on the locale.
    constexpr std::u16string_view item = u"gengine";
    std::size_t i = 0;
    for (; name[i] && i < item.size(); ++i) {
        char16_t c = name[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != item[i])
            return false;
    }
    // Both strings must end together: "gengin" stops at 6 of 7, and "gengine2" still has a
    // character left.
    return i == item.size() && name[i] == 0;
}

} // namespace

void setScriptEngineObject(JDispatchClass* engine) { engineObject = engine; }
JDispatchClass* getScriptEngineObject() { return engineObject; }

CScriptSite& CScriptSite::instance()
{
    static CScriptSite site;
    return site;
}

HRESULT CScriptSite::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IActiveScriptSite || riid == IID_IUnknown) {
        *object = static_cast<IActiveScriptSite*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CScriptSite::GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** typeInfo)
{
    // Requested outputs are nulled before the name is looked at, so a failed lookup leaves null
    // behind.
    if (mask & SCRIPTINFO_ITYPEINFO) {
        if (!typeInfo)
            return E_INVALIDARG;
        *typeInfo = nullptr;
    }
    if (mask & SCRIPTINFO_IUNKNOWN) {
        if (!item)
            return E_INVALIDARG;
        *item = nullptr;
    }
    if (!isEngineItem(name))
        return TYPE_E_ELEMENTNOTFOUND;
    if ((mask & SCRIPTINFO_IUNKNOWN) && engineObject) {
        IDispatch* dispatch = engineObject->getDispatch();
        // This reference belongs to the caller, who releases it.
        dispatch->AddRef();
        *item = dispatch;
    }
    return S_OK;
}

} // namespace Brak
