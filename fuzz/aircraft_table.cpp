// The aircraft table over arbitrary text: every entry read into the table.
// Every failure must be the reader's exception; the records read are then
// looked at, copied and their hardpoints unpacked.
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/aircraft/AircraftParameters.h"
#include "game/objects/base/ScoreTypes.h"

#include <cstdint>
#include <string>

namespace {

int scoreTypes(const std::string& category) { return category == "bomber" ? 2 : category == "fighter" ? 1 : 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setScoreTypeLookup(&scoreTypes);
    CStructuredDataText reader;
    try {
        reader.init(reinterpret_cast<const char*>(data), size);
        loadAircraftParametersFrom(reader);
    } catch (const CStructuredDataText::exception&) {
    }
    for (const char* name : {"demo_fighter", "demo_enemy", "demo_jet", "demo_bomber", "a"}) {
        if (JAircraftParameters* record = findAircraftParameters(name)) {
            const JAircraftParameters copy(*record);
            if (copy.hardpoints.size() > size || copy.towers.size() > size || !(copy.mass > 0.0f) ||
                !(copy.maxVel > 0.0f) || !(copy.cruisVel > 0.0f))
                __builtin_trap();
            for (int packed : copy.hardpoints)
                for (OrdnanceKind kind : {OrdnanceKind::Bomb, OrdnanceKind::Rocket, OrdnanceKind::Torpedo})
                    if (JAircraftParameters::hardpointCount(packed, kind) > 15)
                        __builtin_trap();
        }
    }
    clearAircraftParameters();
    return 0;
}
