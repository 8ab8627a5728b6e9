// Material descriptions over arbitrary text, read into effect materials as
// the particle reader does, over effect and image loaders that accept any
// name. The input is the description, optionally followed by
// fileSeparator and the text of the colour file "colour.txt"; the game
// folder also holds a valid colour file "lit.txt". Every description is
// read twice, so the second read meets the colour-file cache. Every failure
// must be a clean exception.
//
// The game folder is the target's scratch folder, removed at exit.
#include "MaterialLoaders.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/Material2Description.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using fuzzloaders::gameFolder;
using fuzzloaders::writeFile;

constexpr std::string_view fileSeparator = "\n#file#\n";

void readInto(Brak::JMaterial2& material, std::string_view text)
{
    CStructuredDataText reader;
    try {
        reader.init(text.data(), text.size());
        material.readDescription(reader, "particles");
    } catch (const std::exception&) {
    }
    if (Brak::JAbstractValue<D3DMATERIAL9>* colour = material.getGouraudLightingSlot().get())
        colour->getValue();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzloaders::openGameFolder("material2_description",
        {{"particles/lit.txt", "AmbientAndDiffuse 0.5 0.5 0.5 Emissive { 0 0 0 } Opacity 0.5"},
            {"particles/colour.txt", ""}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    // Nothing of the last input stays open or cached.
    Brak::clearResourceCaches();
    std::string_view description(reinterpret_cast<const char*>(data), size);
    std::string_view colour;
    if (const std::size_t at = description.find(fileSeparator); at != std::string_view::npos) {
        colour = description.substr(at + fileSeparator.size());
        description = description.substr(0, at);
    }
    writeFile(gameFolder() / "particles/colour.txt", colour);
    for (int i = 0; i < 2; ++i) {
        Brak::CRefPtr<Brak::JMaterial2> material(new Brak::JMaterial2(nullptr));
        readInto(*material, description);
    }
    Brak::clearResourceCaches();
    return 0;
}
