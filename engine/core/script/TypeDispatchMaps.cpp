// Maps bound to exact classes whose headers live outside this folder.
#include "engine/core/script/DispatchMap.h"

#include <typeindex>
#include <unordered_map>

namespace Brak {

namespace {

using TypeMaps = std::unordered_map<std::type_index, const CDispatchMap*>;

TypeMaps buildTypeMaps()
{
    return {};
}

} // namespace

const CDispatchMap* findTypeDispatchMap(const std::type_info& type)
{
    static const TypeMaps maps = buildTypeMaps();
    const auto it = maps.find(std::type_index(type));
    return it == maps.end() ? nullptr : it->second;
}

} // namespace Brak
