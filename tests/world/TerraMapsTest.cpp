// The terrain's maps: sample addressing and decoding, tiles, the eco table,
// the ground height on the cell triangles, water, conversions, the point
// query, validation errors and the current-terrain protocol.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Group.h"
#include "engine/world/terra/Terra.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

using Brak::CRefPtr;
using Brak::CVector3;
using Brak::JTerra;

namespace {

using Elevation = std::function<std::uint16_t(int lc, int lr)>;
using Eco = std::function<std::uint8_t(int lc, int lr)>;

std::string elevationBytes(int width, int height, const Elevation& v)
{
    std::string bytes(std::size_t(width) * std::size_t(height) * 2, '\0');
    for (int lr = 0; lr < height; ++lr)
        for (int lc = 0; lc < width; ++lc) {
            const std::uint16_t value = v(lc, lr);
            const std::size_t i = (std::size_t(lr) * std::size_t(width) + std::size_t(lc)) * 2;
            bytes[i] = char(value & 0xFF);
            bytes[i + 1] = char(value >> 8);
        }
    return bytes;
}

std::string ecoBytes(int width, int height, const Eco& e)
{
    std::string bytes(std::size_t(width) * std::size_t(height), '\0');
    for (int lr = 0; lr < height; ++lr)
        for (int lc = 0; lc < width; ++lc)
            bytes[std::size_t(lr) * std::size_t(width) + std::size_t(lc)] = char(e(lc, lr));
    return bytes;
}

JTerra::CSurface surface(int id, int type = 0)
{
    JTerra::CSurface s;
    s.ID = id;
    s.type = type;
    return s;
}

float decode(std::uint16_t v) { return JTerra::decodeHeight(v); }

class TerraMaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        JTerra::resetWorkspace();
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    }
    void TearDown() override
    {
        terrain = nullptr;
        JTerra::resetWorkspace();
        Brak::shutdownResourceSystem();
    }

    // A single-file map "m" over the bounds.
    CRefPtr<JTerra> singleMap(int x0, int z0, int x1, int z1, const Elevation& v, const Eco& e)
    {
        // Files read into memory stay cached under their name.
        Brak::clearOpenResourceFiles();
        dir.write("Terra/elevmap/m.raw", elevationBytes(x1 - x0, z1 - z0, v));
        dir.write("Terra/ecomap/e_m.raw", ecoBytes(x1 - x0, z1 - z0, e));
        CRefPtr<JTerra> t(new JTerra());
        t->setBounds(x0, z0, x1, z1);
        t->setElevationMapFile("Terra/elevmap/m.raw");
        t->setEcoMapFile("Terra/ecomap/e_m.raw");
        return t;
    }

    testsupport::TempDir dir;
    CRefPtr<JTerra> terrain;
};

TEST_F(TerraMaps, HeightsDecodeFromTheExponentialTable)
{
    EXPECT_EQ(decode(0), 0.0f);
    EXPECT_NEAR(decode(7680), std::exp(1.0) - 1.0, 1e-6);
    // The factor is the float nearest 1/7680, the exponential extended.
    const long double factor = static_cast<long double>(1.0f / 7680.0f) * 1.4426950408889634073599246810018921L;
    EXPECT_EQ(decode(65535), static_cast<float>(std::exp2l(65535 * factor) - 1.0L));
    for (std::uint16_t v : {1, 100, 20000, 40000})
        EXPECT_NEAR(decode(v), std::expm1(double(v) / 7680.0), 1e-6 * (1 + decode(v))) << v;
}

TEST_F(TerraMaps, SamplesAreAddressedFromTheNorthernRowInsideHalfOpenBounds)
{
    // 5 x 5 samples: columns -2..2, rows -2..2 (rows -3 < r <= 2).
    terrain = singleMap(-2, -3, 3, 2, [](int lc, int lr) { return std::uint16_t(100 * (lr * 5 + lc) + 1); },
                        [](int lc, int lr) { return std::uint8_t(lr * 5 + lc); });
    std::vector<JTerra::CSurface>& surfaces = terrain->getSurfaces();
    for (int id = 0; id < 25; ++id)
        surfaces.push_back(surface(id));
    terrain->makeCurrent();
    ASSERT_EQ(JTerra::getCurrent(), terrain.get());

    struct Case {
        int column, row;
        int element; // lr * 5 + lc, or -1 outside
    };
    const Case cases[] = {
        {-2, 2, 0},    // the first stored sample: column x0, row z1
        {2, 2, 4},     // last column
        {-2, -2, 20},  // the southern row z0 + 1
        {0, 0, 12},
        {3, 0, -1},    // column x1 is outside
        {-3, 0, -1},
        {0, -3, -1},   // row z0 is outside
        {0, 3, -1},
    };
    for (const Case& c : cases) {
        const float expectedHeight = c.element < 0 ? 0.0f : decode(std::uint16_t(100 * c.element + 1));
        EXPECT_EQ(JTerra::sampleHeight(c.column, c.row), expectedHeight) << c.column << ", " << c.row;
        EXPECT_EQ(JTerra::sampleSurface(c.column, c.row), c.element < 0 ? 0 : c.element) << c.column << ", " << c.row;
    }
}

TEST_F(TerraMaps, TilesAreAddressedByTileRowAndColumnAndAMissingTileReadsAsOutside)
{
    // 1025 x 513 samples: 3 x 2 tiles; tile (1, 0) is missing.
    const int x0 = -100, z0 = -13, x1 = 925, z1 = 500;
    auto value = [](int tc, int tr, int c, int r) { return std::uint16_t((tc + 3 * tr + 1) * 1000 + (c + 2 * r) % 500); };
    for (int tr = 0; tr < 2; ++tr)
        for (int tc = 0; tc < 3; ++tc) {
            if (tc == 1 && tr == 0)
                continue;
            char name[64];
            std::snprintf(name, sizeof(name), "Terra/elevmap/%02d_%02d.raw", tc, tr);
            dir.write(name, elevationBytes(512, 512, [&](int c, int r) { return value(tc, tr, c, r); }));
            std::snprintf(name, sizeof(name), "Terra/ecomap/e_%02d_%02d.raw", tc, tr);
            dir.write(name, ecoBytes(512, 512, [&](int, int) { return std::uint8_t(tc + 3 * tr + 1); }));
        }
    terrain = new JTerra();
    terrain->setTiled(true);
    terrain->setBounds(x0, z0, x1, z1);
    terrain->setElevationMapFile("Terra/elevmap/%02d_%02d.raw");
    terrain->setEcoMapFile("Terra/ecomap/e_%02d_%02d.raw");
    std::vector<JTerra::CSurface>& surfaces = terrain->getSurfaces();
    surfaces.push_back(surface(5)); // eco 0..4 -> surface 0 too
    for (int id = 1; id <= 6; ++id)
        surfaces.push_back(surface(id));
    terrain->makeCurrent();
    ASSERT_EQ(terrain->getElevationMaps().size(), 6u);
    EXPECT_EQ(terrain->getElevationMaps()[1], nullptr);

    struct Case {
        int lc, lr;   // local sample
        int tc, tr;   // its tile, -1 for missing
    };
    const Case cases[] = {
        {0, 0, 0, 0},       {511, 511, 0, 0}, {512, 0, -1, -1}, {1023, 511, -1, -1}, {1024, 0, 2, 0},
        {1024, 512, 2, 1},  {0, 512, 0, 1},   {600, 512, 1, 1}, {700, 300, -1, -1},
    };
    for (const Case& c : cases) {
        const int column = x0 + c.lc, row = z1 - c.lr;
        if (c.tc < 0) {
            EXPECT_EQ(JTerra::sampleHeight(column, row), 0.0f) << c.lc << ", " << c.lr;
            EXPECT_EQ(JTerra::sampleSurface(column, row), 0) << "surface of eco 0: index 0";
        } else {
            EXPECT_EQ(JTerra::sampleHeight(column, row), decode(value(c.tc, c.tr, c.lc & 511, c.lr & 511)))
                << c.lc << ", " << c.lr;
            // eco tc + 3 tr + 1 is the ID of surface index tc + 3 tr + 1
            EXPECT_EQ(JTerra::sampleSurface(column, row), c.tc + 3 * c.tr + 1) << c.lc << ", " << c.lr;
        }
    }
    // Row z0 is outside even in the last tile row; the row above it is in.
    EXPECT_EQ(JTerra::sampleHeight(x0, z0), 0.0f);
    EXPECT_NE(JTerra::sampleHeight(x0, z0 + 1), 0.0f);
}

TEST_F(TerraMaps, EcoCodesMapToSurfaceIndicesInLoadOrder)
{
    // 16 x 16 samples holding every eco code once.
    terrain = singleMap(0, 0, 16, 16, [](int, int) { return std::uint16_t(0); },
                        [](int lc, int lr) { return std::uint8_t(lr * 16 + lc); });
    auto surfaceOfCode = [](int code) { return JTerra::sampleSurface(code % 16, 16 - code / 16); };
    struct Case {
        const char* name;
        std::vector<int> ids;
        std::function<int(int)> expected;
    };
    const Case cases[] = {
        // Index 0 is ID 7: a fill with IDs would hide the difference.
        {"IDs 7, 3", {7, 3}, [](int code) { return code >= 3 && code <= 6 ? 1 : 0; }},
        {"IDs 3, 7", {3, 7}, [](int code) { return code >= 7 ? 1 : 0; }},
        {"a later duplicate wins", {4, 9, 4}, [](int code) { return code >= 9 ? 1 : code >= 4 ? 2 : 0; }},
        {"no surfaces", {}, [](int) { return 0; }},
    };
    for (const Case& c : cases) {
        JTerra::resetWorkspace();
        terrain->getSurfaces().clear();
        for (int id : c.ids)
            terrain->getSurfaces().push_back(surface(id));
        terrain->makeCurrent();
        for (int code = 0; code < 256; ++code)
            ASSERT_EQ(surfaceOfCode(code), c.expected(code)) << c.name << ", code " << code;
    }

    // Outside the map: the surface of eco code 0, which is index 1 here.
    JTerra::resetWorkspace();
    terrain->getSurfaces() = {surface(3), surface(0)};
    terrain->makeCurrent();
    EXPECT_EQ(JTerra::sampleSurface(-1, 5), 1);
    EXPECT_EQ(JTerra::sampleSurface(5, 17), 1);
    EXPECT_EQ(JTerra::sampleSurface(0, 16), 1) << "code 0 inside";
    EXPECT_EQ(JTerra::sampleSurface(3, 16), 0) << "code 3";
}

TEST_F(TerraMaps, GroundHeightFollowsTheChessboardDiagonals)
{
    // Columns and rows 0..3. One raised sample per case, at a corner of the
    // cell under test that only one of its two triangles holds.
    const float H = decode(30000);
    struct Case {
        const char* name;
        int raisedColumn, raisedRow;
        float x, z;
        float expected;
    };
    // Cell (1, 1), c + r even: diagonal (256, 256)-(512, 512); the raised
    // corner (2, 1) lies in the triangle dz < dx.
    // Cell (1, 2), odd: diagonal (512, 512)-(256, 768); raised (1, 2) lies
    // in the triangle dx + dz < 256.
    const Case cases[] = {
        {"even, raised side", 2, 1, 256 + 192, 256 + 64, H * 0.5f},
        {"even, other side", 2, 1, 256 + 64, 256 + 192, 0.0f},
        {"even, on the diagonal", 2, 1, 256 + 100, 256 + 100, 0.0f},
        {"even, at the raised sample", 2, 1, 512, 256, H},
        {"odd, raised side", 1, 2, 256 + 64, 512 + 64, H * 0.5f},
        {"odd, other side", 1, 2, 256 + 192, 512 + 192, 0.0f},
        {"odd, on the diagonal", 1, 2, 256 + 100, 512 + 156, 0.0f},
        {"odd, at the raised sample", 1, 2, 256, 512, H},
    };
    for (const Case& c : cases) {
        JTerra::resetWorkspace();
        terrain = singleMap(0, -1, 4, 3,
                            [&](int lc, int lr) { return std::uint16_t(lc == c.raisedColumn && 3 - lr == c.raisedRow ? 30000 : 0); },
                            [](int, int) { return std::uint8_t(0); });
        EXPECT_NEAR(terrain->getHeight(c.x, c.z), c.expected, H * 1e-5f) << c.name;
    }
}

TEST_F(TerraMaps, GroundHeightFallsToZeroTowardsCornersOutsideTheMap)
{
    // Columns 0..1, rows 0..1, every sample at height H.
    const float H = decode(20000);
    terrain = singleMap(0, -1, 2, 1, [](int, int) { return std::uint16_t(20000); }, [](int, int) { return std::uint8_t(0); });
    // Cell (1, 0) is odd; its corners (2, *) are outside: at dx = 128, dz = 0
    // on the triangle (X1, Z0), (X0, Z1), (X0, Z0) half of H remains.
    EXPECT_NEAR(terrain->getHeight(256 + 128, 0), H * 0.5f, H * 1e-5f);
    EXPECT_NEAR(terrain->getHeight(0, 0), H, H * 1e-5f);
    EXPECT_NEAR(terrain->getHeight(256, 256), H, H * 1e-5f);
    EXPECT_EQ(terrain->getHeight(-600, 0), 0.0f);
    for (float far : {1e30f, -1e30f, INFINITY})
        EXPECT_EQ(terrain->getHeight(far, 0), 0.0f) << far;
    EXPECT_FALSE(terrain->isWaterAt(NAN, 0));
    // Just below a cell border the cell below is taken (floor, not nearest).
    EXPECT_NEAR(terrain->getHeight(255.9f, 0), H, H * 1e-3f);
}

TEST_F(TerraMaps, WaterIsTheNearestSampleWithTiesToEven)
{
    // Columns 0..3 of one row 0; column 2 is water (eco 1).
    terrain = singleMap(0, -1, 4, 0, [](int, int) { return std::uint16_t(0); },
                        [](int lc, int) { return std::uint8_t(lc == 2 ? 1 : 0); });
    terrain->getSurfaces() = {surface(0, 4), surface(1, -1)};
    const std::pair<float, bool> cases[] = {{383.0f, false}, {384.0f, true}, {639.0f, true}, {640.0f, true},
                                            {641.0f, false}, {-5000.0f, false}};
    for (const auto& [x, water] : cases)
        EXPECT_EQ(terrain->isWaterAt(x, 0.0f), water) << x;

    Brak::CTerraGridVertex vertex;
    vertex.reserved[1] = 7;
    terrain->makeGridVertex(vertex, 3, 128.0f, 0);
    EXPECT_EQ(vertex.x, 384.0f);
    EXPECT_EQ(vertex.surface, 1) << "384 rounds to column 2";
    EXPECT_EQ(vertex.reserved[1], 0.0f);
}

TEST_F(TerraMaps, TileCoordinatesRoundTripWithTheMissionOffsets)
{
    const int bounds[4] = {-512, -512, 512, 512};
    float x = 0, z = 0;
    JTerra::tileToWorld(x, z, bounds, 0, 0, 0, 0);
    EXPECT_EQ(x, (-512 - 0.25f) * 256);
    EXPECT_EQ(z, (512 + 0.5f) * 256);
    const float points[][4] = {{0, 0, 10.5f, 20.25f}, {1, 0, 0.5f, 511}, {1, 1, 300, 0.75f}, {0, 1, 17, 400}};
    for (const auto& p : points) {
        JTerra::tileToWorld(x, z, bounds, p[0], p[1], p[2], p[3]);
        float fc = -1, fr = -1, tc = -1, tr = -1;
        JTerra::worldToTile(fc, fr, bounds, x, z, &tc, &tr);
        EXPECT_EQ(tc, p[0]);
        EXPECT_EQ(tr, p[1]);
        EXPECT_NEAR(fc, p[2], 1e-3f);
        EXPECT_NEAR(fr, p[3], 1e-3f);
    }
}

TEST_F(TerraMaps, PointQueryTellsGroundFromAir)
{
    const float H = decode(30000);
    terrain = singleMap(0, -1, 4, 3, [](int, int) { return std::uint16_t(30000); }, [](int, int) { return std::uint8_t(0); });
    terrain->getSurfaces() = {surface(0)};
    EXPECT_EQ(terrain->testPoint(CVector3<float>(300, H - 1, 300)), 0xFFFFu) << "under the ground";
    EXPECT_TRUE(terrain->containsPoint(CVector3<float>(300, H - 1, 300)));
    EXPECT_EQ(terrain->testPoint(CVector3<float>(300, H + 1, 300)), 0u) << "above, no objects";
    EXPECT_FALSE(terrain->containsPoint(CVector3<float>(300, H + 1, 300)));

    // Objects up to 50 high: in reach, but no cell builds a group here.
    terrain->getSurfaces()[0].objectCount = 1;
    terrain->getSurfaces()[0].objectBox.max.y = 50;
    EXPECT_EQ(terrain->testPoint(CVector3<float>(300, H + 10, 300)), 0u);
    EXPECT_EQ(terrain->testPoint(CVector3<float>(300, H + 60, 300)), 0u);

    // A query mask that shares no bit with the terrain's flag 2.
    terrain->setFlagBits(2, 1, Brak::JNode::FlagAssign, Brak::JNode::FlagSelf);
    Brak::getQueryState().queryMask = 2;
    EXPECT_EQ(terrain->testPoint(CVector3<float>(300, H - 1, 300)), 0u);
    Brak::getQueryState().queryMask = 1;
    EXPECT_EQ(terrain->testPoint(CVector3<float>(300, H - 1, 300)), 0xFFFFu);
    Brak::resetQueryState();
}

TEST_F(TerraMaps, BadBoundsAndShortMapsAreRefusedNamingTheFile)
{
    dir.write("Terra/elevmap/short.raw", std::string(4 * 4 * 2 - 1, '\0'));
    dir.write("Terra/ecomap/e_short.raw", std::string(4 * 4, '\0'));
    dir.write("Terra/elevmap/00_00.raw", std::string(0x80000, '\0'));
    dir.write("Terra/ecomap/e_00_00.raw", std::string(0x40000 - 1, '\0'));
    struct Case {
        const char* name;
        bool tiled;
        int bounds[4];
        const char* elevation;
        const char* eco;
        std::string message;
    };
    const Case cases[] = {
        {"inverted columns", false, {4, 0, 0, 4}, "", "", "Invalid terrain bounds (4, 0, 0, 4)"},
        {"empty rows", false, {0, 4, 4, 4}, "", "", "Invalid terrain bounds (0, 4, 4, 4)"},
        {"overflowing width", false, {-2147483647 - 1, 0, 2147483647, 4}, "", "",
         "Terrain bounds (-2147483648, 0, 2147483647, 4) need more than 32 x 32 tiles"},
        {"33 tile columns", true, {0, 0, 16385, 512}, "", "", "Terrain bounds (0, 0, 16385, 512) need more than 32 x 32 tiles"},
        {"short single map", false, {0, 0, 4, 4}, "Terra/elevmap/short.raw", "Terra/ecomap/e_short.raw",
         "Terrain map \"Terra/elevmap/short.raw\" is too short (31 bytes, 32 expected)"},
        {"short tile", true, {0, 0, 512, 512}, "Terra/elevmap/%02d_%02d.raw", "Terra/ecomap/e_%02d_%02d.raw",
         "Terrain map \"Terra/ecomap/e_00_00.raw\" is too short (262143 bytes, 262144 expected)"},
        {"missing single map", false, {0, 0, 4, 4}, "Terra/elevmap/none.raw", "Terra/ecomap/e_short.raw",
         "Can not open resource file \"Terra/elevmap/none.raw\""},
        {"foreign conversion in a pattern", true, {0, 0, 512, 512}, "Terra/elevmap/%s.raw", "Terra/ecomap/%s.raw",
         "Invalid terrain tile pattern \"Terra/ecomap/%s.raw\""},
    };
    for (const Case& c : cases) {
        CRefPtr<JTerra> t(new JTerra());
        t->setTiled(c.tiled);
        t->setBounds(c.bounds[0], c.bounds[1], c.bounds[2], c.bounds[3]);
        t->setElevationMapFile(c.elevation);
        t->setEcoMapFile(c.eco);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                t->makeCurrent();
                ADD_FAILURE() << c.name << ": no error";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(e.what(), c.message) << c.name;
            }
            EXPECT_TRUE(t->isInvalid()) << c.name << ": left changed, the next reader tries again";
            EXPECT_EQ(JTerra::getCurrent(), nullptr);
        }
    }
}

TEST_F(TerraMaps, CurrentTerrainFollowsValidity)
{
    terrain = singleMap(0, -1, 2, 1, [](int, int) { return std::uint16_t(7680); }, [](int, int) { return std::uint8_t(0); });
    EXPECT_TRUE(terrain->isInvalid());
    EXPECT_EQ(terrain->getHeight(0, 0), decode(7680));
    EXPECT_FALSE(terrain->isInvalid());
    EXPECT_EQ(JTerra::getCurrent(), terrain.get());
    ASSERT_EQ(terrain->getEcoMaps().size(), 1u);

    // A second terrain takes over; the first comes back on its next query.
    CRefPtr<JTerra> other(new JTerra());
    other->setBounds(0, -1, 2, 1);
    other->setElevationMapFile("Terra/elevmap/m.raw");
    other->setEcoMapFile("Terra/ecomap/e_m.raw");
    other->getSurfaces() = {surface(0, -1)};
    EXPECT_TRUE(other->isWaterAt(0, 0));
    EXPECT_EQ(JTerra::getCurrent(), other.get());
    EXPECT_EQ(terrain->getHeight(0, 0), decode(7680));
    EXPECT_EQ(JTerra::getCurrent(), terrain.get());

    // A setter marks the terrain changed: the maps go, it is no longer
    // current, and the samplers read nothing from released maps.
    terrain->setBounds(0, -1, 1, 1);
    EXPECT_TRUE(terrain->isInvalid());
    EXPECT_TRUE(terrain->getEcoMaps().empty());
    EXPECT_EQ(JTerra::getCurrent(), nullptr);
    EXPECT_EQ(JTerra::sampleHeight(0, 0), 0.0f);
    terrain->setTiled(false); // already changed: nothing more to do
    EXPECT_TRUE(terrain->isInvalid());

    // Releasing the current terrain leaves no current one.
    other->makeCurrent();
    other = nullptr;
    EXPECT_EQ(JTerra::getCurrent(), nullptr);
    EXPECT_EQ(JTerra::sampleHeight(0, 0), 0.0f);
}

TEST_F(TerraMaps, OwnAndConnectedValuesFollowTheSlotRules)
{
    terrain = singleMap(0, -1, 2, 1, [](int, int) { return std::uint16_t(0); }, [](int, int) { return std::uint8_t(0); });
    terrain->makeCurrent();
    ASSERT_FALSE(terrain->isInvalid());

    // The viewer position starts as an own value: storing into it keeps the
    // terrain valid.
    EXPECT_FALSE(terrain->isViewerPositionConnected());
    terrain->setViewerPositionVector(CVector3<float>(1, 2, 3));
    EXPECT_FALSE(terrain->isInvalid());
    EXPECT_EQ(terrain->getViewerPositionVector(), CVector3<float>(1, 2, 3));

    CRefPtr<Brak::JValue<CVector3<float>>> viewer(new Brak::JValue<CVector3<float>>(CVector3<float>(4, 5, 6)));
    terrain->setViewerPosition(viewer.get());
    EXPECT_TRUE(terrain->isInvalid());
    EXPECT_TRUE(terrain->isViewerPositionConnected());
    EXPECT_EQ(terrain->getViewerPositionVector(), CVector3<float>(4, 5, 6));

    // A vector replaces a connected value with an own one (marking the
    // terrain changed) and leaves the connected value alone.
    terrain->makeCurrent();
    terrain->setViewerPositionVector(CVector3<float>(7, 8, 9));
    EXPECT_TRUE(terrain->isInvalid());
    EXPECT_FALSE(terrain->isViewerPositionConnected());
    EXPECT_EQ(viewer->getValue(), CVector3<float>(4, 5, 6));
    EXPECT_EQ(terrain->getViewerPositionVector(), CVector3<float>(7, 8, 9));

    // The env map starts absent: the first texture makes an own value.
    terrain->makeCurrent();
    EXPECT_EQ(terrain->getEnvMap(), nullptr);
    terrain->setEnvMap(nullptr);
    EXPECT_TRUE(terrain->isInvalid());
    EXPECT_NE(terrain->getEnvMap(), nullptr);
    EXPECT_FALSE(terrain->isEnvMapConnected());
    terrain->makeCurrent();
    terrain->setEnvMap(nullptr);
    EXPECT_FALSE(terrain->isInvalid()) << "stored into the own value";

    terrain->clearBatches();
    EXPECT_TRUE(terrain->getPlacedBatches().empty());
}

TEST_F(TerraMaps, DeviceLossUnbindsTheWaterTexturesOfEffectSurfaces)
{
    terrain = new JTerra();
    CRefPtr<Brak::JMaterial2> water(new Brak::JMaterial2(nullptr));
    for (const char* name : {"noiseMap", "reflectionMap", "bumpMap", "reflectionTex2", "fresnelTex", "mainMap"})
        water->setTextureParameterValue(name, nullptr);
    terrain->getSurfaces() = {surface(0, -1), surface(1)};
    terrain->getSurfaces()[0].material = water;

    terrain->onDestroyDevice();
    const auto& textures = water->getTextureParameters();
    EXPECT_EQ(textures.size(), 1u);
    EXPECT_NE(textures.find("mainMap"), textures.end()) << "the surface's own texture stays";
}

TEST_F(TerraMaps, SunDirectionIsTheSunsAxisInTheTerrainsFrame)
{
    terrain = singleMap(0, -1, 2, 1, [](int, int) { return std::uint16_t(0); }, [](int, int) { return std::uint8_t(0); });
    CVector3<float> out(9, 9, 9);
    terrain->getSunDirection(out);
    EXPECT_EQ(out, CVector3<float>(0, 0, 1)) << "no sun";

    // A sun without transform shares the terrain's (world) frame.
    CRefPtr<Brak::JDirectionalLight> sun(new Brak::JDirectionalLight({}, {1, 1, 1}, {}));
    terrain->insertChildAt(sun.get(), 0);
    terrain->setSunLight(sun.get());
    terrain->getSunDirection(out);
    EXPECT_EQ(out, CVector3<float>(0, 0, 1)) << "the shared frame's z axis, not zero";

    // A sun in a frame turned a quarter about y and scaled by 3: its z axis,
    // normalised.
    CRefPtr<Brak::JGroup> sky(new Brak::JGroup(Brak::CMatrix::createScaling(Brak::CVector3<float>(3, 3, 3)) *
                                               Brak::CMatrix::createRotationY(1.5707964f)));
    CRefPtr<Brak::JDirectionalLight> turned(new Brak::JDirectionalLight({}, {1, 1, 1}, {}));
    sky->insertChildAt(turned.get(), 0);
    terrain->setSunLight(turned.get());
    terrain->getSunDirection(out);
    const Brak::CMatrix& w = sky->getWorldMatrix();
    EXPECT_NEAR(out.x, w._31 / 3, 1e-5f);
    EXPECT_NEAR(out.y, w._32 / 3, 1e-5f);
    EXPECT_NEAR(out.z, w._33 / 3, 1e-5f);
    EXPECT_NEAR(out.x * out.x + out.y * out.y + out.z * out.z, 1.0f, 1e-5f);
}

} // namespace
