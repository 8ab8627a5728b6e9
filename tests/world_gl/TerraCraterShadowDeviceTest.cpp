// Crater patches and ground shadows on a headless device: the crater ring's
// buffers as the patches are written, and the draw states and ring data of
// the ground shadows.
#include "render_gl/core/RenderFixture.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/material/ModelTextureMap.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/world/terra/Terra.h"
#include "support/TempDir.h"
#include "support/TextureFiles.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace Brak;

namespace {

using V3 = CVector3<float>;

struct CraterVertex {
    float x, y, z, nx, ny, nz, u, v;
};

class TerraCraterShadowDevice : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        JTerra::resetWorkspace();
        JTerra::resetProgramTables();
        registerRenderSceneTypes();
        // 8 x 8 samples rising to the east: height = column x 10.
        std::string elevation;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                const auto v = std::uint16_t(std::lround(7680.0 * std::log1p(c * 10.0)));
                elevation.push_back(char(v & 0xFF));
                elevation.push_back(char(v >> 8));
            }
        dir.write("Terra/elevmap/m.raw", elevation);
        dir.write("Terra/ecomap/e_m.raw", std::string(64, '\0'));
        // The water normals device creation loads.
        namespace tf = testsupport::texturefiles;
        tf::DdsShape shape;
        shape.width = shape.height = 4;
        shape.depth = 2;
        shape.format = tf::DdsFormat::X8R8G8B8;
        dir.write("Terra/waterNMap.dds", tf::dds(shape, [](unsigned, unsigned, unsigned, unsigned) { return 0xFF8080FFu; }));
        ASSERT_TRUE(mountResourceComponent(dir.path().string().c_str()));
        terrain = new JTerra();
        terrain->setBounds(0, 0, 8, 8);
        terrain->setElevationMapFile("Terra/elevmap/m.raw");
        terrain->setEcoMapFile("Terra/ecomap/e_m.raw");
    }
    void TearDown() override
    {
        terrain = nullptr;
        JTerra::resetWorkspace();
        JTerra::resetProgramTables();
        clearResourceCaches();
        RenderFixture::TearDown();
        setSceneFileTypes(nullptr);
        shutdownResourceSystem();
    }
    std::vector<CraterVertex> craterVertices(std::uint32_t first, std::uint32_t count)
    {
        std::vector<CraterVertex> out(count);
        void* data = nullptr;
        EXPECT_EQ(terrain->getCraterVertexBuffer()->Lock(first * 32, count * 32, &data, D3DLOCK_READONLY), D3D_OK);
        std::memcpy(out.data(), data, count * 32);
        terrain->getCraterVertexBuffer()->Unlock();
        return out;
    }
    std::vector<std::uint16_t> craterIndices(std::uint32_t first, std::uint32_t count)
    {
        std::vector<std::uint16_t> out(count);
        void* data = nullptr;
        EXPECT_EQ(terrain->getCraterIndexBuffer()->Lock(first * 2, count * 2, &data, D3DLOCK_READONLY), D3D_OK);
        std::memcpy(out.data(), data, count * 2);
        terrain->getCraterIndexBuffer()->Unlock();
        return out;
    }

    testsupport::TempDir dir;
    CRefPtr<JTerra> terrain;
};

TEST_F(TerraCraterShadowDevice, CraterPatchesLieOnTheGroundInTheRing)
{
    // Without the buffers nothing happens.
    terrain->updateVerticesAround(512, 512, 100);
    EXPECT_TRUE(terrain->getCraterMarks().patches.empty());
    terrain->makeCurrent();
    startDevice();
    ASSERT_NE(terrain->getCraterVertexBuffer(), nullptr);

    terrain->getCraterRing().boxValid = true;
    terrain->updateVerticesAround(512, 512, 256); // on grid lines: 2 x 2 whole cells
    const JTerra::CCraterMarks& marks = terrain->getCraterMarks();
    ASSERT_EQ(marks.patches.size(), 1u);
    EXPECT_EQ(marks.vertexEnd, 9u);
    EXPECT_EQ(marks.indexEnd, 24u);
    EXPECT_FALSE(terrain->getCraterRing().boxValid);
    for (const CraterVertex& v : craterVertices(0, 9)) {
        const float ground = v.x / 256.0f * 10.0f;
        const float size = std::sqrt(v.x * v.x + ground * ground + v.z * v.z);
        EXPECT_NEAR(v.y, ground + size * 3.8146973e-6f + 0.1f, 1e-3f);
        EXPECT_EQ(v.ny, 1.0f);
        EXPECT_FLOAT_EQ(v.u, (v.x - 256) / 512);
        EXPECT_FLOAT_EQ(v.v, (v.z - 256) / 512);
    }

    // A second patch stacks above; its indices carry its first vertex.
    terrain->updateVerticesAround(300, 700, 20);
    ASSERT_EQ(marks.patches.size(), 2u);
    EXPECT_EQ(marks.patches[1].first, 9u);
    EXPECT_EQ(marks.patches[1].second, 24u);
    const std::uint32_t count = marks.indexEnd - 24;
    ASSERT_GT(count, 0u);
    for (std::uint16_t i : craterIndices(24, count)) {
        EXPECT_GE(i, 9u);
        EXPECT_LT(i, marks.vertexEnd);
    }
    for (const CraterVertex& v : craterVertices(9, marks.vertexEnd - 9)) {
        EXPECT_GE(v.u, -1e-5f);
        EXPECT_LE(v.u, 1 + 1e-5f);
        EXPECT_GE(v.x, 280 - 1e-3f);
        EXPECT_LE(v.x, 320 + 1e-3f);
    }
    // Too large, not positive, or not finite: skipped.
    for (float radius : {5000.0f, 0.0f, -3.0f, NAN, INFINITY})
        terrain->updateVerticesAround(300, 700, radius);
    EXPECT_EQ(marks.patches.size(), 2u);
}

TEST_F(TerraCraterShadowDevice, ShadowsDrawFromTheRingsBetweenTheStageStates)
{
    terrain->makeCurrent();
    startDevice();
    auto stage = [&](D3DTEXTURESTAGESTATETYPE type) {
        DWORD value = 0;
        device->GetTextureStageState(0, type, &value);
        return value;
    };
    // No entries: only the stage-0 operations after.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    const CRenderStats before = getRenderStats();
    terrain->drawGroundShadows();
    EXPECT_EQ(stage(D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE2X));
    EXPECT_EQ(stage(D3DTSS_ALPHAOP), DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(getRenderStats().drawCalls, before.drawCalls);

    CRefPtr<JNode> plane(new JNode(CMatrix::createTranslation(V3(600, 400, 700))));
    terrain->addChild(plane.get());
    terrain->attachChild(*plane);
    CRefPtr<JModelTextureMap> map(new JModelTextureMap());
    terrain->setGroundShadow(plane.get(), map.get(), V3(40, 0, 0), V3(0, 0, 25), V3(0, 0, 0));
    terrain->setGroundShadow(plane.get(), map.get(), V3(40, 0, 0), V3(0, 0, 30), V3(0, 0, 0)); // replaces
    EXPECT_EQ(terrain->getGroundShadows().size(), 1u);
    // Straight down: none.
    CRefPtr<JNode> diving(new JNode(CMatrix::identity()));
    terrain->setGroundShadow(diving.get(), map.get(), V3(0, -40, 0), V3(0, 0, 30), V3(0, 0, 0));
    const CRenderStats start = getRenderStats();
    terrain->drawGroundShadows();
    EXPECT_EQ(getRenderStats().drawCalls, start.drawCalls + 1);
    EXPECT_GT(getRenderStats().primitives, start.primitives);
    DWORD lighting = 0;
    device->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, DWORD(TRUE));
    EXPECT_EQ(stage(D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE2X));
    DWORD fvf = 0;
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, DWORD(D3DFVF_XYZ | D3DFVF_TEX1));

    terrain->removeGroundShadow(plane.get());
    terrain->removeGroundShadow(plane.get()); // unknown: nothing
    EXPECT_EQ(terrain->getGroundShadows().size(), 1u);
    EXPECT_EQ(plane->getRefCount(), 2u); // the test and the terrain's child list
}

} // namespace
