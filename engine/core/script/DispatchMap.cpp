/*
 * Turns a static member table into two linked structures, names to DISPIDs and DISPIDs to
 * handlers, and answers automation calls from them. A caller first resolves a name to a DISPID,
 * then invokes by that number, which indexes the handler vector at DISPID + 4. The tables don't
 * change after construction. Exceptions thrown by a handler end in invoke as HRESULTs.
 */
#include "engine/core/script/DispatchMap.h"

#include "platform/com/ComSupport.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace Brak {

namespace {

char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

void fillException(EXCEPINFO* exception, const char* what)
{
    if (!exception)
        return;
    *exception = EXCEPINFO{};
    exception->scode = E_FAIL;
    const std::u16string text = multiByteToWide(CP_ACP, what ? what : "");
    exception->bstrDescription = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

} // namespace

bool CMemberNameLess::operator()(std::u16string_view a, std::u16string_view b) const
{
    // Lookup and insertion share this order, so "Time" and "TIME" are one key.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char16_t x, char16_t y) { return fold(x) < fold(y); });
}

CDispatchMap::CDispatchMap(const CEntry* table) : handlers(5, nullptr)
{
    for (const CEntry* row = table; row && row->name; ++row) {
        const std::u16string name = row->name;
        if (row->dispid != DISPID_UNKNOWN) {
            if (row->dispid < -4)
                throw std::invalid_argument("CDispatchMap: member DISPID below -4");
            // The offset of 4 puts DISPID -4 in slot 0 and DISPID 0 in slot 4.
            const std::size_t slot = static_cast<std::size_t>(row->dispid + 4);
            if (!name.empty())
                names.insert_or_assign(name, row->dispid);
            if (handlers.size() <= slot)
                handlers.resize(slot + 1, nullptr);
            // A repeated DISPID replaces the handler, while names registered earlier still lead to
            // it.
            handlers[slot] = row->handler;
        } else if (!name.empty()) {
            // The next number follows the highest slot so far: after an explicit 10 there are 15
            // slots, so this row gets 11. The name must be stored before push_back changes the
            // size.
            names.insert_or_assign(name, static_cast<DISPID>(handlers.size()) - 4);
            handlers.push_back(row->handler);
        }
    }
}

CDispatchMap::~CDispatchMap()
{
    names.clear();
    handlers.clear();
}

DISPID CDispatchMap::find(std::u16string_view name) const
{
    const auto it = names.find(name);
    return it == names.end() ? DISPID_UNKNOWN : it->second;
}

HRESULT CDispatchMap::getIDsOfNames(LPOLESTR* nameList, UINT count, DISPID* ids) const
{
    if (static_cast<INT>(count) < 1)
        return S_OK;
    if (!nameList || !ids)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        // The loop goes on after an unknown name, so every entry of ids is set.
        ids[i] = nameList[i] ? find(nameList[i]) : DISPID_UNKNOWN;
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT CDispatchMap::invoke(JDispatchClass* object, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* exception, UINT* argError) const
{
    // For a negative id the unsigned sum wraps back into range: -4 gives 0. The first test must
    // therefore reject lower values.
    if (id < -4 || static_cast<std::size_t>(id) + 4 >= handlers.size())
        return DISP_E_MEMBERNOTFOUND;
    const DispatchHandler handler = handlers[static_cast<std::size_t>(id) + 4];
    // Reserved slots and gaps left by explicit DISPIDs are null.
    if (!handler)
        return DISP_E_MEMBERNOTFOUND;
    // Handlers can thus read params without a null check.
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    if (!params)
        params = &none;
    if (params->cArgs > 0 && !params->rgvarg)
        return E_INVALIDARG;
    try {
        return handler(object, flags, params, result, exception, argError);
    } catch (const _com_error& e) {
        // The error's own HRESULT is returned and the EXCEPINFO stays untouched.
        return e.Error();
    } catch (const std::exception& e) {
        fillException(exception, e.what());
        return DISP_E_EXCEPTION;
    } catch (...) {
        fillException(exception, "unknown exception");
        return DISP_E_EXCEPTION;
    }
}

} // namespace Brak
