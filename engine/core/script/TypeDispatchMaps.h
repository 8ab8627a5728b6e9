// The table of maps bound to exact classes, filled by the member files.
#pragma once

#include "engine/core/script/DispatchMap.h"

#include <typeindex>
#include <unordered_map>

namespace Brak {

using TypeDispatchMaps = std::unordered_map<std::type_index, const CDispatchMap*>;

// The stored-value member tables (ValueMembers.cpp).
void addValueDispatchMaps(TypeDispatchMaps& maps);

} // namespace Brak
