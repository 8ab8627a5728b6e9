// The maneuver table over arbitrary text: the file is read, and every
// maneuver it gives is queued on a pilot and flown for a few steps. Every
// failure must be the reader's clean exception.
//
// The game folder is the target's scratch folder, removed at exit.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/pilots/AutoPilot.h"
#include "game/objects/pilots/Maneuvers.h"
#include "tests/game/support/FakeAircraft.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace {

using fuzzscratch::writeFile;

std::filesystem::path gameFolder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gameFolder = fuzzscratch::folder("maneuvers");
    Brak::mountResourceComponent(gameFolder.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    writeFile(gameFolder / "Scenario/maneuvers.txt", std::string_view(reinterpret_cast<const char*>(data), size));
    Brak::clearOpenResourceFiles();
    try {
        loadManeuvers();
    } catch (const CStructuredDataText::exception&) {
    }
    const CManeuverTable& table = getManeuverTable();
    Brak::CRefPtr<gametest::FakeAircraft> aircraft(new gametest::FakeAircraft());
    Brak::CRefPtr<JAutoPilot> pilot(new JAutoPilot(*aircraft));
    for (std::size_t i = 0; i < table.maneuvers.size() && i < 64; ++i) {
        pilot->addNamedManeuver(int(i), 15);
        for (int step = 0; step < 4; ++step) {
            pilot->step(0.02f);
            aircraft->fly(pilot->yawInput, pilot->pitchInput, pilot->rollCommand, 0.02f);
        }
        pilot->dropManeuvers(15);
    }
    unloadManeuvers();
    Brak::clearOpenResourceFiles();
    return 0;
}
