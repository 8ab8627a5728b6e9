// The localized string table and the engine settings over arbitrary text.
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/EngineSettings.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/world/terra/Terra.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        CStructuredDataText reader;
        CLocaleStrings table;
        try {
            reader.init(text.data(), text.size());
            table.load(reader);
            for (const auto& [key, value] : table.getStrings())
                (void)table.get(key);
        } catch (const CStructuredDataText::exception&) {
        }
    }
    {
        static const bool registered = (Brak::JTerra::registerSettingReader(), true);
        (void)registered;
        CStructuredDataText reader;
        try {
            reader.init(text.data(), text.size());
            Brak::readEngineSettings(reader);
        } catch (const CStructuredDataText::exception&) {
        }
    }
    return 0;
}
