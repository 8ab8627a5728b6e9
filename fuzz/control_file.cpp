// The control file's reader over arbitrary text from memory: the defaults,
// then up to 140 numbers and the rebuilt maps; every code read must look up
// without fault, and a file that reads must write back what it read.
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/input/ControlFile.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    setDefaultBindings();
    bool read = true;
    try {
        CStructuredDataText reader;
        reader.init(text.data(), text.size());
        readControlFile(reader);
    } catch (const CStructuredDataText::exception&) {
        read = false;
    }
    for (const auto& row : getBindings().table)
        for (int c = 0; c < 4; ++c)
            (void)findBindingAction(row[std::size_t(c)], c % 2);
    if (read) {
        const auto table = getBindings().table;
        const std::string written = formatControlFile();
        setDefaultBindings();
        CStructuredDataText again;
        again.init(written.data(), written.size());
        readControlFile(again);
        if (getBindings().table != table)
            __builtin_trap();
    }
    return 0;
}
