// The scene-file reader over arbitrary bytes, with the renderer's scene
// types installed and a small game folder mounted (the default effect, a
// texture, a sound and an external scene), so that every chunk can be
// reached. Every failure must be a clean exception.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneReader.h"
#include "engine/render/scenefile/RenderSceneTypes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Bytes in memory with windows over them, as a mapped file has.
class JFuzzBlock : public JMappedMemory {
public:
    JFuzzBlock(std::shared_ptr<const std::vector<std::uint8_t>> b, std::uint32_t o, std::uint32_t n)
        : bytes(std::move(b)), offset(o), length(n)
    {
    }
    std::uint32_t getSize() override { return length; }
    Brak::CRefPtr<JMappedMemory>& createChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t o,
                                              std::uint32_t n) override
    {
        if (n == toEnd)
            n = o <= length ? length - o : 0;
        if (o > length || n > length - o)
            throw std::runtime_error("window outside the block");
        out = new JFuzzBlock(bytes, offset + o, n);
        return out;
    }
    Brak::CRefPtr<JMappedMemory>& openChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t o,
                                            std::uint32_t n) override
    {
        return createChild(out, o, n);
    }
    std::string getName() override { return "fuzz.scn"; }
    const std::uint8_t* getData() override { return bytes->data() + offset; }
    std::uint8_t* getWritableData() override { return nullptr; }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::uint32_t offset;
    std::uint32_t length;
};

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::filesystem::path root = fuzzscratch::folder("scene");
    writeFile(root / "Shaders/default.fx", "technique t {}");
    writeFile(root / "Textures/a.dds", "DDS ");
    writeFile(root / "a.wav", "RIFF");
    // An external scene: version 15, no root transform or flags, one NODE.
    std::string part("\x04\0\0\0\x0f\0\0\0", 8);
    auto word = [&part](std::int32_t v) { part.append(reinterpret_cast<const char*>(&v), 4); };
    for (int i = 0; i < 5; ++i)
        word(-1);
    word(1);
    word(1);
    part += std::string("n\0\0\0NODE", 8);
    for (int i = 0; i < 6; ++i)
        word(-1);
    for (std::int32_t v : {0, 0, -1, 0, 0})
        word(v);
    writeFile(root / "part.scn", part);
    Brak::mountResourceComponent(root.c_str());
    Brak::registerRenderSceneTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    Brak::CRefPtr<JMappedMemory> file(new JFuzzBlock(bytes, 0, static_cast<std::uint32_t>(size)));
    try {
        Brak::CSceneReader reader(file);
        Brak::CRefPtr<Brak::JSceneGraphObject> copy;
        Brak::cloneTemplate(reader.scene.get(), copy, nullptr);
    } catch (const std::exception&) {
    }
    return 0;
}
