// The pre-animated scene table over arbitrary text. Every failure must be
// the reader's clean exception naming the file.
//
// The game folder is the target's scratch folder, removed at exit.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/scenes/Preanimated.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

std::filesystem::path gameFolder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gameFolder = fuzzscratch::folder("preanimated_table");
    Brak::mountResourceComponent(gameFolder.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    fuzzscratch::writeFile(gameFolder / "scenario/preanimated.txt",
                           std::string_view(reinterpret_cast<const char*>(data), size));
    Brak::clearOpenResourceFiles();
    clearPreanimatedTable();
    try {
        const CPreanimatedTable& table = getPreanimatedTable();
        // Every item came from the text: the table holds at most one entry
        // per three bytes.
        if (table.size() > size)
            std::abort();
    } catch (const CStructuredDataText::exception& e) {
        if (std::string(e.what()).find("preanimated.txt") == std::string::npos)
            std::abort();
    }
    clearPreanimatedTable();
    Brak::clearOpenResourceFiles();
    return 0;
}
