// The vehicle type table over arbitrary text, with a small score table.
// Every failure must be the reader's exception; the types read are then
// looked at.
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/ScoreTypes.h"
#include "game/objects/ground/VehicleItems.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

int scoreTypes(const std::string& category) { return category == "rail" ? 5 : category == "object" ? 3 : 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setScoreTypeLookup(&scoreTypes);
    CStructuredDataText reader;
    try {
        reader.init(reinterpret_cast<const char*>(data), size);
        loadVehicleItemsFrom(reader);
    } catch (const CStructuredDataText::exception&) {
    }
    for (const char* name : {"train", "column", "t"}) {
        if (JVehicleItem* type = findVehicleItem(name)) {
            for (const auto& [unitName, unit] : type->units)
                if (!unit || unit->name != unitName ||
                    std::isnan(unit->detonationFalloff) != std::isnan(unit->detonationRadius))
                    __builtin_trap();
        }
    }
    clearVehicleTable();
    return 0;
}
