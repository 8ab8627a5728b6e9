// The game's sound table over arbitrary text, with two waves in the sound
// folder: the table is read, then looked up, its sounds switched off and
// on and copied. Every failure must be the reader's clean exception.
//
// The game folder is the target's scratch folder, removed at exit.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/objects/sound/GameSound3D.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/sound/Tuning.h"
#include "tools/common/WaveFile.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzzscratch::writeFile;

std::filesystem::path gameFolder;

// A short 16-bit mono tone at rate.
std::string toneWave(std::uint32_t rate)
{
    std::vector<std::int16_t> samples(rate / 20);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(std::lround(8000 * std::sin(double(i) * 0.1)));
    return tool::monoWave16(rate, samples);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gameFolder = fuzzscratch::folder("sound_table");
    writeFile(gameFolder / "sounds/hit_air.wav", toneWave(22050));
    writeFile(gameFolder / "sounds/other.wav", toneWave(11025));
    Brak::mountResourceComponent(gameFolder.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    writeFile(gameFolder / "sounds/sounds.txt", std::string_view(reinterpret_cast<const char*>(data), size));
    Brak::clearOpenResourceFiles();
    resetSoundTable();
    tuningTables().tuningFloats.clear();
    tuningTables().tuningStrings.clear();
    tuningTables().tuningFloats["loud"] = 80;
    tuningTables().tuningStrings["wave"] = "hit_air.wav";
    try {
        loadSoundTable();
    } catch (const CStructuredDataText::exception&) {
    }
    if (getSoundTable().defaultSound) {
        createGameSound("airHit", nullptr);
        createGameSound("airHit", "other.wav");
        createGameSound("fresh", "hit_air.wav");
        JGameSound3D* first = getGameSoundById(1);
        first->setPitch(1.5f);
        Brak::CRefPtr<Brak::JSceneGraphObject> copy;
        first->clone(copy, nullptr);
        JGameSound3D::setAllEnabled(false);
        JGameSound3D::setAllEnabled(true);
    }
    resetSoundTable();
    Brak::clearOpenResourceFiles();
    return 0;
}
