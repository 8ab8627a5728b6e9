// Brak::CDispatchMap: one class's automation members, built from a static
// member table. See README.md in this folder for the member rules.
#pragma once

#include "platform/com/OleAuto.h"

#include <map>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

class JDispatchClass;

namespace Brak {

// A member handler: the object itself (not its IDispatch part), the call
// flags, the arguments (last first), the result (may be null) and the
// platform's exception and argument-error outputs.
using DispatchHandler = HRESULT (*)(JDispatchClass* object, WORD flags, DISPPARAMS* params, VARIANT* result,
                                    EXCEPINFO* exception, UINT* argError);

// Orders member names ignoring the case of ASCII letters.
struct CMemberNameLess {
    bool operator()(std::u16string_view a, std::u16string_view b) const;
    using is_transparent = void;
};

class CDispatchMap {
public:
    struct CEntry {
        // -1: the next automatic DISPID; otherwise used as given (>= -4).
        DISPID dispid;
        // Null ends the table; empty registers no name.
        const char16_t* name;
        // Null: the DISPID answers DISP_E_MEMBERNOTFOUND.
        DispatchHandler handler;
    };

    // Registers the rows up to the one with a null name. A row with an
    // explicit DISPID below -4 throws std::invalid_argument.
    explicit CDispatchMap(const CEntry* table);
    ~CDispatchMap();
    CDispatchMap(const CDispatchMap&) = delete;
    CDispatchMap& operator=(const CDispatchMap&) = delete;

    // DISPID_UNKNOWN for each unknown name and DISP_E_UNKNOWNNAME overall.
    HRESULT getIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const;
    // Runs the member's handler. No exception leaves: _com_error gives its
    // HRESULT, any other exception DISP_E_EXCEPTION with its text in the
    // EXCEPINFO (when given).
    HRESULT invoke(JDispatchClass* object, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) const;

    // DISPID of a name, DISPID_UNKNOWN when absent.
    DISPID find(std::u16string_view name) const;
    // Member names with their DISPIDs, in name order.
    const std::map<std::u16string, DISPID, CMemberNameLess>& getNames() const { return names; }
    std::size_t getSlotCount() const { return handlers.size(); }

private:
    std::vector<DispatchHandler> handlers; // slot = DISPID + 4
    std::map<std::u16string, DISPID, CMemberNameLess> names;
};

// The map bound to exactly this dynamic type (classes whose header does
// not override JDispatchClass::getDispatchMap), or null.
const CDispatchMap* findTypeDispatchMap(const std::type_info& type);

} // namespace Brak
