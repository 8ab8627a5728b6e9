// The water frame description "terra/water.txt" over arbitrary bytes: the
// four keys, the frame count and rate checks and the name pattern, then the
// frame file names of a few frames. No device.
#include "engine/core/text/StructuredDataText.h"
#include "engine/world/terra/Terra.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CStructuredDataText reader;
    try {
        reader.init(reinterpret_cast<const char*>(data), size);
        const Brak::JTerra::CWaterFrames frames = Brak::JTerra::readWaterFrames(reader);
        if (frames.count() < 1 || frames.fps <= 0)
            __builtin_trap();
        (void)frames.durationMs();
        const std::int64_t last = std::min<std::int64_t>(frames.lastFrame, std::int64_t(frames.firstFrame) + 3);
        for (std::int64_t n = frames.firstFrame; n <= last; ++n) {
            const std::string name = frames.frameFile(int(n));
            if (name.size() > 6 + frames.fileName.size() + 2 * 255 + 16)
                __builtin_trap();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
