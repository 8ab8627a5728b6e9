// The demo terrain as terragen writes it, set up as area "map1" the way the
// world loader does it (one file and tiles), with the demo texts and the
// tiles scene; and the map-size reader of that set-up.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/material/Material2.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/SmokeInstance.h"
#include "support/DemoMedia.h"
#include "tools/demodata/DemoScenes.h"
#include "tools/flyover/FlyoverWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace Brak;

namespace {

std::vector<unsigned char> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DemoTerrain : public ::testing::Test {
protected:
    // The terrain and the scenes are written once; the tests only read them.
    static void SetUpTestSuite() { demo = new testsupport::DemoMedia(BRAK_TERRAGEN); }
    static void TearDownTestSuite()
    {
        delete demo;
        demo = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(demo->written()) << "the terrain or the scenes were not written";
        reset();
        registerRenderSceneTypes();
        ASSERT_TRUE(mountResourceComponent(demo->media().string().c_str()));
        ASSERT_TRUE(mountResourceComponent(BRAK_DEMO_DATA_DIR));
    }
    void TearDown() override
    {
        reset();
        setSceneFileTypes(nullptr);
    }
    static void reset()
    {
        JTerra::resetWorkspace();
        clearResourceCaches();
        shutdownResourceSystem();
    }

    static inline testsupport::DemoMedia* demo = nullptr;
};

TEST_F(DemoTerrain, SamplesReadAsGeneratedAndEcoCodesSelectTheSixSurfaces)
{
    const std::vector<unsigned char> elevation = readBytes(demo->media() / "terra/elevmap/map1.raw");
    const std::vector<unsigned char> eco = readBytes(demo->media() / "terra/ecomap/e_map1.raw");
    ASSERT_EQ(elevation.size(), 1024u * 1024u * 2u);
    ASSERT_EQ(eco.size(), 1024u * 1024u);

    for (bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiled" : "one file");
        CRefPtr<JTerra> terra = flyover::setUpWorld({"map1", tiled});
        int x0, z0, x1, z1;
        terra->getBounds(x0, z0, x1, z1);
        EXPECT_EQ(x0, -512);
        EXPECT_EQ(z0, -512);
        EXPECT_EQ(x1, 512);
        EXPECT_EQ(z1, 512);
        const auto& surfaces = terra->getSurfaces();
        ASSERT_EQ(surfaces.size(), 6u);
        EXPECT_EQ(surfaces[0].type, -1);
        EXPECT_GT(surfaces[2].objectCount, 0); // village
        EXPECT_GT(surfaces[4].objectCount, 0); // forest
        EXPECT_NE(surfaces[4].mainMap, nullptr);
        EXPECT_NE(surfaces[3].detailMap, nullptr);

        terra->makeCurrent();
        std::set<int> codes;
        int mismatches = 0;
        for (int lr = 0; lr < 1024; ++lr) {
            for (int lc = 0; lc < 1024; ++lc) {
                const int c = x0 + lc;
                const int r = z1 - lr;
                const std::size_t at = std::size_t(lr) * 1024 + std::size_t(lc);
                const auto v = std::uint16_t(elevation[2 * at] | (elevation[2 * at + 1] << 8));
                const int surface = JTerra::sampleSurface(c, r);
                codes.insert(eco[at]);
                if (JTerra::sampleHeight(c, r) != JTerra::decodeHeight(v) || surface < 0 || surface > 5 ||
                    surfaces[std::size_t(surface)].ID != eco[at])
                    ++mismatches;
                // getHeight on the grid points of a sparse lattice: the
                // plane through three corners some 10^5 units out, in
                // single precision, meets the corner within a few ulps of
                // the world coordinates.
                if (lr % 61 == 0 && lc % 53 == 0) {
                    const float h = JTerra::decodeHeight(v);
                    EXPECT_NEAR(terra->getHeight(c * 256.0f, r * 256.0f), h, 0.01f + h * 4e-5f) << c << ", " << r;
                    EXPECT_EQ(terra->isWaterAt(c * 256.0f, r * 256.0f), eco[at] == 0);
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(codes, (std::set<int>{0, 1, 2, 3, 4, 5}));
        JTerra::resetWorkspace();
    }
}

TEST_F(DemoTerrain, BasesStandOnLevelSitesWithRoadsCratersAndSmoke)
{
    // The crater scorch: 64 x 64, 32 bits, transparent at the rim.
    const std::vector<unsigned char> crater = readBytes(demo->media() / "fx/crater.tga");
    ASSERT_EQ(crater.size(), 18u + 64u * 64u * 4u);
    EXPECT_EQ(crater[12] | (crater[13] << 8), 64);
    EXPECT_EQ(crater[16], 32);
    EXPECT_EQ(crater[18 + 3], 0);                                   // corner
    EXPECT_GT(crater[18 + (32u * 64u + 32u) * 4u + 3u], 200);       // centre
    // The terrain multiplies the ground by the colour: white at the corner
    // leaves the ground as it is, the centre darkens it.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(crater[18 + c], 255) << "corner channel " << c;
        EXPECT_LT(crater[18 + (32u * 64u + 32u) * 4u + unsigned(c)], 100) << "centre channel " << c;
    }
    EXPECT_TRUE(std::filesystem::exists(demo->media() / "textures/terra/road.tga"));

    CRefPtr<JTerra> terra = flyover::setUpWorld({"map1", false});
    terra->makeCurrent();
    // Both sites: level grass at the bases' height 0, just above the water
    // (height 0 too, but the sites are no water).
    for (const auto& [cx, cz] : {std::pair{0, 0}, std::pair{250, -250}}) {
        SCOPED_TRACE(cx);
        const float h = JTerra::sampleHeight(cx, cz);
        EXPECT_GT(h, 0.0f);
        EXPECT_LE(h, 2.0f);
        for (int r = cz - 11; r <= cz + 12; ++r)
            for (int c = cx - 24; c <= cx + 23; ++c) {
                ASSERT_EQ(JTerra::sampleHeight(c, r), h) << c << ", " << r;
                ASSERT_EQ(terra->getSurfaces()[std::size_t(JTerra::sampleSurface(c, r))].ID, 3) << c << ", " << r;
            }
        // Shaped into the land around, not cut as a pit: no step between
        // neighbouring samples on the way out is a cliff (the generator
        // makes rock of steps over 180), and the ground rises to its own
        // height again within 64 samples.
        float steepest = 0;
        for (int r = cz - 11 - 70; r <= cz + 12 + 70; ++r)
            for (int c = cx - 24 - 70; c <= cx + 23 + 70; ++c)
                steepest = std::max({steepest, std::fabs(JTerra::sampleHeight(c + 1, r) - JTerra::sampleHeight(c, r)),
                                     std::fabs(JTerra::sampleHeight(c, r + 1) - JTerra::sampleHeight(c, r))});
        EXPECT_LT(steepest, 180.0f);
    }
    // The map centre lies among hills: the valley's floor climbs more than
    // 1000 units within 64 samples of the site to the west.
    EXPECT_GT(JTerra::sampleHeight(-24 - 64, 0), 1000.0f);
    // Two runway plates (six outline points each), then the road segments.
    const auto& records = terra->getRoadsAndBases();
    ASSERT_GT(records.size(), 4u);
    EXPECT_EQ(records[0].kind, 0);
    EXPECT_EQ(records[0].outline.size(), 6u);
    EXPECT_NE(records[0].component, nullptr);
    EXPECT_EQ(records[1].kind, 0);
    EXPECT_NEAR(records[1].outline[0].x, 64000.0f, 400.0f);
    for (std::size_t i = 2; i < records.size(); ++i) {
        EXPECT_EQ(records[i].kind, 1);
        EXPECT_NE(records[i].component, nullptr);
    }
    // The first road starts at the field's gate: (0, -160) turned 30 degrees.
    const float gateX = -160.0f * std::sin(0.5235988f), gateZ = -160.0f * std::cos(0.5235988f);
    EXPECT_NEAR((records[2].outline[0].x + records[2].outline[3].x) / 2, gateX, 0.1f);
    EXPECT_NEAR((records[2].outline[0].z + records[2].outline[3].z) / 2, gateZ, 0.1f);
    // Crater material and smoke texture; two smoke copies per base.
    ASSERT_NE(terra->getMaterial(), nullptr);
    EXPECT_EQ(terra->getMaterial()->getTextureMaps().count("mainMap"), 1u);
    EXPECT_NE(terra->getSmokeTexture(), nullptr);
    // Every column's base (its origin, where its puffs start) lies at or
    // above the ground.
    std::size_t smokes = 0;
    for (std::size_t i = 0; i < terra->getChildCount(); ++i) {
        auto* smoke = dynamic_cast<JSmokeInstance*>(terra->getChild(i));
        if (!smoke)
            continue;
        ++smokes;
        const CMatrix& m = smoke->getWorldMatrix();
        EXPECT_GE(m._42, terra->getHeight(m._41, m._43)) << "column at " << m._41 << ", " << m._43;
    }
    EXPECT_EQ(smokes, 4u);
    JTerra::resetWorkspace();
}

} // namespace
