// Layered images (.psd) through the reader with a throwing fatal report,
// then every layer's data check and decoding into memory.
#include "FuzzScratch.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/LayeredImageReader.h"
#include "engine/ui/image/PSDLayerImage.h"
#include "engine/ui/image/PictureSheet.h"
#include "platform/gdi/GlyphSource.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The input as a block that gives windows of itself.
class JInput : public JMappedMemory {
public:
    JInput(std::shared_ptr<std::vector<std::uint8_t>> bytes, std::uint32_t offset, std::uint32_t length)
        : bytes(std::move(bytes)), offset(offset), length(length)
    {
    }
    std::uint32_t getSize() override { return length; }
    Brak::CRefPtr<JMappedMemory>& createChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t childOffset,
                                              std::uint32_t childLength) override
    {
        if (childOffset > length || childLength > length - childOffset)
            throw std::runtime_error("window outside the input");
        out = new JInput(bytes, offset + childOffset, childLength);
        return out;
    }
    Brak::CRefPtr<JMappedMemory>& openChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t o,
                                            std::uint32_t l) override
    {
        return createChild(out, o, l);
    }
    std::string getName() override { return "fuzz.psd"; }
    const std::uint8_t* getData() override { return bytes->data() + offset; }
    std::uint8_t* getWritableData() override { return bytes->data() + offset; }

private:
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
    std::uint32_t offset;
    std::uint32_t length;
};

struct CFatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};
void throwFatal(const std::string& text) { throw CFatal(text); }

// The sheets' effect, mounted once.
void setUp()
{
    static const bool done = [] {
        const auto& folder = fuzzscratch::folder("layered_image");
        std::filesystem::create_directories(folder / "Shaders");
        std::ofstream(folder / "Shaders" / "ui.fx") << "technique t {}";
        Brak::mountResourceComponent(folder.string().c_str());
        Brak::registerRenderSceneTypes();
        Brak::UI::setFatalFileErrorHandler(&throwFatal);
        // Text layers are laid out as they are read: with fixed glyphs a
        // glyph costs the same at any size, so an input's time follows its
        // bytes (and the system's font configuration is never loaded).
        const Brak::gdi::CFixedGlyphs glyphs;
        Brak::gditest::useFixedGlyphs(&glyphs);
        return true;
    }();
    (void)done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setUp();
    // One spare byte, so that the block is never empty.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(data, data + size);
    bytes->push_back(0);
    Brak::CRefPtr<JMappedMemory> file(new JInput(bytes, 0, std::uint32_t(size)));
    try {
        Brak::CRefPtr<Brak::JScene> scene;
        Brak::loadLayeredImage(scene, file);
        for (const auto& [key, node] : scene->namedNodes) {
            auto* sheet = dynamic_cast<Brak::JPictureSheet*>(node.get());
            auto* image = sheet ? dynamic_cast<Brak::JPSDLayerImage*>(sheet->getImage().get()) : nullptr;
            if (!image)
                continue;
            image->checkData();
            const std::size_t pitch = std::size_t(image->width) * 4;
            std::vector<std::uint8_t> bits(pitch * std::size_t(image->height));
            image->decode(bits.data(), std::ptrdiff_t(pitch));
        }
    } catch (const CFatal&) {
    }
    return 0;
}
