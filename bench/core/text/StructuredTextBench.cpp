/*
 * Measures how fast the structured text reader gets through a large description, reported as bytes
 * per second. The text is built once, before timing starts, and each iteration walks all of it
 * with a fresh reader, choosing the read call by the first letter of the key. The generated keys
 * and the walk therefore have to be changed together.
 */
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// About 10 MB of description text: nested sections, keys, ints, floats,
// strings with escapes, comments.
const std::string& descriptionText()
{
    static const std::string text = [] {
        std::string t;
        t.reserve(11 << 20);
        for (int i = 0; t.size() < (10u << 20); ++i) {
            t += formatString("/* object %d */\r\nobject_%d {  // a line comment\r\n", i, i);
            t += formatString("  name \"object \\\"%d\\\"\\r\\n\"\r\n  count %d\r\n  color 0x%08X\r\n", i, i * 7,
                              0xFF000000u + unsigned(i));
            // Object 3 gets scale 0.0030, flag true and pos { 4.500 -0.75 3e2 }, so plain,
            // negative and exponent forms all occur.
            t += formatString("  scale %.4f\r\n  flag %s\r\n  pos { %.3f -%.2f %de2 }\r\n", i * 0.001, i % 2 ? "true" : "False",
                              i * 1.5, i * 0.25, i % 100);
            t += "  inner {\r\n    count 12\r\n    name \"text with \\\\ path\"\r\n    scale -0.5\r\n  }\r\n}\r\n";
        }
        return t;
    }();
    return text;
}

// Walks the text as a loader would, reading every value by its key.
void BM_StructuredTextRead(benchmark::State& state)
{
    const std::string& text = descriptionText();
    std::string s;
    for (auto _ : state) {
        CStructuredDataText reader;
        reader.init(text.data(), text.size());
        std::uint32_t depth = 0;
        long sum = 0;
        // The end of the text counts as a section end too; only a depth of zero tells it from the
        // end of a nested section.
        while (!reader.atSectionEnd() || depth != 0) {
            if (reader.atSectionEnd()) {
                reader.leaveSection();
                --depth;
                continue;
            }
            const char key = reader.getToken()[0];
            reader.nextToken();
            // The value of pos opens with a brace as well, but readVector3 takes it whole, so it
            // must not be entered as a section.
            if (reader.atSectionStart() && key != 'p') {
                reader.enterSection();
                ++depth;
                continue;
            }
            int i;
            float f, v[3];
            bool b;
            switch (key) {
            case 'n': reader.readStringInto(s); sum += long(s.size()); break;
            // Serves both count and color, which share their first letter.
            case 'c': reader.readInt(i); sum += i; break;
            case 's': reader.readFloat(f); sum += long(f); break;
            case 'f': reader.readBool(b); sum += b; break;
            case 'p': reader.readVector3(v); sum += long(v[0]); break;
            default: reader.readStringInto(s); break;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_StructuredTextRead)->Unit(benchmark::kMillisecond);

} // namespace
