// The structured text reader over arbitrary bytes. The first byte picks the
// order in which value types are tried; the rest is the text, walked to its
// end or its first error, entering and leaving every section. Every float
// read is finite.
#include "engine/core/text/StructuredDataText.h"

#include <cmath>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    unsigned choice = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    CStructuredDataText reader;
    try {
        reader.init(text, size - 1);
        std::uint32_t depth = 0;
        // Steps over a token that an optional read left alone.
        const auto skip = [&] {
            if (reader.atDataElement())
                reader.nextToken();
        };
        for (;;) {
            if (reader.atSectionEnd()) {
                if (depth == 0)
                    break;
                reader.leaveSection();
                --depth;
                continue;
            }
            if (reader.atSectionStart()) {
                reader.enterSection();
                ++depth;
                continue;
            }
            std::string s;
            bool b;
            int i;
            std::uint32_t u;
            float f = 0.0f, v[3] = {};
            switch (choice++ % 13) {
            case 0: reader.readStringInto(s); break;
            case 1: reader.readBool(b); break;
            case 2: reader.readInt(i); break;
            case 3: reader.readUnsignedLong(u); break;
            case 4: reader.readFloat(f); break;
            case 5: reader.readVector3(v); break;
            case 6: reader.readVector2(v); break;
            case 7: reader.readIntOr("a", 0); skip(); break;
            case 8: reader.readOptionalFloat("b", f); skip(); break;
            case 9: reader.readStringOr("c", ""); skip(); break;
            case 10:
                if (reader.enterSectionIf(reader.getToken().c_str())) {
                    reader.skipToSectionEnd();
                    reader.leaveSection();
                }
                break;
            case 11: reader.readBoolOr("d", false); skip(); break;
            default: reader.expectKeyword(reader.getToken().c_str()); break;
            }
            if (!std::isfinite(f) || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
                __builtin_trap();
        }
    } catch (const CStructuredDataText::exception& e) {
        if (std::strncmp(e.what(), "File \"\", line ", 14) != 0)
            __builtin_trap();
    }
    return 0;
}
