// The object descriptions over arbitrary text, with a small score table.
// Every failure must be the reader's exception; the groups read are then
// looked at.
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/base/ScoreTypes.h"
#include "game/objects/ground/ObjectDescriptions.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

int scoreTypes(const std::string& category) { return category == "base" ? 7 : category == "object" ? 3 : 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setScoreTypeLookup(&scoreTypes);
    CStructuredDataText reader;
    try {
        reader.init(reinterpret_cast<const char*>(data), size);
        loadObjectDescriptionsFrom(reader);
    } catch (const CStructuredDataText::exception&) {
    }
    for (const char* name : {"AllSubObjects", "Models/Buildings/house.scn", "g"}) {
        if (JNamedSettlementGroup* group = findSettlementGroup(name)) {
            for (const auto& record : group->records)
                if (!record || std::isnan(record->detonationFalloff) != std::isnan(record->detonationRadius))
                    __builtin_trap();
        }
    }
    clearObjectDescriptions();
    return 0;
}
