// The start-up's text readers over arbitrary bytes: the localized string
// table, the engine settings, the whole of "global.txt" read from a mounted
// folder as the game reads it, and the code-page conversions of every font
// character set.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/EngineSettings.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/world/terra/Terra.h"
#include "platform/win32/CodePage.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace {

// Each set is put through TranslateCharsetInfo, and one it refuses is skipped.
constexpr BYTE kCharsets[] = {ANSI_CHARSET, DEFAULT_CHARSET, SYMBOL_CHARSET, MAC_CHARSET, SHIFTJIS_CHARSET,
    HANGUL_CHARSET, JOHAB_CHARSET, GB2312_CHARSET, CHINESEBIG5_CHARSET, GREEK_CHARSET, TURKISH_CHARSET,
    VIETNAMESE_CHARSET, HEBREW_CHARSET, ARABIC_CHARSET, BALTIC_CHARSET, RUSSIAN_CHARSET, THAI_CHARSET,
    EASTEUROPE_CHARSET, OEM_CHARSET};

// The helpers' results are dropped, so those calls only have to finish without failing. The
// two-call form below is the part whose result is checked.
void convertInEveryCodePage(const std::string& text)
{
    for (BYTE charset : kCharsets) {
        CHARSETINFO info{};
        if (!TranslateCharsetInfo(charset, &info, TCI_SRCCHARSET))
            continue;
        // The wide text is converted back below, so the reverse direction runs on what the forward
        // one produced.
        const std::u16string wide = multiByteToWide(info.ciACP, text);
        (void)multiByteToUtf8(info.ciACP, text);
        (void)wideToMultiByte(info.ciACP, wide);
        // The two-call form: ask for the length, then convert into exactly that.
        const int length = text.size() < 4096 ? int(text.size()) : 4096;
        // The 4096-byte cap can cut a multibyte character in half. Both calls get the same cut
        // text and flags, so their counts must agree.
        const int needed = MultiByteToWideChar(info.ciACP, 0, text.data(), length, nullptr, 0);
        // Zero is the call's failure result, which empty text gives too, so there is nothing to
        // convert.
        if (needed > 0) {
            // With an explicit length no terminator is added, so the buffer has exactly the
            // counted units.
            std::u16string out(std::size_t(needed), u'\0');
            if (MultiByteToWideChar(info.ciACP, 0, text.data(), length, out.data(), needed) != needed)
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Each pass below has its own try block, so a reader error in one does not keep the later ones
    // from running.
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        CStructuredDataText reader;
        CLocaleStrings table;
        try {
            reader.init(text.data(), text.size());
            table.load(reader);
            // Every key the table lists is looked up again through get.
            for (const auto& [key, value] : table.getStrings())
                (void)table.get(key);
        } catch (const CStructuredDataText::exception&) {
        }
    }
    {
        // The comma expression makes the registration part of a static's initialiser, so it runs
        // once per process, before the first settings are read.
        static const bool registered = (Brak::JTerra::registerSettingReader(), true);
        (void)registered;
        CStructuredDataText reader;
        try {
            reader.init(text.data(), text.size());
            Brak::readEngineSettings(reader);
        } catch (const CStructuredDataText::exception&) {
        }
    }
    {
        static const std::filesystem::path folder = fuzzscratch::folder("locale_strings");
        static const bool mounted = Brak::mountResourceComponent(folder.c_str());
        (void)mounted;
        {
            // The inner scope closes the stream, so the bytes are flushed before the file is read.
            // Truncation keeps a longer previous input from leaving its tail.
            std::ofstream out(folder / "global.txt", std::ios::binary | std::ios::trunc);
            out.write(text.data(), std::streamsize(text.size()));
        }
        Brak::clearOpenResourceFiles(); // read this input, not the last one
        Brak::CGlobalSettings record;
        try {
            Brak::readGlobalSettings(record);
        } catch (const CStructuredDataText::exception&) {
        }
    }
    convertInEveryCodePage(text);
    return 0;
}
