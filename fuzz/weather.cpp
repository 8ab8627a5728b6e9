// Weather files over arbitrary text: read into a horizon, then each of the
// first weathers read is selected and validated, so that hostile values
// also meet the cloud puffs and the rain drops. Images and effects are
// served by a fake loader that hands out empty values; the images the
// seeds name exist in the game folder. Every failure must be a clean
// exception.
//
// The game folder is the target's scratch folder, removed at exit.
#include "MaterialLoaders.h"

#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/world/sky/Horizon.h"

#include <stdexcept>
#include <string>
#include <string_view>

using fuzzloaders::gameFolder;
using fuzzloaders::writeFile;

namespace {

using TextureValue = Brak::TextureValue;
using EffectValue = Brak::EffectValue;

class CFakeTypes final : public Brak::ISceneFileTypes {
public:
    Brak::CRefPtr<TextureValue> createImage(JMappedMemory&) override
    {
        return new Brak::JValue<_com_ptr_t<IDirect3DBaseTexture9>>(nullptr);
    }
    Brak::CRefPtr<EffectValue> createShader(JMappedMemory&) override
    {
        return new Brak::JValue<_com_ptr_t<ID3DXEffect>>(nullptr);
    }
    Brak::CRefPtr<Brak::SoundBufferValue> createSoundData(JMappedMemory&) override { return nullptr; }
    Brak::CRefPtr<Brak::JNodeComponent> readTextureMap(Brak::CSceneReader&) override { return nullptr; }
    Brak::JNodeComponent* asTextureMap(JClass*) override { return nullptr; }
    Brak::CRefPtr<Brak::JNode> readNodeChunk(Brak::CSceneReader&, std::uint32_t) override { return nullptr; }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzloaders::openGameFolder("weather",
        {{"sky/sky.fx", "fx"}, {"sky/cldFlat.fx", "fx"}, {"sky/cldPart.fx", "fx"}, {"sky/raindrop.fx", "fx"},
            {"sky/streak.tga", "tga"}, {"sky/flat.tga", "tga"}, {"sky/above.tga", "tga"}, {"sky/puffs.tga", "tga"},
            {"sky/clouds_below.tga", "tga"}, {"sky/clouds_above.tga", "tga"}, {"sky/metaballs.tga", "tga"},
            {"sky/raindrop.tga", "tga"}});
    static CFakeTypes types;
    Brak::setSceneFileTypes(&types);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    Brak::clearResourceCaches();
    writeFile(gameFolder() / "sky/weather.txt", std::string_view(reinterpret_cast<const char*>(data), size));
    CStructuredDataText noStars;
    Brak::CRefPtr<Brak::JValue<_com_ptr_t<IDirect3DBaseTexture9>>> moon(
        new Brak::JValue<_com_ptr_t<IDirect3DBaseTexture9>>(nullptr));
    Brak::CRefPtr<Brak::JHorizon> horizon(new Brak::JHorizon(moon.get(), noStars));
    try {
        Brak::CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, "sky/weather.txt", nullptr);
        CStructuredDataText reader(file.get());
        horizon->loadWeathers(reader, "sky");
    } catch (const std::exception&) {
    }
    int tried = 0;
    for (const auto& [name, weather] : horizon->getWeathers()) {
        if (++tried > 4)
            break;
        try {
            horizon->setWeather(name);
            horizon->ensureValid();
        } catch (const std::exception&) {
        }
    }
    horizon = nullptr;
    Brak::clearResourceCaches();
    return 0;
}
