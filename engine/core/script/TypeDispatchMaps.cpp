// Maps bound to exact classes whose headers live outside this folder.
#include "engine/core/script/TypeDispatchMaps.h"

namespace Brak {

const CDispatchMap* findTypeDispatchMap(const std::type_info& type)
{
    static const TypeDispatchMaps maps = [] {
        TypeDispatchMaps all;
        addValueDispatchMaps(all);
        return all;
    }();
    const auto it = maps.find(std::type_index(type));
    return it == maps.end() ? nullptr : it->second;
}

} // namespace Brak
