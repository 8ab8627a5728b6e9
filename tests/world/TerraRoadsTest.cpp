// Roads and bases without a device: corner rounding, road strips with their
// widths, fades, texture matrices and point values, the roads file's
// carried-over state, ground-plate outlines and their errors, and bases
// placed from scene files (anchors, smoke copies, plates).
#include "core/scenefile/ModelBlockBytes.h"
#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/Scene.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/material/Material2.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/model/ModelGroupData.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/scenefile/RenderSceneWriter.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/world/terra/Roads.h"
#include "engine/world/terra/SmokeInstance.h"
#include "engine/world/terra/Terra.h"
#include "support/TempDir.h"
#include "support/TextureFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace Brak;

namespace {

using V3 = CVector3<float>;

float dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float bendAt(const V3& p0, const V3& p1, const V3& p2)
{
    V3 a = p2 - p1, b = p1 - p0;
    a = a * (1.0f / std::sqrt(dot(a, a)));
    b = b * (1.0f / std::sqrt(dot(b, b)));
    const V3 c = a.cross(b);
    return std::sqrt(dot(c, c));
}

V3 quadratic(const V3& A, const V3& P, const V3& B, float t)
{
    return A * ((1 - t) * (1 - t)) + P * (2 * t * (1 - t)) + B * (t * t);
}

// u, v of a world point through a record's texture matrix.
std::pair<float, float> uvAt(const CMatrix& T, float x, float z)
{
    return {x * T._11 + z * T._31 + T._41, x * T._12 + z * T._32 + T._42};
}

TEST(RoadGeometry, PerpendicularIsTheUnitSideInTheGroundPlane)
{
    const V3 p = horizontalPerpendicular(V3(3, 7, 4));
    EXPECT_FLOAT_EQ(p.x, 0.8f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    EXPECT_FLOAT_EQ(p.z, -0.6f);
}

TEST(RoadGeometry, GentleAndAnchoredCornersAreCopiedWithTheEnds)
{
    struct Case {
        std::vector<V3> points;
        std::vector<bool> anchored;
    };
    const Case cases[] = {
        {{V3(0, 0, 0), V3(100, 0, 0)}, {true, false}},
        {{V3(0, 0, 0), V3(100, 0, 0), V3(200, 0, 10)}, {false, false, true}}, // bend ~0.0998
        {{V3(0, 0, 0), V3(100, 0, 0), V3(100, 0, 100)}, {false, true, false}}, // right angle, anchored
    };
    for (const Case& c : cases) {
        std::vector<V3> out;
        std::vector<bool> flags;
        smoothRoadPoints(c.points, &c.anchored, out, &flags);
        EXPECT_EQ(out, c.points);
        EXPECT_EQ(flags, c.anchored);
    }
}

TEST(RoadGeometry, SharpCornerBecomesSampledCurveThatPassesTheBendTest)
{
    const V3 P0(0, 0, 0), P1(1000, 0, 0), P2(1000, 0, 1000), P3(2000, 0, 1000);
    const std::vector<V3> points{P0, P1, P2, P3};
    const std::vector<bool> anchored{true, false, false, true};
    std::vector<V3> out;
    std::vector<bool> flags;
    smoothRoadPoints(points, &anchored, out, &flags);
    ASSERT_GT(out.size(), 8u);
    ASSERT_EQ(flags.size(), out.size());
    EXPECT_EQ(out.front(), P0);
    EXPECT_EQ(out.back(), P3);
    EXPECT_TRUE(flags.front());
    EXPECT_TRUE(flags.back());
    // First curve: A, Q(j / n), B with the n the test settles on.
    const V3 A = P0 * 0.334f + P1 * 0.666f, B = P1 * 0.666f + P2 * 0.334f;
    EXPECT_EQ(out[1], A);
    std::size_t bAt = 0;
    for (std::size_t i = 2; i < out.size(); ++i)
        if (out[i] == B) {
            bAt = i;
            break;
        }
    ASSERT_GT(bAt, 2u);
    const int n = int(bAt) - 1;
    for (int j = 1; j < n; ++j) {
        const V3 q = quadratic(A, P1, B, float(j) / float(n));
        EXPECT_NEAR(out[std::size_t(1 + j)].x, q.x, 1e-3f);
        EXPECT_NEAR(out[std::size_t(1 + j)].z, q.z, 1e-3f);
        const V3 before = quadratic(A, P1, B, float(j - 1) / float(n));
        const V3 after = quadratic(A, P1, B, float(j + 1) / float(n));
        const V3 chord = after - before;
        EXPECT_TRUE(bendAt(before, q, after) <= 0.1f || std::sqrt(dot(chord, chord)) * 0.5f <= 20.0f);
    }
    // With n - 1 some sample fails (n is the smallest that passes).
    bool failed = false;
    for (int j = 1; j < n - 1; ++j) {
        const V3 before = quadratic(A, P1, B, float(j - 1) / float(n - 1));
        const V3 q = quadratic(A, P1, B, float(j) / float(n - 1));
        const V3 after = quadratic(A, P1, B, float(j + 1) / float(n - 1));
        const V3 chord = after - before;
        failed = failed || (bendAt(before, q, after) > 0.1f && std::sqrt(dot(chord, chord)) * 0.5f > 20.0f);
    }
    EXPECT_TRUE(failed);
    for (std::size_t i = 1; i + 1 < out.size(); ++i)
        EXPECT_FALSE(flags[i]);
    // Without flags (road objects) the same points come out.
    std::vector<V3> plain;
    smoothRoadPoints(points, nullptr, plain, nullptr);
    EXPECT_EQ(plain, out);
}

TEST(RoadGeometry, RepeatedAndHugePointsFinishWithoutNaN)
{
    // A repeated point is dropped; its anchor flag stays with the kept one.
    std::vector<V3> out;
    std::vector<bool> flags;
    const std::vector<bool> anchored{false, false, true, false};
    smoothRoadPoints({V3(0, 0, 0), V3(100, 0, 0), V3(100, 0, 0), V3(100, 0, 100)}, &anchored, out, &flags);
    EXPECT_EQ(out, (std::vector<V3>{V3(0, 0, 0), V3(100, 0, 0), V3(100, 0, 100)}));
    EXPECT_EQ(flags, (std::vector<bool>{false, true, false}));
    smoothRoadPoints({V3(5, 0, 5), V3(5, 0, 5), V3(5, 0, 5)}, nullptr, out, nullptr);
    EXPECT_EQ(out.size(), 1u);
    // Far out, float samples never settle: the sampling stops growing.
    smoothRoadPoints({V3(1e20f, 0, 0), V3(1e20f + 1e13f, 0, 0), V3(1e20f + 1e13f, 0, 1e13f)}, nullptr, out, nullptr);
    EXPECT_LE(out.size(), 260u);
}

// A mounted folder with the default effect and two road textures.
class TerraRoads : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        registerRenderSceneTypes();
        using testsupport::texturefiles::tga;
        auto texel = [](unsigned, unsigned, unsigned, unsigned) { return 0xFF808080u; };
        dir.write("Shaders/default.fx", "technique t {}");
        dir.write("textures/road.tga", tga(4, 4, 32, texel));
        dir.write("textures/dirt.tga", tga(4, 4, 32, texel));
        ASSERT_TRUE(mountResourceComponent(dir.path().string().c_str()));
        terra = new JTerra();
        // Tile 0 starts at world x -64, and its row 0 at world z 128.
        terra->setBounds(0, -512, 512, 0);
    }
    void TearDown() override
    {
        terra = nullptr;
        reset();
        setSceneFileTypes(nullptr);
    }
    static void reset()
    {
        JTerra::resetWorkspace();
        clearResourceCaches();
        shutdownResourceSystem();
    }
    // Fraction text of a world point on tile (0, 0).
    static std::string at(float x, float z)
    {
        std::ostringstream s;
        s << x / 256.0f + 0.25f << ' ' << 0.5f - z / 256.0f << ' ';
        return s.str();
    }
    std::string load(const std::string& objects, const std::string& roads, float fadeStart = 0,
                     float fadeEnd = 0)
    {
        CStructuredDataText objectReader;
        objectReader.initFromText(objects.c_str());
        CStructuredDataText roadReader;
        roadReader.initFromText(roads.c_str());
        try {
            terra->loadRoadsAndBases(objectReader, roadReader, fadeStart, fadeEnd);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    const std::vector<JTerra::CRoadBase>& records() const { return terra->getRoadsAndBases(); }

    testsupport::TempDir dir;
    CRefPtr<JTerra> terra;
};

TEST_F(TerraRoads, StraightRoadIsAStripOfWidthWWithFadesAndTextureMatrix)
{
    ASSERT_EQ(load("", "setTexture textures/road.tga { width 10 " + at(0, 0) + at(1000, 0) + "}"), "");
    ASSERT_EQ(records().size(), 1u);
    const JTerra::CRoadBase& r = records()[0];
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.nearFade, 2000.0f);
    EXPECT_EQ(r.farFade, 4000.0f);
    ASSERT_EQ(r.outline.size(), 4u);
    // K1 = P0 - side h, K2 = P1 - side h, K3 = P1 + side h, K4 = P0 + side h; side (0, 0, -1).
    const float expected[4][2] = {{0, 5}, {1000, 5}, {1000, -5}, {0, -5}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(r.outline[std::size_t(i)].x, expected[i][0], 1e-3f) << i;
        EXPECT_NEAR(r.outline[std::size_t(i)].z, expected[i][1], 1e-3f) << i;
    }
    // u 0 at the K1 edge, 1 at the K4 edge; v runs -s / 2H.
    const auto [u1, v1] = uvAt(r.textureMatrix, 0, 5);
    const auto [u4, v4] = uvAt(r.textureMatrix, 0, -5);
    const auto [uMid, vFar] = uvAt(r.textureMatrix, 500, 0);
    EXPECT_NEAR(u1, 0.0f, 1e-5f); // the side points to -z: K4's edge is u 1
    EXPECT_NEAR(u4, 1.0f, 1e-5f);
    EXPECT_NEAR(v1, 0.0f, 1e-5f);
    EXPECT_NEAR(uMid, 0.5f, 1e-5f);
    EXPECT_NEAR(vFar, -50.0f, 1e-3f);
    // Values: 0.5 across, s / 2H along.
    ASSERT_EQ(r.values.size(), 4u);
    EXPECT_EQ(r.values[0], std::make_pair(0.5f, 0.0f));
    EXPECT_EQ(r.values[1], std::make_pair(0.5f, 100.0f));
    EXPECT_EQ(r.values[2], std::make_pair(0.5f, 100.0f));
    EXPECT_EQ(r.values[3], std::make_pair(0.5f, 0.0f));
}

TEST_F(TerraRoads, HalfWidthsCornersAndZeroWidthValuesAlongTheRoad)
{
    // A gentle bend (below 0.1) at P1 stays a corner.
    const V3 P0(0, 0, 0), P1(500, 0, 0), P2(1000, 0, 50);
    const float d1 = 500, d2 = std::sqrt(500.0f * 500 + 50 * 50), L = d1 + d2;
    const V3 n1 = horizontalPerpendicular(P1 - P0), n2 = horizontalPerpendicular(P2 - P1);
    struct Case {
        const char* widths;
        float h0, k;
    };
    const Case cases[] = {
        {"width 10", 5, 0},
        {"width 10 width_2 10", 5, 5},
        {"width 0 width_2 8", 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widths);
        terra = new JTerra();
        terra->setBounds(0, -512, 512, 0);
        ASSERT_EQ(load("", std::string("{ ") + c.widths + " " + at(P0.x, P0.z) + at(P1.x, P1.z) + at(P2.x, P2.z) +
                               "}"),
                  "");
        ASSERT_EQ(records().size(), 2u);
        const JTerra::CRoadBase& first = records()[0];
        const JTerra::CRoadBase& second = records()[1];
        EXPECT_EQ(first.component, nullptr); // no "setTexture" yet
        const float hMid = c.h0 + c.k * d1 / L, hEnd = c.h0 + c.k;
        // Road ends: the full half-width on the segment's side.
        const V3 K1 = P0 - n1 * c.h0, K4 = P0 + n1 * c.h0;
        const V3 K2 = P2 - n2 * hEnd, K3 = P2 + n2 * hEnd;
        // The inner corner: half the sum of the two unit sides times h, shared by both.
        const V3 inner = (n1 + n2) * (hMid * 0.5f);
        const V3 expected[2][4] = {{K1, P1 - inner, P1 + inner, K4}, {P1 - inner, K2, K3, P1 + inner}};
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(records()[std::size_t(r)].outline[std::size_t(i)].x, expected[r][i].x, 2e-3f) << r << i;
                EXPECT_NEAR(records()[std::size_t(r)].outline[std::size_t(i)].z, expected[r][i].z, 2e-3f) << r << i;
            }
        // The corner narrows by the cosine of half the turn.
        const float half = std::sqrt(dot(inner, inner));
        EXPECT_LT(half, hMid);
        EXPECT_GT(half, hMid * 0.99f);
        // Fades from the larger half-width of the segment.
        EXPECT_NEAR(first.nearFade, std::max(c.h0, hMid) * 400.0f, 0.02f);
        EXPECT_NEAR(second.farFade, std::max(hMid, hEnd) * 800.0f, 0.02f);
        // The third value: 0 and 1 only where the half-width is zero.
        const bool zeroStart = c.h0 == 0;
        EXPECT_EQ(first.values[0].first, zeroStart ? 0.0f : 0.5f);
        EXPECT_EQ(first.values[3].first, zeroStart ? 1.0f : 0.5f);
        EXPECT_EQ(first.values[1].first, 0.5f);
        EXPECT_EQ(second.values[2].first, 0.5f);
        // v continues from segment to segment: -s / 2H at the segment's start.
        const float H = std::max(hMid, hEnd);
        EXPECT_NEAR(second.values[0].second, d1 * 0.5f / H, 1e-3f);
        EXPECT_NEAR(uvAt(second.textureMatrix, P1.x, P1.z).second, -d1 / (2 * H), 1e-3f);
        EXPECT_NEAR(uvAt(second.textureMatrix, (P1 + n2 * H).x, (P1 + n2 * H).z).first, 1.0f, 1e-4f);
    }
}

TEST_F(TerraRoads, TextureAndQuadrantCarryOverAndMaterialsAreShared)
{
    ASSERT_EQ(load("",
                   "{ width 4 " + at(0, 0) + at(100, 0) + "}"
                   "setTexture textures/road.tga { width 4 setQuadrant 1 0 0.25 0.5 1.25 0.5 }"
                   "{ width 4 " + at(0, 0) + at(0, 100) + "}"
                   "setTexture textures/dirt.tga { width 4 " + at(0, 0) + at(0, 100) + "}"
                   "setTexture textures/road.tga { width 4 " + at(0, 0) + at(0, 100) + "}"),
              "");
    ASSERT_EQ(records().size(), 5u);
    EXPECT_EQ(records()[0].component, nullptr);
    ASSERT_NE(records()[1].component, nullptr);
    EXPECT_EQ(records()[2].component, records()[1].component);
    EXPECT_NE(records()[3].component, records()[1].component);
    EXPECT_EQ(records()[4].component, records()[1].component);
    auto* material = dynamic_cast<JMaterial2*>(records()[1].component.get());
    ASSERT_NE(material, nullptr);
    const D3DMATERIAL9* lighting = material->getGouraudLightingSlot().getValuePtr();
    ASSERT_NE(lighting, nullptr);
    EXPECT_EQ(lighting->Diffuse.r, 0.85f);
    EXPECT_EQ(lighting->Specular.a, 1.0f);
    EXPECT_EQ(lighting->Emissive.r, 0.0f);
    EXPECT_EQ(material->getTextureMaps().count("mainMap"), 1u);
    // Quadrant (1, 0): tile column 1 starts 512 samples east.
    EXPECT_NEAR(records()[1].outline[0].x, 512 * 256.0f, 1e-2f);
    // Carried into the next road: its fraction points are on tile (1, 0).
    EXPECT_NEAR(records()[2].outline[0].x, 512 * 256.0f - 2, 1e-2f);
}

TEST_F(TerraRoads, BadRoadsFailWithTheReadersPosition)
{
    struct Case {
        std::string roads;
        const char* message;
    };
    const Case cases[] = {
        {"{ width 4 anchor nobase gate }", "No such anchor - \"nobase\"/\"gate\""},
        {"{ width 4 anchor { }", "Opening section while data is expected"},
        {"{ width 4 1e30 0 0 0 }", "Position out of range"},
        {"{ width 4 nan 0 0 0 }", "line 1, column 14 - Float expected"},
        {"width 4 0 0 }", "Section is expected"},
        {"{ 0 0 1 1 }", "Expected \"width\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.roads);
        const std::string error = load("", c.roads);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // A road of one point (or one repeated) makes nothing; nothing is NaN.
    ASSERT_EQ(load("", "{ width 4 " + at(0, 0) + "}{ width 4 " + at(0, 0) + at(0, 0) + at(0, 0) + "}"), "");
    EXPECT_TRUE(records().empty());
    ASSERT_EQ(load("", "{ width 4 " + at(0, 0) + at(0, 0) + at(100, 0) + at(100, 0) + "}"), "");
    ASSERT_EQ(records().size(), 1u);
    for (const auto& p : records()[0].outline)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.z));
}

// ---- ground plates from raw blocks ----

struct CPlate {
    std::vector<float> xzuv; // x, z, u, v per vertex
    std::vector<std::uint16_t> indices;
    std::string bytes(std::uint32_t fvf = modelbytes::kFvfLit) const
    {
        modelbytes::CGeometry g;
        g.fvf = fvf;
        g.floatsPerVertex = 9;
        for (std::size_t i = 0; i + 3 < xzuv.size(); i += 4)
            g.vertices.insert(g.vertices.end(), {xzuv[i], 0, xzuv[i + 1], 0, 1, 0, 0, xzuv[i + 2], xzuv[i + 3]});
        g.indices = indices;
        g.attributes.assign(indices.size() / 3, 0);
        modelbytes::CBlock b;
        b.parts = {g};
        b.subsets.resize(1);
        return modelbytes::buildBlock(b);
    }
};

std::string readPlate(const std::string& bytes, JTerra::CRoadBase& out, const CMatrix& M = CMatrix::identity())
{
    try {
        if (!readPlateOutline(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), M, "strip",
                              "base.scn", out))
            return "none";
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(GroundPlate, TwoTrianglesGiveFourPointsAndTheirOwnUV)
{
    // 600 x 200, u across x, v along z, a diagonal shared by both triangles.
    const CPlate plate{{-300, -100, 0, 0, 300, -100, 3, 0, 300, 100, 3, 1, -300, 100, 0, 1}, {0, 2, 1, 0, 3, 2}};
    const CMatrix M = CMatrix::createRotationY(0.5f) * CMatrix::createTranslation(V3(1000, 0, 2000));
    JTerra::CRoadBase r;
    ASSERT_EQ(readPlate(plate.bytes(), r, M), "");
    ASSERT_EQ(r.outline.size(), 4u);
    ASSERT_EQ(r.values.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // The texture matrix gives back each vertex's own u, v at its world point.
        const auto [u, v] = uvAt(r.textureMatrix, r.outline[i].x, r.outline[i].z);
        EXPECT_NEAR(u, r.values[i].first, 1e-3f);
        EXPECT_NEAR(v, r.values[i].second, 1e-3f);
    }
    // The walk starts at vertex 0, placed by M.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    EXPECT_NEAR(r.outline[0].x, -300 * c + -100 * s + 1000, 1e-2f);
    EXPECT_NEAR(r.outline[0].z, 300 * s + -100 * c + 2000, 1e-2f);
    EXPECT_EQ(r.values[0], std::make_pair(0.0f, 0.0f));
}

TEST(GroundPlate, HolesForksEmptyAndBrokenBlocks)
{
    // A square ring: outer 0-3, inner 4-7, eight triangles; one loop is walked.
    CPlate ring{{0, 0, 0, 0, 30, 0, 1, 0, 30, 30, 1, 1, 0, 30, 0, 1,
                 10, 10, 0, 0, 20, 10, 1, 0, 20, 20, 1, 1, 10, 20, 0, 1},
                {0, 5, 1, 0, 4, 5, 1, 6, 2, 1, 5, 6, 2, 7, 3, 2, 6, 7, 3, 4, 0, 3, 7, 4}};
    JTerra::CRoadBase r;
    ASSERT_EQ(readPlate(ring.bytes(), r), "");
    EXPECT_EQ(r.outline.size(), 4u);
    // Two triangles touching at vertex 2.
    const CPlate bow{{0, 0, 0, 0, 10, 0, 1, 0, 10, 10, 1, 1, 20, 10, 0, 0, 20, 20, 1, 1},
                     {0, 2, 1, 2, 4, 3}};
    EXPECT_EQ(readPlate(bow.bytes(), r), "Forked edge in base \"strip\", scene \"base.scn\"");
    const CPlate empty{{0, 0, 0, 0, 10, 0, 1, 0, 10, 10, 1, 1}, {}};
    EXPECT_EQ(readPlate(empty.bytes(), r), "none");
    const std::string bad = "Bad ground plate in base \"strip\", scene \"base.scn\"";
    const CPlate past{{0, 0, 0, 0, 10, 0, 1, 0, 10, 10, 1, 1}, {0, 2, 3}};
    EXPECT_EQ(readPlate(past.bytes(), r), bad);
    const CPlate square{{0, 0, 0, 0, 10, 0, 1, 0, 10, 10, 1, 1}, {0, 2, 1}};
    const std::string whole = square.bytes();
    ASSERT_EQ(readPlate(whole, r), "");
    for (std::size_t cut : {std::size_t(3), std::size_t(20), std::size_t(130)})
        EXPECT_EQ(readPlate(whole.substr(0, cut), r), bad) << cut;
    // A vertex of 12 bytes has no u, v.
    EXPECT_EQ(readPlate(square.bytes(modelbytes::kFvfXyz), r), bad);
}

// ---- bases placed from scene files ----

CRefPtr<JMappedMemory> memoryBlock(const std::string& bytes)
{
    CRefPtr<JMemoryStreamBlock> block(new JMemoryStreamBlock());
    block->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return CRefPtr<JMappedMemory>(block.get());
}

class TerraBases : public TerraRoads {
protected:
    // A base scene: "base" (a plate itself, or a group with the plate first),
    // the anchor "gate", and two smoke placeholders at the root.
    void writeBase(const std::string& name, bool plateIsBase, const CPlate* plate)
    {
        CRefPtr<JScene> scene(new JScene());
        CRefPtr<JGroup> base;
        if (plate) {
            CRefPtr<JModelGroup> model(
                new JModelGroup(new JModelGroupData(memoryBlock(plate->bytes()).get())));
            model->setName("runway");
            if (plateIsBase) {
                base = model;
            } else {
                base = new JGroup(CMatrix::identity());
                base->addChild(model.get());
            }
        } else {
            base = new JGroup(CMatrix::identity());
        }
        scene->addChild(base.get());
        scene->namedNodes["base"] = base;
        CRefPtr<JNode> gate(new JNode(CMatrix::createTranslation(V3(100, 0, 0))));
        scene->addChild(gate.get());
        scene->namedNodes["gate"] = gate;
        for (float x : {10.0f, 20.0f}) {
            CRefPtr<JNode> smoke(new JNode(CMatrix::createTranslation(V3(x, 5, 0))));
            smoke->setName("chimney");
            scene->addChild(smoke.get());
        }
        std::ostringstream bytes(std::ios::binary);
        saveSceneFile(*scene, bytes, {}, name);
        dir.write(name, bytes.str());
    }
    void loadSmokes(const std::string& smokes)
    {
        CStructuredDataText surfaces, details, smokeReader;
        surfaces.initFromText("");
        details.initFromText("");
        smokeReader.initFromText(smokes.c_str());
        terra->loadSurfaces(surfaces, details, nullptr, smokeReader);
    }
    void SetUp() override
    {
        TerraRoads::SetUp();
        registerRenderSceneWriter();
        // Flat maps: smoke copies join the terrain, which then validates.
        dir.write("eco.raw", std::string(512 * 512, '\0'));
        dir.write("elevation.raw", std::string(512 * 512 * 2, '\0'));
        newTerrain();
    }
    void newTerrain()
    {
        terra = new JTerra();
        terra->setBounds(0, -512, 512, 0);
        terra->setEcoMapFile("eco.raw");
        terra->setElevationMapFile("elevation.raw");
    }
};

TEST_F(TerraBases, AnchorsPlatesAndSmokeCopies)
{
    const CPlate plate{{-300, -100, 0, 0, 300, -100, 3, 0, 300, 100, 3, 1, -300, 100, 0, 1}, {0, 2, 1, 0, 3, 2}};
    writeBase("Scenes/field.scn", false, &plate);
    writeBase("Scenes/plain.scn", true, &plate);
    writeBase("Scenes/empty.scn", false, nullptr);
    loadSmokes("Scenes/field.scn { chimney 0.5 0.5 0.5 2 }");
    const std::size_t children = terra->getChildCount();
    // Named base at world (1024, -512), turned 90 degrees; an unnamed copy.
    const std::string objects = "field { Scenes/field.scn 0 0 " + at(1024, -512) + "90 }"
                                "{ Scenes/plain.scn 0 0 " + at(0, 0) + "0 }"
                                "lonely { Scenes/empty.scn 0 0 " + at(-512, 0) + "0 }";
    const std::string roads = "{ width 4 anchor field gate anchor field __self anchor lonely __self }";
    ASSERT_EQ(load(objects, roads, 1000, 3000), "");
    // Two plates (base as its first child, and base itself), then two road segments.
    ASSERT_EQ(records().size(), 4u);
    EXPECT_EQ(records()[0].kind, 0);
    EXPECT_EQ(records()[0].nearFade, 0.0f);
    EXPECT_EQ(records()[0].farFade, 0.0f);
    ASSERT_EQ(records()[0].outline.size(), 4u);
    // The plate turned by 90 degrees: x 300 -> z -300.
    float minX = 1e9f, maxX = -1e9f;
    for (const auto& p : records()[0].outline) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
    }
    EXPECT_NEAR(minX, 1024 - 100, 1e-2f);
    EXPECT_NEAR(maxX, 1024 + 100, 1e-2f);
    EXPECT_EQ(records()[1].outline.size(), 4u);
    // The gate at local x 100, turned 90 degrees: world (1024, -612); then
    // "__self" of both named bases.
    EXPECT_EQ(records()[2].kind, 1);
    const float h = 2;
    EXPECT_NEAR(records()[2].outline[0].x, 1024 - h, 1e-2f);
    EXPECT_NEAR(records()[2].outline[0].z, -612, 1e-2f);
    EXPECT_NEAR(records()[3].outline[1].x, -512, h); // the end, off by the side offset
    // Smoke copies of the field (named after its scene) stay; the scene copy does not.
    ASSERT_EQ(terra->getChildCount(), children + 2);
    for (std::size_t i = children; i < terra->getChildCount(); ++i)
        EXPECT_NE(dynamic_cast<JSmokeInstance*>(terra->getChild(i)), nullptr);

    // The unnamed base has no anchors.
    newTerrain();
    EXPECT_EQ(load("{ Scenes/plain.scn 0 0 0.25 0.5 0 }", "{ width 4 anchor plain __self 0.25 0.5 }"),
              "File \"\", line 1, column 35 - No such anchor - \"plain\"/\"__self\"");
    EXPECT_EQ(records().size(), 1u); // the plate appended before the error stays
    // No smoke copies without a fade range.
    newTerrain();
    loadSmokes("Scenes/field.scn { chimney 0.5 0.5 0.5 2 }");
    ASSERT_EQ(load("{ Scenes/field.scn 0 0 0.25 0.5 0 }", "", 3000, 1000), "");
    EXPECT_EQ(terra->getChildCount(), 0u);
    // A base out of range fails at the reader.
    const std::string error = load("{ Scenes/field.scn 0 0 1e9 0.5 0 }", "");
    EXPECT_NE(error.find("Position out of range"), std::string::npos) << error;
    // A scene that is not there, at the base that names it.
    newTerrain();
    EXPECT_EQ(load("field { Scenes/field.scn 0 0 0.25 0.5 0 }\nfarm { Scenes/gone.scn 0 0 0.25 0.5 0 }", ""),
              "File \"\", line 2, column 23 - Can not open resource file \"Scenes/gone.scn\"");
    // A road texture that is not there, at the road that names it.
    newTerrain();
    EXPECT_EQ(load("", "{ width 4 0.1 0.1 0.2 0.2 }\nsetTexture \"Textures/gone.tga\" { width 4 0.1 0.1 0.2 0.2 }"),
              "File \"\", line 2, column 31 - Can not open resource file \"Textures/gone.tga\"");
}

} // namespace
