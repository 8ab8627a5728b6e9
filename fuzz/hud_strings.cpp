// "Locale/gameui.txt" as the HUD reads it: arbitrary text read from a
// mounted folder into a fresh string table, the sight labels and panel
// formats taken from it, and the "status" and "life" formats applied as the
// light panel applies them. No device.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "game/frontend/hud/HudLabels.h"
#include "game/frontend/hud/SwitchableDevices.h"

#include <cstdint>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path folder = fuzzscratch::folder("hud_strings");
    static const bool mounted = Brak::mountResourceComponent(folder.c_str());
    (void)mounted;
    std::filesystem::create_directories(folder / "Locale");
    {
        std::ofstream out(folder / "Locale" / "gameui.txt", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    Brak::clearOpenResourceFiles(); // read this input, not the last one

    CLocaleStrings table;
    try {
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, "Locale/gameui.txt", nullptr);
        CStructuredDataText reader(file.get());
        loadHudStrings(reader, table);
    } catch (const CStructuredDataText::exception&) {
    }
    CHudLabels labels;
    applyHudLabels(table, labels);
    for (const std::string* sight : {&labels.bomb, &labels.rocket, &labels.torpedo}) {
        const std::string status = formatStatusText(labels.status, *sight, 4, 0.7f, 420.0f, 1500.0f);
        if (status.size() > 1 << 20)
            __builtin_trap();
    }
    for (int life : {-5, 0, 100, 2147483647})
        if (formatLifeText(labels.life, life).size() > 1 << 20)
            __builtin_trap();
    return 0;
}
