// The terrain object without a device: patch numbering and template, the
// validate steps after the maps (random and wave tables, reflection maps,
// base records, smoke material), construction, setInvalid and the ground
// query.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/math/Random.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/values/Value.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/Terra.h"
#include "support/TempDir.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

using namespace Brak;

namespace {

using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;

// Gives each test a temporary resource directory and a fresh set of the terrain's static state. A
// test builds its map with smallMap, sets what it needs, and then calls makeCurrent, which runs
// validate and fills the tables and maps under test.
class TerraLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The workspace and program tables are static, so values from an earlier test in the same
        // process would otherwise leak into this one; the wave tables, for instance, are added to
        // and not overwritten.
        JTerra::resetWorkspace();
        JTerra::resetProgramTables();
        ASSERT_TRUE(mountResourceComponent(dir.path().string().c_str()));
    }
    void TearDown() override
    {
        // The terrain goes first, while the caches, the scene types and the resource system its
        // parts came from still exist. Left to the fixture's destructor, it would be released only
        // after all of them were shut down.
        terrain = nullptr;
        JTerra::resetWorkspace();
        JTerra::resetProgramTables();
        clearResourceCaches();
        setSceneFileTypes(nullptr);
        shutdownResourceSystem();
    }

    // A 4 x 4 single-file map "m" at (0, 0, 4, 4), heights from v.
    CRefPtr<JTerra> smallMap(std::uint16_t (*v)(int, int) = nullptr)
    {
        // Sixteen heights of two bytes, low byte first, and sixteen one-byte eco entries. The
        // default height 15000 (0x3A98) is stored as 98 3A.
        std::string elevation(32, '\0'), eco(16, '\0');
        for (int i = 0; i < 16; ++i) {
            const std::uint16_t value = v ? v(i % 4, i / 4) : std::uint16_t(1000 * i);
            elevation[std::size_t(2 * i)] = char(value & 0xFF);
            elevation[std::size_t(2 * i + 1)] = char(value >> 8);
            // The width is even, so i % 2 equals the column's parity: eco entries alternate 0 and
            // 1 along x and are constant along z.
            eco[std::size_t(i)] = char(i % 2);
        }
        dir.write("Terra/elevmap/m.raw", elevation);
        dir.write("Terra/ecomap/e_m.raw", eco);
        // The files are written before the object is made. The result is not validated yet, so a
        // test can still seed the generator or connect inputs before makeCurrent.
        CRefPtr<JTerra> t(new JTerra());
        t->setBounds(0, 0, 4, 4);
        t->setElevationMapFile("Terra/elevmap/m.raw");
        t->setEcoMapFile("Terra/ecomap/e_m.raw");
        return t;
    }

    // Members are destroyed in reverse order, so the directory outlives the terrain pointer
    // declared after it.
    testsupport::TempDir dir;
    CRefPtr<JTerra> terrain;
};

// The table is indexed row first, [z][x]; the helper takes x first. Both must lie in 0..16.
int number(int x, int z) { return JTerra::patchNumbering()[std::size_t(z)][std::size_t(x)]; }

// Row z has 17 - z vertices, the ones with x + z <= 16, so the total is 17 + 16 + ... + 1 = 153.
// Row 0 uses 0 to 16, which is why row 1 starts at 17 and the single vertex of row 16 is 152. The
// other half of the square holds -1.
TEST(TerraPatch, NumberingRowsHoldSeventeenLessTheRowConsecutiveNumbers)
{
    int next = 0;
    for (int z = 0; z <= 16; ++z) {
        for (int x = 0; x <= 16; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " z " << z);
            if (x + z <= 16)
                EXPECT_EQ(number(x, z), next++);
            else
                EXPECT_EQ(number(x, z), -1);
        }
    }
    EXPECT_EQ(next, 153);
    EXPECT_EQ(number(0, 1), 17);
    EXPECT_EQ(number(0, 16), 152);
}

TEST(TerraPatch, TemplateBisectsDepthFirstIntoUnitRightTrianglesCoveringEveryVertex)
{
    CRefPtr<JTerra> t(new JTerra());
    const std::vector<std::uint32_t>& numbers = t->getPatchTemplate();
    // The triangle covers 16 * 16 / 2 = 128 cells and each leaf half a cell, which makes 256
    // leaves of three numbers.
    ASSERT_EQ(numbers.size(), 768u);
    // Vertex number -> (x, z).
    int xs[153], zs[153];
    for (int z = 0; z <= 16; ++z)
        for (int x = 0; x + z <= 16; ++x) {
            xs[number(x, z)] = x;
            zs[number(x, z)] = z;
        }
    std::set<std::uint32_t> used(numbers.begin(), numbers.end());
    // 153 distinct numbers means no vertex is left out; a gap would show as a hole or a crack in
    // the patch.
    EXPECT_EQ(used.size(), 153u);
    for (std::size_t i = 0; i < numbers.size(); i += 3) {
        SCOPED_TRACE(i / 3);
        const int k = int(numbers[i]), a = int(numbers[i + 1]), b = int(numbers[i + 2]);
        // K is the right angle: both legs one step long, the hypotenuse A-B diagonal.
        EXPECT_EQ(std::abs(xs[a] - xs[k]) + std::abs(zs[a] - zs[k]), 1);
        EXPECT_EQ(std::abs(xs[b] - xs[k]) + std::abs(zs[b] - zs[k]), 1);
        EXPECT_EQ(std::abs(xs[a] - xs[b]), 1);
        EXPECT_EQ(std::abs(zs[a] - zs[b]), 1);
    }
    // The first leaf lies in the first child's first child ... (the corner
    // towards A), emitted K, A, B.
    EXPECT_EQ(numbers[0], std::uint32_t(number(3, 6)));
    EXPECT_EQ(numbers[1], std::uint32_t(number(3, 7)));
    EXPECT_EQ(numbers[2], std::uint32_t(number(4, 6)));
}

// No makeCurrent here: the map and its sampler settings must exist straight after construction,
// before validate has run.
TEST_F(TerraLifecycle, ConstructorSetsUpTheAlphaFadeMap)
{
    terrain = new JTerra();
    JModelTextureMap* map = terrain->getAlphaFadeMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getMagFilter(), 2u);
    EXPECT_EQ(map->getMinFilter(), 2u);
    EXPECT_EQ(map->getMipFilter(), 0u);
    EXPECT_EQ(map->getWrapModeU(), 3u);
    EXPECT_EQ(map->getCoordSource(), 0x20000u);
    EXPECT_EQ(map->getCoordTransformFlags(), 3u);
    EXPECT_TRUE(map->getTransformSlot().isEmpty());
}

TEST_F(TerraLifecycle, ValidateFillsTheRandomTableThenTheWaveTablesWithAPinnedNumberOfDraws)
{
    terrain = smallMap();
    // Seeded after the map is built and directly before validate, so that the first draws belong
    // to the random table.
    Brak::srand(1);
    terrain->makeCurrent();
    // A draw r becomes r / 16384 - 1, which maps 0..32767 onto -1 up to just below 1. With seed 1
    // the first two draws are 41 and 18467, giving about -0.9975 and 0.1271.
    EXPECT_FLOAT_EQ(JTerra::randomTable()[0], 41.0f / 16384.0f - 1.0f);
    EXPECT_FLOAT_EQ(JTerra::randomTable()[1], 18467.0f / 16384.0f - 1.0f);
    EXPECT_EQ(JTerra::wavePhase(), 2);
    // 1024 table entries, then two draws per octave, row and column.
    const int next = Brak::rand();
    Brak::srand(1);
    for (int i = 0; i < 1024 + 5 * 128 * 128 * 2; ++i)
        Brak::rand();
    EXPECT_EQ(next, Brak::rand());
    // The third table is never written by validate.
    for (float v : JTerra::waveTable(2))
        ASSERT_EQ(v, 0.0f);

    // One cell by hand: the first octave's draws are the first after the table.
    Brak::srand(1);
    for (int i = 0; i < 1024; ++i)
        Brak::rand();
    // u is not used for this cell, but it has to be drawn so that v is the second draw of the
    // pair. The scale maps 0..32767 onto about -1.5 to 0.5.
    const float u = float(Brak::rand()) * 6.103888e-05f - 1.5f;
    const float v = float(Brak::rand()) * 6.103888e-05f - 1.5f;
    const double first = std::sin(3.14159265358979 * 4.0 * (0.0 + double(v)));
    (void)u;
    // Cell (0, 0) gets w = 0 in every octave; later octaves add at most
    // 0.5 + 0.25 + 0.125 + 0.0625.
    EXPECT_NEAR(JTerra::waveTable(0)[0], first, 0.9375 + 1e-5);
}

// Validate adds to the static wave tables without clearing them. With the same seed the second
// pass adds the same octaves, so each sampled entry doubles; with another seed the result would be
// a sum of two different patterns.
TEST_F(TerraLifecycle, ValidateAgainAddsTheOctavesAgain)
{
    terrain = smallMap();
    Brak::srand(1);
    terrain->makeCurrent();
    // Copies, not references: the second makeCurrent changes the tables in place.
    const std::array<float, 128 * 128> a = JTerra::waveTable(0);
    const std::array<float, 128 * 128> b = JTerra::waveTable(1);
    terrain->setTiled(false); // marks it changed
    Brak::srand(1);
    terrain->makeCurrent();
    // A step of 97 shares no factor with the row length 128, so the 169 samples visit every column
    // instead of repeating a few.
    for (std::size_t i = 0; i < a.size(); i += 97) {
        // The tolerance covers rounding, since the second pass adds each octave to a sum that is
        // no longer near zero.
        ASSERT_NEAR(JTerra::waveTable(0)[i], 2.0f * a[i], 1e-4f) << i;
        ASSERT_NEAR(JTerra::waveTable(1)[i], 2.0f * b[i], 1e-4f) << i;
    }
    EXPECT_NE(JTerra::getSharedStageMap(), nullptr);
    EXPECT_EQ(JTerra::getSharedStageMap()->getCoordSource(), 1u);
    EXPECT_EQ(JTerra::getSharedStageMap()->getCoordTransformFlags(), 2u);
}

// The shared map is static: validating a second terrain must reuse the first one's object, so
// pointers to it stay good when the current terrain changes.
TEST_F(TerraLifecycle, SharedStageMapIsMadeOncePerProgram)
{
    terrain = smallMap();
    terrain->makeCurrent();
    JModelTextureMap* first = JTerra::getSharedStageMap();
    CRefPtr<JTerra> other = smallMap();
    other->makeCurrent();
    EXPECT_EQ(JTerra::getSharedStageMap(), first);
}

// The condition is the connection, not a loaded texture: the sky value connected below holds a
// null texture and both maps are still made. The first validate, without a connection, must leave
// both null.
TEST_F(TerraLifecycle, ReflectionMapsOnlyWithAConnectedEnvironmentMap)
{
    terrain = smallMap();
    terrain->makeCurrent();
    EXPECT_EQ(terrain->getReflectionMap(), nullptr);
    EXPECT_EQ(terrain->getReflectionTexture2(), nullptr);

    CRefPtr<JDirectionalLight> sun(new JDirectionalLight({0, 0, 0}, {1, 1, 1}, {1, 1, 1}));
    CRefPtr<TextureValue> sky(new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>()));
    terrain->setSunLight(sun.get());
    terrain->connectEnvMap(sky.get());
    // The connected inputs take effect at the next validate, so makeCurrent has to be called again
    // although the terrain is already current.
    terrain->makeCurrent();
    // Two reflection textures come from one validate: mode 1 stands on its own, while mode 0 sits
    // in the texture slot of the reflection map. Both are 128 in size and share the sun.
    JFresnelReflectionMap* second = terrain->getReflectionTexture2();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getMode(), 1);
    EXPECT_EQ(second->getSize(), 128);
    EXPECT_EQ(second->getSource(), sky.get());
    EXPECT_EQ(second->getLight(), sun.get());

    JModelTextureMap* map = terrain->getReflectionMap();
    ASSERT_NE(map, nullptr);
    auto* first = dynamic_cast<JFresnelReflectionMap*>(map->getTextureSlot().get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getMode(), 0);
    EXPECT_EQ(first->getSize(), 128);
    EXPECT_EQ(first->getLight(), sun.get());
    EXPECT_EQ(map->getCoordSource(), 0x2030000u);
    EXPECT_EQ(map->getCoordTransformFlags(), 0x104u);
    EXPECT_EQ(map->getWrapModeU(), 3u);
    EXPECT_EQ(map->getWrapModeV(), 3u);

    // A reflection vector (x, y, z) goes to (0.5 + 0.5x, 0.5 - 0.5z, 1 + y, 1).
    const CMatrix m = map->getTransform();
    const float vectors[][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {-0.6f, 0.0f, 0.8f}};
    for (const auto& r : vectors) {
        SCOPED_TRACE(testing::Message() << r[0] << " " << r[1] << " " << r[2]);
        D3DXVECTOR4 out;
        // The fourth component is 1 so that the matrix's translation row, which supplies the 0.5,
        // 0.5 and 1, takes part. For (-0.6, 0, 0.8) the result is (0.2, 0.1, 1, 1).
        const D3DXVECTOR4 in(r[0], r[1], r[2], 1.0f);
        D3DXVec4Transform(&out, &in, &m);
        EXPECT_NEAR(out.x, 0.5f + 0.5f * r[0], 1e-6f);
        EXPECT_NEAR(out.y, 0.5f - 0.5f * r[2], 1e-6f);
        EXPECT_NEAR(out.z, 1.0f + r[1], 1e-6f);
        EXPECT_NEAR(out.w, 1.0f, 1e-6f);
    }

    // Invalidate lets both go.
    terrain->setTiled(false);
    // The maps are gone as soon as the setter marks the terrain changed, without waiting for
    // another makeCurrent. Code that needs them longer must hold its own reference.
    EXPECT_EQ(terrain->getReflectionMap(), nullptr);
    EXPECT_EQ(terrain->getReflectionTexture2(), nullptr);
}

// Makes a road record from (x, z) pairs in the given order, so a caller chooses the winding. With
// both fades left at 0 the outline gets no fade.
JTerra::CRoadBase outline(std::initializer_list<std::pair<float, float>> points, float nearFade = 0, float farFade = 0)
{
    JTerra::CRoadBase road;
    road.nearFade = nearFade;
    road.farFade = farFade;
    for (const auto& [x, z] : points)
        road.outline.emplace_back(x, 5.0f, z, 0.0f);
    return road;
}

// Side of every kept plane for a point relative to the record's centre.
bool keeps(const JTerra::CBaseRecord& record, float x, float z)
{
    // The planes are stored relative to the record's centre, so the point is shifted the same way
    // first. A point exactly on an edge counts as inside. Requiring every plane to agree describes
    // the inside only for a convex outline.
    for (const auto& edge : record.edges) {
        const D3DXPLANE& p = edge.plane;
        if (p.a * (x - record.centreX) + p.c * (z - record.centreZ) + p.d < 0.0f)
            return false;
    }
    return true;
}

TEST(TerraBaseRecords, PlanesKeepTheInsideOfAQuadWoundEitherWay)
{
    // Clockwise seen from above (x right, z up), as the road corners come,
    // and the other way round.
    const JTerra::CRoadBase roads[] = {
        outline({{100, 200}, {300, 200}, {300, 0}, {100, 0}}),
        outline({{100, 0}, {300, 0}, {300, 200}, {100, 200}}),
    };
    for (const JTerra::CRoadBase& road : roads) {
        JTerra::CBaseRecord record;
        ASSERT_TRUE(JTerra::buildBaseRecord(road, record));
        EXPECT_FLOAT_EQ(record.centreX, 200.0f);
        EXPECT_FLOAT_EQ(record.centreZ, 100.0f);
        ASSERT_EQ(record.edges.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const D3DXPLANE& p = record.edges[i].plane;
            // The centre is the planes' origin, so d is the centre's own signed value. It must be
            // positive for both windings, which means the normals of one of them have to be turned
            // round.
            EXPECT_GT(p.d, 0.0f);
            EXPECT_EQ(p.b, 0.0f);
            // Unnormalised: the edge's length.
            EXPECT_FLOAT_EQ(std::sqrt(p.a * p.a + p.c * p.c), i % 2 == 0 ? 200.0f : 200.0f);
            // Edge i begins at outline point i, in the outline's order for either winding.
            EXPECT_EQ(record.edges[i].point.x, road.outline[i].x);
            EXPECT_EQ(record.edges[i].point.z, road.outline[i].z);
        }
        EXPECT_TRUE(keeps(record, 200, 100));
        // One unit inside and one unit outside pin the edge and its sign. At the edge x = 100, d
        // is 200 * 100 = 20000: x = 101 gives 200 * -99 + 20000 = 200, and x = 99 gives -200.
        EXPECT_TRUE(keeps(record, 101, 1));
        EXPECT_FALSE(keeps(record, 99, 100));
        EXPECT_FALSE(keeps(record, 200, 201));
        EXPECT_FALSE(record.fade);
    }
}

TEST(TerraBaseRecords, FadeRepeatedPointsAndRefusedOutlines)
{
    // The one record is reused for all the builds below, so each build must also clear what the
    // previous one left in it.
    JTerra::CBaseRecord record;
    // Far beyond near: the fade transform of the surfaces.
    ASSERT_TRUE(JTerra::buildBaseRecord(outline({{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 100, 500), record));
    EXPECT_TRUE(record.fade);
    const CMatrix expected = JTerra::fadeTransform(100, 500);
    // Walks the sixteen matrix elements as one contiguous block starting at _11.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ((&record.fadeTransform._11)[i], (&expected._11)[i]) << i;
    // A repeated point is skipped, not an edge.
    ASSERT_TRUE(JTerra::buildBaseRecord(outline({{0, 0}, {0, 10}, {0, 10}, {10, 10}, {10, 0}}, 500, 100), record));
    // Far is now nearer than near, so the flag set by the build before must be cleared again. The
    // five points give four edges because the repeated one adds none.
    EXPECT_FALSE(record.fade);
    EXPECT_EQ(record.edges.size(), 4u);
    // All points equal: no edge at all.
    EXPECT_FALSE(JTerra::buildBaseRecord(outline({{7, 7}, {7, 7}, {7, 7}}), record));
    // An edge far from the centre (|n| / |d| = 1 / 6.7e7, not above
    // FLT_EPSILON) clears the list, the edges before it too.
    EXPECT_FALSE(JTerra::buildBaseRecord(outline({{1.0e8f, 0}, {1.0e8f, 1}, {-1.0e8f, 0}}), record));
    EXPECT_TRUE(record.edges.empty());
    // Nearer, the same shape keeps all three edges.
    EXPECT_TRUE(JTerra::buildBaseRecord(outline({{1.0e6f, 0}, {1.0e6f, 1}, {-1.0e6f, 0}}), record));
    // The centre's x is the mean, about 3.3e5, so the short edge lies 6.7e5 away. Its ratio 1 /
    // 6.7e5 is about 1.5e-6, above FLT_EPSILON at about 1.2e-7.
    EXPECT_EQ(record.edges.size(), 3u);
}

TEST_F(TerraLifecycle, ValidateKeepsABaseRecordPerSurvivingOutline)
{
    terrain = smallMap();
    // The outlines are added before makeCurrent, because the records are built during validate.
    std::vector<JTerra::CRoadBase>& roads = terrain->changeRoadsAndBases();
    roads.push_back(outline({{7, 7}, {7, 7}}));
    roads.push_back(outline({{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
    terrain->makeCurrent();
    ASSERT_EQ(terrain->getBaseRecords().size(), 1u);
    // source is the index in the road list, not among the records. Outline 0 collapses to a point
    // and leaves no record, so record 0 refers to road 1; using the record's own index would pick
    // the wrong road.
    EXPECT_EQ(terrain->getBaseRecords()[0].source, 1u);
    // Asking for write access alone drops the records, even if nothing is then changed, so they
    // cannot go stale against an edited list.
    terrain->changeRoadsAndBases();
    EXPECT_TRUE(terrain->getBaseRecords().empty());
}

TEST_F(TerraLifecycle, SmokeMaterialOnTheSmokeEffectWithPuffAndFadeMaps)
{
    // Type registration and both files come before smallMap, because the terrain's constructor
    // already looks for its fade image.
    registerRenderSceneTypes();
    dir.write("terra/shaders/smoke.fx", "technique s {}");
    dir.write("textures/alphacolor01.tga", testsupport::texturefiles::tga(64, 4, 32, [](unsigned, unsigned, unsigned, unsigned) { return 0x80808080u; }));
    terrain = smallMap();
    CRefPtr<TextureValue> puff(new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>()));
    terrain->connectSmokeTexture(puff.get());
    terrain->makeCurrent();
    JMaterial2* smoke = terrain->getSmokeMaterial();
    ASSERT_NE(smoke, nullptr);
    // Loading the same name again yields the same object, so pointer equality is enough to
    // identify the effect.
    EXPECT_EQ(smoke->getEffect(), loadShader("smoke.fx", "terra/shaders").get());
    const D3DMATERIAL9* block = smoke->getGouraudLightingSlot().getValuePtr();
    ASSERT_NE(block, nullptr);
    const D3DMATERIAL9 zero{};
    // The lighting block must be present but zero in every byte. The lighting factor beside it is
    // 1, not 0.
    EXPECT_EQ(std::memcmp(block, &zero, sizeof zero), 0);
    ASSERT_NE(smoke->getLightingFactorSlot().getValuePtr(), nullptr);
    EXPECT_EQ(*smoke->getLightingFactorSlot().getValuePtr(), 1.0f);
    const auto& maps = smoke->getTextureMaps();
    ASSERT_EQ(maps.count("mainMap"), 1u);
    ASSERT_EQ(maps.count("fadeMap"), 1u);
    // The puff map refers to the connected value itself, and the fade map is the terrain's own
    // object, not a copy. A later change to either is therefore seen by the smoke material too.
    EXPECT_EQ(maps.find("mainMap")->second->getTextureSlot().get(), puff.get());
    EXPECT_EQ(maps.find("fadeMap")->second.get(), terrain->getAlphaFadeMap());
    // With the renderer's types the constructor's fade map has the image.
    EXPECT_EQ(terrain->getAlphaFadeMap()->getTextureSlot().get(), loadImage("textures/alphacolor01.tga", nullptr).get());
}

// Fills every slot that can hold a component, validates, and then switches the terrain invalid and
// valid again. The flag has to reach each listed object, with fadeMapPS as the one exception.
TEST_F(TerraLifecycle, SetInvalidReachesTheComponentsButNotThePixelShaderFadeMap)
{
    registerRenderSceneTypes();
    dir.write("terra/shaders/smoke.fx", "technique s {}");
    dir.write("textures/alphacolor01.tga", testsupport::texturefiles::tga(4, 4, 32, [](unsigned, unsigned, unsigned, unsigned) { return 0u; }));
    terrain = smallMap();
    CRefPtr<TextureValue> sky(new JValue<_com_ptr_t<IDirect3DBaseTexture9>>(_com_ptr_t<IDirect3DBaseTexture9>()));
    terrain->connectEnvMap(sky.get());
    CRefPtr<JMaterial2> material(new JMaterial2(static_cast<EffectValue*>(nullptr)));
    terrain->setMaterial(material.get());
    JTerra::CSurface s;
    s.mainMap = new JModelTextureMap();
    s.detailMap = new JModelTextureMap();
    s.fadeMap = new JModelTextureMap();
    s.fadeMapPS = new JModelTextureMap();
    s.objects.push_back(new JGroup(static_cast<JAbstractValue<CMatrix>*>(nullptr)));
    // The surface is copied into the list, but its reference pointers still name the same objects.
    // That is why the checks below can look at s instead of the terrain's copy; the road's
    // component works the same way.
    terrain->getSurfaces().push_back(s);
    JTerra::CRoadBase road = outline({{0, 0}, {0, 10}, {10, 10}});
    road.component = new JModelTextureMap();
    terrain->changeRoadsAndBases().push_back(road);

    terrain->makeCurrent();
    ASSERT_NE(terrain->getReflectionMap(), nullptr);
    ASSERT_NE(terrain->getSmokeMaterial(), nullptr);
    // Own references keep the old reflection map and smoke material alive once the terrain drops
    // them. Without these the list below would hold dangling pointers, and a new map could even
    // reuse the old address and defeat the comparison at the end.
    CRefPtr<JModelTextureMap> reflection(terrain->getReflectionMap());
    CRefPtr<JMaterial2> smoke(terrain->getSmokeMaterial());
    // Put into the valid state first, so that the later check can only fail if the terrain's call
    // reached this map.
    s.fadeMapPS->setInvalid(false);
    terrain->setInvalid(true);
    const JSceneGraphObject* reached[] = {terrain->getAlphaFadeMap(), reflection.get(), smoke.get(), material.get(),
                                          s.mainMap.get(),
                                          s.detailMap.get(), s.fadeMap.get(), s.objects[0].get(),
                                          road.component.get(), terrain->getViewerPosition()};
    for (const JSceneGraphObject* o : reached) {
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(o->isInvalid());
    }
    EXPECT_FALSE(s.fadeMapPS->isInvalid());
    // Valid again: validate made a new reflection map and smoke material.
    terrain->setInvalid(false);
    for (const JSceneGraphObject* o : reached) {
        // These two were replaced by validate, so the terrain no longer passes its state on to
        // them.
        if (o != reflection.get() && o != smoke.get()) {
            EXPECT_FALSE(o->isInvalid());
        }
    }
    ASSERT_NE(terrain->getReflectionMap(), nullptr);
    // The new map is compared with the old one still held, so different addresses really mean
    // different objects.
    EXPECT_NE(terrain->getReflectionMap(), reflection.get());
    EXPECT_FALSE(terrain->getReflectionMap()->isInvalid());
    EXPECT_FALSE(terrain->getSmokeMaterial()->isInvalid());
}

// Two independent queries check each other: the height, the plane and the water flag from
// getGroundInfo must agree with getHeight and isWaterAt at 200 points repeated from a fixed seed.
TEST_F(TerraLifecycle, GroundInfoMatchesTheHeightQueryAtRandomPoints)
{
    // The uneven heights make neighbouring triangles slope differently, so picking the wrong
    // triangle shows up; vertex (1, 1) gets 112648 % 20000 = 12648. The lambda captures nothing,
    // which lets it convert to the plain function pointer smallMap takes.
    terrain = smallMap([](int x, int z) { return std::uint16_t((x * 7919 + z * 104729) % 20000); });
    JTerra::CSurface land, water;
    water.ID = 1;
    water.type = -1;
    // The eco map alternates 0 and 1 by column and the water surface has ID 1.
    terrain->getSurfaces() = {land, water};
    Brak::srand(3);
    for (int i = 0; i < 200; ++i) {
        // Points run from 1 to just below 769 on both axes, which stays off the map's edge at 0.
        const float x = float(Brak::rand()) / 32768.0f * 768.0f + 1.0f;
        const float z = float(Brak::rand()) / 32768.0f * 768.0f + 1.0f;
        SCOPED_TRACE(testing::Message() << x << ", " << z);
        float h = 0;
        D3DXPLANE plane;
        bool wet = false;
        terrain->getGroundInfo(x, z, &h, &plane, &wet);
        const float expected = terrain->getHeight(x, z);
        // The tolerance is relative for heights above 1 and absolute below, as float error grows
        // with the height.
        EXPECT_NEAR(h, expected, 1e-4f * std::max(1.0f, std::fabs(expected)));
        EXPECT_NEAR(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c, 1.0f, 1e-5f);
        // The returned point must lie on the returned plane. As the normal has unit length, this
        // value is the distance from it.
        EXPECT_NEAR(plane.a * x + plane.b * h + plane.c * z + plane.d, 0.0f, 1e-2f);
        EXPECT_EQ(wet, terrain->isWaterAt(x, z));
    }
    // Each output may be left out.
    terrain->getGroundInfo(10, 10, nullptr, nullptr, nullptr);
}

} // namespace
