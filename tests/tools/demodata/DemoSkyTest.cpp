// The demo sky files: every weather selects and validates in a horizon
// built as the world set-up builds it, from the demo star catalogue, and
// the images are whole 32-bit pictures.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/sky/Horizon.h"
#include "support/TempDir.h"
#include "tools/demodata/DemoSky.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Brak;

TEST(DemoSky, TheFourWeathersValidateOverTheDemoFiles)
{
    testsupport::TempDir game;
    demodata::writeDemoSky(game.path() / "Media");
    registerRenderSceneTypes();
    ASSERT_TRUE(mountResourceComponent((game.path() / "Media").string().c_str()));
    ASSERT_TRUE(mountResourceComponent(BRAK_DEMO_DATA_DIR));
    {
        CRefPtr<JMappedMemory> catalogue;
        openResourceFile(catalogue, "Sky/Zvezdy.dat", nullptr);
        CStructuredDataText stars(catalogue.get());
        CRefPtr<TextureValue> moon = loadImage("Sky/MOON.TGA", nullptr);
        CRefPtr<JHorizon> horizon(new JHorizon(moon.get(), stars));
        EXPECT_EQ(horizon->getStars().size(), 500u);
        for (const auto& star : horizon->getStars()) {
            ASSERT_TRUE(star[0] >= 0 && star[0] <= 360) << star[0];
            ASSERT_TRUE(star[1] >= -90 && star[1] <= 90) << star[1];
            ASSERT_TRUE(star[2] >= 0 && star[2] <= 6) << star[2];
        }
        Brak::srand(1);
        struct Case {
            const char* weather;
            bool flat, puffs, rain;
        };
        for (const Case c : {Case{"clear", true, false, false}, Case{"broken1", true, true, false},
                 Case{"overcast", true, true, false}, Case{"rain", true, true, true}}) {
            SCOPED_TRACE(c.weather);
            horizon->setWeather(c.weather);
            ASSERT_NO_THROW(horizon->ensureValid());
            EXPECT_EQ(horizon->getFlatCloudMaterial() != nullptr, c.flat);
            EXPECT_EQ(!horizon->getCloudPuffs().empty(), c.puffs);
            EXPECT_EQ(horizon->getRainMaterial() != nullptr, c.rain);
        }
        EXPECT_EQ(horizon->getWeathers().size(), 4u);
    }
    for (const std::string& name : demodata::demoSkyFiles()) {
        if (name.find(".tga") == std::string::npos && name.find(".TGA") == std::string::npos)
            continue;
        SCOPED_TRACE(name);
        std::ifstream in(game.path() / "Media" / name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), 18u);
        const int w = std::uint8_t(bytes[12]) | std::uint8_t(bytes[13]) << 8;
        const int h = std::uint8_t(bytes[14]) | std::uint8_t(bytes[15]) << 8;
        EXPECT_EQ(bytes[16], 32);
        EXPECT_EQ(bytes.size(), 18u + std::size_t(w) * std::size_t(h) * 4);
    }
    clearResourceCaches();
    shutdownResourceSystem();
    setSceneFileTypes(nullptr);
}
