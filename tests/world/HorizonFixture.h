// Horizon tests: a game folder with the test weathers in "sky/weather.txt"
// and placeholder images beside them, the demo sky effects mounted after
// it, the renderer's file types installed and the generator seeded.
#pragma once

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Value.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/sky/Horizon.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace horizontest {

using MoonTexture = Brak::JValue<_com_ptr_t<IDirect3DBaseTexture9>>;

inline std::string readFixture(const std::string& relative)
{
    std::ifstream in(std::string(BRAK_TEST_SOURCE_DIR) + "/data/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The images the test weathers name; the renderer's image values read
// nothing until a device asks for them.
inline void writePlaceholderImages(const testsupport::TempDir& dir)
{
    for (const char* name : {"streak.tga", "flat.tga", "above.tga", "puffs.tga"})
        dir.write(std::string("sky/") + name, "image");
}

class HorizonFiles {
public:
    HorizonFiles()
    {
        reset();
        Brak::registerRenderSceneTypes();
        dir.write("sky/weather.txt", readFixture("sky/weather.txt"));
        writePlaceholderImages(dir);
        EXPECT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        EXPECT_TRUE(Brak::mountResourceComponent(BRAK_DEMO_DATA_DIR));
        Brak::srand(1);
    }
    ~HorizonFiles()
    {
        reset();
        Brak::setSceneFileTypes(nullptr);
    }
    static void reset()
    {
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }

    // A horizon as the world set-up makes it: the moon value, a catalogue
    // of two stars (one bare, one braced).
    static Brak::CRefPtr<Brak::JHorizon> makeHorizon(Brak::JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>* moon = nullptr)
    {
        Brak::CRefPtr<MoonTexture> own;
        if (!moon) {
            own = new MoonTexture(nullptr);
            moon = own.get();
        }
        CStructuredDataText stars;
        stars.initFromText("10 20 3.5 { -5 45 1 }");
        return new Brak::JHorizon(moon, stars);
    }

    testsupport::TempDir dir;
};

} // namespace horizontest
