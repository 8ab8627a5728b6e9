// Calls automation members by name, the way a script host would, so tests
// read like the member tables.
#pragma once

#include "engine/core/scene/DispatchClass.h"
#include "engine/core/script/DispatchMap.h"
#include "platform/com/ComSupport.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace ScriptTest {

struct Answer {
    HRESULT hr = S_OK;
    _variant_t result;
};

inline DISPID dispidOf(IDispatch* object, const char16_t* name)
{
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    return id;
}

// Invokes by DISPID with the arguments in script order; withResult asks
// for a result VARIANT.
inline Answer invokeId(IDispatch* object, DISPID id, WORD flags, std::initializer_list<_variant_t> args,
                       bool withResult = true)
{
    std::vector<VARIANT> reversed(args.size());
    std::size_t i = args.size();
    for (const _variant_t& a : args)
        reversed[--i] = a; // shallow: the _variant_t keeps ownership
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(args.size()), 0};
    Answer answer;
    answer.hr = object->Invoke(id, IID_NULL, 0, flags, &params, withResult ? &answer.result : nullptr, nullptr,
                               nullptr);
    return answer;
}

// Looks the name up first; an unknown name answers DISP_E_UNKNOWNNAME.
inline Answer invoke(IDispatch* object, const char16_t* name, WORD flags, std::initializer_list<_variant_t> args,
                     bool withResult = true)
{
    const DISPID id = dispidOf(object, name);
    if (id == DISPID_UNKNOWN)
        return {DISP_E_UNKNOWNNAME, {}};
    return invokeId(object, id, flags, args, withResult);
}

inline Answer call(IDispatch* object, const char16_t* name, std::initializer_list<_variant_t> args = {})
{
    return invoke(object, name, DISPATCH_METHOD, args, true);
}
inline Answer callNoResult(IDispatch* object, const char16_t* name, std::initializer_list<_variant_t> args = {})
{
    return invoke(object, name, DISPATCH_METHOD, args, false);
}
inline Answer get(IDispatch* object, const char16_t* name) { return invoke(object, name, DISPATCH_PROPERTYGET, {}); }
inline HRESULT put(IDispatch* object, const char16_t* name, const _variant_t& value)
{
    return invoke(object, name, DISPATCH_PROPERTYPUT, {value}, false).hr;
}

// One row of an expected member table.
struct Member {
    DISPID dispid;
    const char16_t* name;
};

// Every expected name resolves to its DISPID; the map holds no other name.
inline std::string checkTable(JDispatchClass* object, std::initializer_list<Member> members)
{
    std::string errors;
    const Brak::CDispatchMap* map = object->findDispatchMap();
    if (!map)
        return "no member table\n";
    if (map->getNames().size() != members.size())
        errors += "table has " + std::to_string(map->getNames().size()) + " names, expected " +
                  std::to_string(members.size()) + "\n";
    for (const Member& m : members) {
        const DISPID id = dispidOf(object->getDispatch(), m.name);
        if (id != m.dispid)
            errors += "member " + std::string(m.name, m.name + std::char_traits<char16_t>::length(m.name)) +
                      " has DISPID " + std::to_string(id) + ", expected " + std::to_string(m.dispid) + "\n";
    }
    return errors;
}

} // namespace ScriptTest
