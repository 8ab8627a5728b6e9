// The flight's readers over arbitrary text from memory: "fly_settings.txt",
// the mission header with its circle, and "terra/mapsizes.txt" with the
// bounds its sizes give. Only the reader's own errors may come out, and the
// bounds of sizes that read must be a map of that size.
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/flight/FlightSettings.h"
#include "game/mission/settings/GameSettings.h"
#include "game/mission/world/WorldLoader.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        CStructuredDataText reader;
        reader.init(text.data(), text.size());
        FlightSettings settings;
        readFlySettings(reader, settings);
    } catch (const CStructuredDataText::exception&) {
    }
    try {
        CStructuredDataText reader;
        reader.init(text.data(), text.size());
        const CMissionHeader header = readMissionHeader(reader);
        float circle[3];
        readMissionCircle(reader, circle);
        (void)header;
    } catch (const CStructuredDataText::exception&) {
    }
    for (const char* area : {"map1", "map3", "Map2"}) {
        try {
            CStructuredDataText reader;
            reader.init(text.data(), text.size());
            const CMapSize sizes = readMapSize(reader, area);
            int bounds[4];
            centredBounds(sizes, bounds);
            if (bounds[2] - bounds[0] != sizes.width || bounds[3] - bounds[1] != sizes.height || bounds[0] > 0 ||
                bounds[3] < 0)
                __builtin_trap();
        } catch (const CStructuredDataText::exception&) {
        }
    }
    getGameSettings() = CGameSettings();
    return 0;
}
