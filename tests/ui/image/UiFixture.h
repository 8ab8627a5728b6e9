// Shared setup of the UI tests: a mounted folder with the sheets' effect,
// the renderer's scene types, and a fatal report that throws.
#pragma once

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/LayeredImageReader.h"
#include "engine/ui/image/PSDLayerImage.h"
#include "engine/ui/image/PSDPath.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/image/TextSheet.h"
#include "support/TempDir.h"
#include "tools/psdgen/ByteBlock.h"
#include "tools/psdgen/PsdGen.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace uitest {

// What the throwing fatal handler raises.
class CFatal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Leaves the loader by exception, so a fatal report unwinds to the test that caused it and
// readError can turn its text into a return value.
inline void throwFatal(const std::string& text) { throw CFatal(text); }

// Only labels the in-memory blocks; SetUp writes no file of this name to the mounted folder.
constexpr const char* fileName = "ui/menu.psd";

class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Caches and mounts belong to the process, not to the fixture, so each test first drops
        // whatever an earlier one left.
        reset();
        Brak::registerRenderSceneTypes();
        dir.write("Shaders/ui.fx", "technique t {}");
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        previous = Brak::UI::setFatalFileErrorHandler(&throwFatal);
    }
    // Runs while dir still exists, since members are destroyed only afterwards; the folder is
    // therefore still on disk when the resource system shuts down.
    void TearDown() override
    {
        Brak::UI::setFatalFileErrorHandler(previous);
        reset();
        Brak::setSceneFileTypes(nullptr);
        Brak::setLayeredImageLoader(nullptr);
    }
    static void reset()
    {
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }

    static Brak::CRefPtr<psdgen::JByteBlock> block(const psdgen::Bytes& bytes)
    {
        return Brak::CRefPtr<psdgen::JByteBlock>(new psdgen::JByteBlock(bytes, fileName));
    }
    static Brak::CRefPtr<Brak::JScene> read(const psdgen::Bytes& bytes)
    {
        Brak::CRefPtr<Brak::JScene> scene;
        // The pointer returned by block() dies at the end of this statement, so file must take its
        // own reference here to keep the bytes alive for the load.
        Brak::CRefPtr<JMappedMemory> file(block(bytes).get());
        Brak::loadLayeredImage(scene, file);
        return scene;
    }
    static Brak::CRefPtr<Brak::JScene> read(const psdgen::Document& d) { return read(psdgen::write(d)); }
    // The fatal message of reading bytes, or "" when it loads.
    static std::string readError(const psdgen::Bytes& bytes)
    {
        // Only CFatal is turned into text; any other exception goes on to gtest and fails the
        // test.
        try {
            read(bytes);
        } catch (const CFatal& e) {
            return e.what();
        }
        return "";
    }

    // Returns a borrowed pointer, null for an unknown name; the scene must outlive its use.
    static Brak::JNode* node(const Brak::JScene& scene, const std::string& name)
    {
        const auto it = scene.namedNodes.find(name);
        return it == scene.namedNodes.end() ? nullptr : it->second.get();
    }
    static Brak::JPSDLayerImage* layerImage(const Brak::JScene& scene, const std::string& name)
    {
        // Names are looked up under the layer prefix, so "ok" becomes "Layers\ok". A missing node
        // and a node of another type both end as null.
        auto* sheet = dynamic_cast<Brak::JPictureSheet*>(node(scene, "Layers\\" + name));
        return sheet ? dynamic_cast<Brak::JPSDLayerImage*>(sheet->getImage().get()) : nullptr;
    }

    testsupport::TempDir dir;
    Brak::UI::FatalFileErrorHandler previous = nullptr;
};

} // namespace uitest
