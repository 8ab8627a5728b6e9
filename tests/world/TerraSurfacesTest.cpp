// The terrain's surface loader without a device: surface types, errors,
// texture transforms, effect surfaces, the two load-time settings, and the
// smoke groups read beside them.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/material/MappedImage.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/Terra.h"
#include "support/ErrorLogCapture.h"
#include "support/TempDir.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Brak;

namespace {

using CSurface = JTerra::CSurface;

// (x, y, z, 1) x m.
CVector3<float> transformPoint(const CMatrix& m, float x, float y, float z)
{
    // The fourth component is dropped without a divide, which is exact for matrices whose last
    // column is 0, 0, 0, 1.
    return CVector3<float>(x * m._11 + y * m._21 + z * m._31 + m._41, x * m._12 + y * m._22 + z * m._32 + m._42,
                           x * m._13 + y * m._23 + z * m._33 + m._43);
}

// A mounted game folder with two textures (64 x 32 and 32 x 32), a water
// effect and the fade texture; texts are written per test.
class TerraSurfaces : public ::testing::Test {
protected:
    // Clears what an earlier test may have left before anything is registered or mounted. The
    // tests write more files after the mount, and these are still found through it.
    void SetUp() override
    {
        reset();
        registerRenderSceneTypes();
        using testsupport::texturefiles::tga;
        dir.write("textures/wide.tga", tga(64, 32, 24, [](unsigned, unsigned, unsigned, unsigned) { return 0xFF808080u; }));
        dir.write("textures/square.tga", tga(32, 32, 24, [](unsigned, unsigned, unsigned, unsigned) { return 0xFF808080u; }));
        dir.write("textures/alphacolor01.tga", tga(64, 4, 32, [](unsigned, unsigned, unsigned, unsigned) { return 0x80808080u; }));
        dir.write("terra/shaders/water.fx", "technique w {}");
        dir.write("terra/shaders/trees.fx", "technique t {}");
        ASSERT_TRUE(mountResourceComponent(dir.path().string().c_str()));
    }
    // The terrain is released first, while the caches and the resource system it loaded from still
    // exist. The settings are static, so a test that changes them would otherwise affect the next
    // one.
    void TearDown() override
    {
        terra = nullptr;
        reset();
        setSceneFileTypes(nullptr);
        JTerra::settings() = {};
    }
    static void reset()
    {
        JTerra::resetWorkspace();
        clearResourceCaches();
        shutdownResourceSystem();
    }

    // Loads the three texts (written as files, so errors name them) into a
    // new terrain; the error text, or "" on success.
    std::string load(const std::string& surfaces, const std::string& details = "", const std::string& smokes = "",
                     JScene* tiles = nullptr)
    {
        // Each load writes files with a new number, such as surfaces0.txt and then surfaces1.txt,
        // so an error text shows which load it came from.
        const std::string tag = std::to_string(loads++);
        auto open = [&](const char* kind, const std::string& text) {
            const std::string name = "terra/" + std::string(kind) + tag + ".txt";
            dir.write(name, text);
            CRefPtr<JMappedMemory> file;
            openResourceFile(file, name, nullptr);
            // Keeps the name the opened file reports, because errors quote that one and not the
            // relative path built here.
            names[kind] = file->getName();
            return file;
        };
        CRefPtr<JMappedMemory> surfaceFile = open("surfaces", surfaces);
        CRefPtr<JMappedMemory> detailFile = open("surfdetail", details);
        CRefPtr<JMappedMemory> smokeFile = open("smokes", smokes);
        CStructuredDataText surfaceReader(surfaceFile.get());
        CStructuredDataText detailReader(detailFile.get());
        CStructuredDataText smokeReader(smokeFile.get());
        // The terrain is stored before loading starts, so after a failed load the tests can still
        // look at the records read up to the error. The previous terrain is let go here.
        terra = new JTerra();
        try {
            terra->loadSurfaces(surfaceReader, detailReader, tiles, smokeReader);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // The name errors give the last loaded text of kind.
    std::string fileName(const std::string& kind) const { return names.at(kind); }
    // The list belongs to the current terrain. The next load replaces that terrain, so fetch the
    // list again instead of holding a reference across loads.
    const std::vector<CSurface>& surfaces() const { return terra->getSurfaces(); }

    testsupport::TempDir dir;
    CRefPtr<JTerra> terra;
    int loads = 0;
    // Maps a kind ("surfaces", "surfdetail" or "smokes") to the name of its latest file. It is
    // filled by load, so fileName throws if no load has run yet.
    std::map<std::string, std::string> names;
};

// A surface entry reads: ID, size, type, fade start, fade end, texture, colour. The type is either
// a number, mapped to an internal type, or the name of an effect in terra/shaders, which gives
// type -1 and a material.
TEST_F(TerraSurfaces, TypeComesFromTheNameOrAnEffectOfThatName)
{
    struct Case {
        const char* name;
        std::int32_t type;
    };
    // The word grass has no effect file here and ends up with the same type as 0, while water
    // finds water.fx.
    const Case cases[] = {{"-1", 12}, {"0", 4}, {"1", 1}, {"2", 0}, {"3", 3}, {"4", 6}, {"grass", 4}, {"water", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(std::string("7 512 ") + c.name + " 0 0 none.tga 1 1 1"), "");
        ASSERT_EQ(surfaces().size(), 1u);
        EXPECT_EQ(surfaces()[0].type, c.type);
        EXPECT_EQ(surfaces()[0].material != nullptr, c.type == -1);
    }
    // The ground under an effect surface tests as water.
    ASSERT_EQ(load("0 512 2 0 0 a.tga 1 1 1  9 512 water 0 0 b.tga 1 1 1"), "");
    // Comparing pointers shows that the material uses the very effect loadShader returns, not a
    // second copy.
    EXPECT_EQ(surfaces()[1].material->getEffect(), loadShader("water.fx", "terra/shaders").get());
}

// The reported column is the one just past the refused value: 256 fills columns 1 to 3, so the
// error says 4. The message still names the texture, although that stands later in the entry.
TEST_F(TerraSurfaces, BadIdsAndTypesEndTheLoadAndKeepTheRecordsBefore)
{
    struct Case {
        const char* entry;
        const char* error;
    };
    // Each refused at the id or the type, on the entry's line.
    const Case cases[] = {
        {"256 512 2 0 0 t.tga 1 1 1", "line 2, column 4 - Invalid ID 256 for surface t.tga"},
        {"-1 512 2 0 0 t.tga 1 1 1", "line 2, column 3 - Invalid ID -1 for surface t.tga"},
        {"7 512 5 0 0 t.tga 1 1 1", "line 2, column 8 - Invalid surface type 5 for surface t.tga"},
        {"7 512 -2 0 0 t.tga 1 1 1", "line 2, column 9 - Invalid surface type -2 for surface t.tga"},
        // atoi saturates; the range check then fails.
        {"7 512 99999999999 0 0 t.tga 1 1 1", "line 2, column 18 - Invalid surface type 2147483647 for surface t.tga"},
        {"7 512 -99999999999 0 0 t.tga 1 1 1",
         "line 2, column 19 - Invalid surface type -2147483648 for surface t.tga"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The load names the file that fileName gives: it runs first.
        const std::string error = load(std::string("3 512 2 0 0 a.tga 1 1 1\n") + c.entry + "\n4 512 2 0 0 b.tga 1 1 1");
        EXPECT_EQ(error, "File \"" + fileName("surfaces") + "\", " + c.error);
        ASSERT_FALSE(surfaces().empty());
        EXPECT_EQ(surfaces()[0].ID, 3);
        // The entry after the refused one must not be loaded. Whether the refused record itself
        // stays in the list is left open, so only the first and last IDs are checked.
        EXPECT_NE(surfaces().back().ID, 4);
    }
    // A brace where the type should stand is reported by the text reader itself, without a surface
    // name.
    const std::string error = load("3 512 { 0 0 a.tga 1 1 1");
    EXPECT_EQ(error, "File \"" + fileName("surfaces") + "\", line 1, column 8 - Opening section while data is expected");
}

// A colour is three numbers, either in braces or bare. In braces, 1e39 is refused because it
// exceeds the largest float, about 3.4e38. The bare values lie just outside 32 bits: 4294967296 is
// 2^32, and -2147483649 is one below the smallest signed value.
TEST_F(TerraSurfaces, ColoursOutOfRangeAreRefusedWhereTheyStand)
{
    struct Case {
        const char* entry;
        const char* error;
    };
    const Case cases[] = {
        {"7 512 2 0 0 t.tga { 1 1e39 1 }", "line 2, column 27 - Value of \"colour\" out of range"},
        {"7 512 2 0 0 t.tga 4294967296 1 1", "line 2, column 29 - Value of \"colour\" out of range"},
        {"7 512 2 0 0 t.tga 1 1 -2147483649", "line 2, column 34 - Value of \"colour\" out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string error = load(std::string("3 512 2 0 0 a.tga 1 1 1\n") + c.entry);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // Position 0 means the error starts with the file name, not merely that it contains it.
        EXPECT_EQ(error.find("File \"" + fileName("surfaces") + "\""), 0u) << error;
    }
    // Brighter than white is allowed.
    EXPECT_EQ(load("7 512 2 0 0 t.tga { 1.6 16 0 }"), "");
}

// The limit counts records, not ID values: 40 is a valid ID but would be the 33rd record. Column 3
// is just past that ID, so the entry is refused before the rest of it matters.
TEST_F(TerraSurfaces, ThirtyTwoSurfacesLoadAndAThirtyThirdIsRefused)
{
    std::string text;
    for (int i = 0; i < 32; ++i)
        text += std::to_string(i) + " 512 2 0 0 t.tga 1 1 1\n";
    EXPECT_EQ(load(text), "");
    EXPECT_EQ(surfaces().size(), 32u);
    const std::string error = load(text + "40 512 2 0 0 t.tga 1 1 1\n");
    EXPECT_EQ(error, "File \"" + fileName("surfaces") + "\", line 33, column 3 - Too many surfaces in \"" +
                         fileName("surfaces") + "\" (at most 32)");
    // The 32 records loaded before the error are kept.
    EXPECT_EQ(surfaces().size(), 32u);
}

// Both records claim ID 3, the first with plain type 2 and the second with the water effect. The
// eco map holds the single byte 3, so the ground tests as water only if the lookup picks the
// second record.
TEST_F(TerraSurfaces, DuplicateIdsBothStayAndTheLaterWinsTheEcoCode)
{
    ASSERT_EQ(load("3 512 2 0 0 a.tga 1 1 1  3 512 water 0 0 b.tga 1 1 1"), "");
    ASSERT_EQ(surfaces().size(), 2u);
    terra->setBounds(0, -1, 1, 0);
    terra->setEcoMapFile("eco.raw");
    terra->setElevationMapFile("elev.raw");
    // The map files are written after their names are set, so the test relies on them being read
    // no earlier than the isWaterAt query.
    dir.write("eco.raw", std::string(1, '\x03'));
    dir.write("elev.raw", std::string(2, '\0'));
    EXPECT_TRUE(terra->isWaterAt(0, 0));
}

// A detail entry reads: ID, size, texture. The one for ID 9 matches no surface, and the load must
// still succeed.
TEST_F(TerraSurfaces, MainAndDetailMapsGiveGroundCoordinates)
{
    ASSERT_EQ(load("3 1024 2 0 0 textures/wide.tga 1 1 1\n"
                   "5 512 2 0 0 textures/square.tga 1 1 1\n"
                   "6 512 2 0 0 textures/absent.tga 1 1 1\n",
                   "3 32 textures/square.tga  3 64 textures/square.tga  9 8 textures/square.tga"),
              "");
    ASSERT_EQ(surfaces().size(), 3u);
    struct Case {
        std::size_t record;
        float x, z;
        float u, v;
    };
    // u = (x - 128) / size, v = -(z + 128) (width / height) / size.
    const Case mainCases[] = {{0, 128, -128, 0, 0}, {0, 1152, 896, 1, -2}, {1, 640, 384, 1, -1}};
    for (const Case& c : mainCases) {
        const CSurface& s = surfaces()[c.record];
        ASSERT_NE(s.mainMap, nullptr);
        EXPECT_EQ(s.mainTexture.get(), s.mainMap->getTextureSlot().get());
        const CMatrix mapTransform = s.mainMap->getTransform();
        // The surface keeps its own copy of the transform beside the one in its map, and the two
        // must agree. The height of 77 is arbitrary, since it must not affect the result.
        for (const CMatrix* m : {&s.mainTransform, &mapTransform}) {
            const CVector3<float> uv = transformPoint(*m, c.x, 77.0f, c.z);
            EXPECT_NEAR(uv.x, c.u, 1e-5f);
            EXPECT_NEAR(uv.y, c.v, 1e-5f);
        }
        EXPECT_EQ(s.mainMap->getCoordSource(), 1u);
        EXPECT_EQ(s.mainMap->getCoordTransformFlags(), std::uint32_t(D3DTTFF_COUNT2));
    }
    // A missing texture: no main map, the identity.
    EXPECT_EQ(surfaces()[2].mainMap, nullptr);
    EXPECT_EQ(surfaces()[2].mainTexture, nullptr);
    EXPECT_EQ(surfaces()[2].mainTransform, CMatrix::identity());

    // Detail: (x / size, -z / size); the later entry for ID 3 wins.
    const CSurface& grass = surfaces()[0];
    ASSERT_NE(grass.detailMap, nullptr);
    EXPECT_EQ(grass.detailMap->getCoordSource(), 1u);
    EXPECT_EQ(grass.detailMap->getCoordTransformFlags(), std::uint32_t(D3DTTFF_COUNT2));
    // With size 64 this gives 128 / 64 = 2 and 64 / 64 = 1. Had the earlier entry with size 32
    // won, the result would be 4 and 2.
    const CVector3<float> uv = transformPoint(grass.detailTransform, 128, 50, -64);
    EXPECT_NEAR(uv.x, 2.0f, 1e-5f);
    EXPECT_NEAR(uv.y, 1.0f, 1e-5f);
    // No detail entry names ID 5, so this surface has no detail map and keeps the identity.
    EXPECT_EQ(surfaces()[1].detailMap, nullptr);
    EXPECT_EQ(surfaces()[1].detailTransform, CMatrix::identity());
}

TEST_F(TerraSurfaces, SettingsScaleTheFadesAndCanTurnDetailOff)
{
    // The settings must be in place before the load, which applies them while reading the
    // surfaces.
    JTerra::settings().detailRangeMultiplier = 2.0f;
    JTerra::settings().detailTextures = false;
    // The detail text would fail if it were read.
    ASSERT_EQ(load("3 512 2 1000 3000 a.tga 1 1 1  4 512 2 0 500 b.tga 1 1 1", "3 { broken"), "");
    EXPECT_EQ(surfaces()[0].fadeStart, 2000.0f);
    EXPECT_EQ(surfaces()[0].fadeEnd, 6000.0f);
    EXPECT_EQ(surfaces()[1].fadeEnd, 1000.0f);
    // The maximum is taken after scaling: 3000 * 2 = 6000, against 500 * 2 = 1000 for the second
    // surface.
    EXPECT_EQ(terra->getMaxFadeEnd(), 6000.0f);
    EXPECT_EQ(surfaces()[0].detailMap, nullptr);
    EXPECT_EQ(surfaces()[0].detailTransform, CMatrix::identity());
    // A new load starts the largest fade end afresh.
    JTerra::settings() = {};
    // 100 is below the earlier 6000, so a maximum carried over from the first load would show up
    // here.
    ASSERT_EQ(load("3 512 2 0 100 a.tga 1 1 1"), "");
    EXPECT_EQ(terra->getMaxFadeEnd(), 100.0f);
}

// The colour goes into both the diffuse and the ambient part of the material block, with alpha 1.
// The chosen fractions are exact in binary, so they can be compared without a tolerance.
TEST_F(TerraSurfaces, EffectSurfaceGetsTheColourBlockAndTheMainTexture)
{
    ASSERT_EQ(load("0 512 water 0 0 textures/square.tga { 0.25 0.5 0.75 }"), "");
    const CSurface& water = surfaces()[0];
    EXPECT_EQ(water.colour[0], 0.25f);
    EXPECT_EQ(water.colour[2], 0.75f);
    EXPECT_EQ(water.colour[3], 1.0f);
    const D3DMATERIAL9* block = water.material->getGouraudLightingSlot().getValuePtr();
    ASSERT_NE(block, nullptr);
    const D3DCOLORVALUE colour{0.25f, 0.5f, 0.75f, 1.0f};
    for (const D3DCOLORVALUE& c : {block->Diffuse, block->Ambient}) {
        EXPECT_EQ(c.r, colour.r);
        EXPECT_EQ(c.g, colour.g);
        EXPECT_EQ(c.b, colour.b);
        EXPECT_EQ(c.a, colour.a);
    }
    EXPECT_EQ(block->Specular.r + block->Specular.a + block->Emissive.g + block->Emissive.a + block->Power, 0.0f);
    const auto& textures = water.material->getTextureParameters();
    ASSERT_EQ(textures.count("mainMap"), 1u);
    // The effect gets the same texture object the surface holds, under the parameter name mainMap.
    EXPECT_EQ(textures.at("mainMap").get(), water.mainTexture.get());
}

// With a scene file as its texture, a surface takes the map named after its ID in decimal, here
// "4". The extension matches in either case, and forest.SCN need not exist on disk, because the
// maps come from the tiles scene passed in.
TEST_F(TerraSurfaces, SceneTexturesComeFromTheTilesMapOfTheId)
{
    CRefPtr<JScene> tiles(new JScene());
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, "textures/wide.tga", nullptr);
    CRefPtr<JModelTextureMap> map(new JModelTextureMap(new JMappedImage(file.get())));
    tiles->namedTextureMaps["4"] = map;
    ASSERT_EQ(load("4 1024 2 0 0 forest.SCN 1 1 1  5 1024 2 0 0 other.scn 1 1 1", "", "", tiles.get()), "");
    // The scene's own map object is used, not a new one made around its image.
    EXPECT_EQ(surfaces()[0].mainMap, map);
    // Width over height of the image file: 2.
    const CVector3<float> uv = transformPoint(surfaces()[0].mainTransform, 128, 0, 896);
    EXPECT_NEAR(uv.y, -2.0f, 1e-5f);
    // The scene has no map named "5", so this surface loads without a main map.
    EXPECT_EQ(surfaces()[1].mainMap, nullptr);
    // Without a tiles scene: no main texture.
    ASSERT_EQ(load("4 1024 2 0 0 forest.scn 1 1 1"), "");
    EXPECT_EQ(surfaces()[0].mainMap, nullptr);
}

// A missing texture is logged and the load goes on, while an unreadable one ends it.
TEST_F(TerraSurfaces, AMissingTextureIsOneLineNamingTheFileAndABrokenOneAnErrorNamingIt)
{
    CRefPtr<JScene> tiles(new JScene());
    CRefPtr<JMappedMemory> file;
    openResourceFile(file, "textures/wide.tga", nullptr);
    tiles->namedTextureMaps["4"] = new JModelTextureMap(new JMappedImage(file.get()));
    struct Case {
        const char* entry;
        const char* line; // after the surfaces file's quoted name; "" for none
    };
    const Case cases[] = {
        {"4 512 2 0 0 textures/square.tga 1 1 1", ""},
        // The line is the texture's.
        {"4 512 2 0 0\ntextures/absent.tga 1 1 1",
            ", line 2: surface 4: no texture file \"textures/absent.tga\"; the surface is drawn without a texture\r\n"},
        {"4 512 2 0 0 forest.scn 1 1 1", ""},
        {"\n\n5 512 2 0 0 forest.scn 1 1 1",
            ", line 3: surface 5: the tiles scene has no texture map \"5\"; the surface is drawn without a "
            "texture\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // A new capture for each case, opened before the load, so messages holds just the lines of
        // that load.
        testsupport::ErrorLogCapture log;
        ASSERT_EQ(load(c.entry, "", "", tiles.get()), "");
        ASSERT_EQ(surfaces().size(), 1u);
        // A surface lacks its main map exactly in the cases that expect a log line.
        EXPECT_EQ(surfaces()[0].mainMap == nullptr, *c.line != 0);
        EXPECT_EQ(log.messages(), *c.line ? "\"" + fileName("surfaces") + "\"" + c.line : "");
    }
    // One that is there but is no image ends the load, naming it.
    dir.write("textures/bad.tga", "not an image");
    // Opened here only to learn the full name that the error will quote.
    CRefPtr<JMappedMemory> bad;
    openResourceFile(bad, "textures/bad.tga", nullptr);
    EXPECT_EQ(load("4 512 2 0 0 textures/bad.tga 1 1 1"),
              "Cannot create texture from \"" + bad->getName() + "\": D3DXERR_INVALIDDATA");
}

// A smoke instance reads: name, colour, size, with the colour in braces or bare. The second
// village.tga section adds to the first: chimney is replaced by colour (0, 0, 1) and size 4, while
// fire stays.
TEST_F(TerraSurfaces, SmokeGroupsAccumulateAndReplaceInstancesByName)
{
    ASSERT_EQ(load("2 512 2 0 0 village.tga 1 1 1  3 512 2 0 0 absent.tga 1 1 1", "",
                   "village.tga { chimney { 1 0 0 } 2 fire 0 1 0 3 }\n"
                   "other { a 0 0 0 1 }\n"
                   "village.tga { chimney 0 0 1 4 }"),
              "");
    const auto& groups = terra->getSmokeGroups();
    // The three are village.tga and absent.tga, which are surface texture names, and other, which
    // appears only in the smoke text.
    ASSERT_EQ(groups.size(), 3u); // the absent group is created empty
    EXPECT_TRUE(groups.at("absent.tga").empty());
    const JTerra::SmokeGroup& village = groups.at("village.tga");
    ASSERT_EQ(village.size(), 2u);
    EXPECT_EQ(village.at("chimney")->getColour().z, 1.0f);
    EXPECT_EQ(village.at("chimney")->getSize(), 4.0f);
    EXPECT_EQ(village.at("fire")->getColour().y, 1.0f);

    struct Case {
        const char* smokes;
        const char* error;
    };
    // A missing closing brace is reported at the opening one, column 3, while a stray closing
    // brace is reported just past itself. Bare colours of -1 and of 2147483648, which is 2^31, are
    // both refused.
    const Case cases[] = {
        {"g chimney 0 0 0 1", "line 1, column 10 - Section is expected"},
        {"g { chimney 0 0 0 }", "line 1, column 20 - Attempt to read element past the end of text"},
        {"g { chimney 0 0 0 1", "line 1, column 3 - Unmatched {"},
        {"g { chimney 0 0 0 1 } }", "line 1, column 24 - Unmatched }"},
        {"g { { } }", "line 1, column 6 - Opening section while data is expected"},
        {"g { chimney { 1e39 0 0 } 1 }", "line 1, column 19 - Value of \"colour\" out of range"},
        {"g { chimney 0 0 2147483648 1 }", "line 1, column 27 - Value of \"colour\" out of range"},
        {"g { chimney -1 0 0 1 }", "line 1, column 15 - Value of \"colour\" out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.smokes);
        // Empty surface and detail texts load without error, so the failure can come only from the
        // smoke text.
        const std::string error = load("", "", c.smokes);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find("File \"" + fileName("smokes") + "\""), 0u) << error;
    }
}

} // namespace
