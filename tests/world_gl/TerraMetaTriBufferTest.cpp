// MetaTri buffers on a headless device: a build copies its vertices and
// indices into managed write-only buffers of the ground vertex format, and
// losing the device empties the cache so that the next frame builds again.
#include "render_gl/core/RenderFixture.h"

#include "engine/world/terra/Terra.h"

#include <array>
#include <climits>
#include <cstring>

using namespace Brak;

namespace {

class TerraMetaTriBuffers : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        JTerra::resetWorkspace();
        startDevice();
    }
    void TearDown() override
    {
        JTerra::resetWorkspace();
        RenderFixture::TearDown();
    }
};

TEST_F(TerraMetaTriBuffers, BuildCopiesTheMeshIntoManagedBuffers)
{
    CRefPtr<JTerra> terrain(new JTerra());
    JTerra::tessellation().buildCounter = 0;
    CTerraNode leaf;
    const std::array<float, 3> P{4096, 0, 8192}, Q{8192, 0, 4096}, R{4096, 0, 4096};
    ASSERT_TRUE(terrain->buildMetaTri(leaf, 24, P.data(), Q.data(), R.data()));
    const CMetaTri* record = terrain->lookUpMetaTri(JTerra::metaTriKey(24, P.data(), Q.data(), R.data()));
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->vertexBuffer);
    ASSERT_TRUE(record->indexBuffer);
    const CTerraTessellation& w = JTerra::tessellation();

    D3DVERTEXBUFFER_DESC vd{};
    ASSERT_EQ(record->vertexBuffer->GetDesc(&vd), D3D_OK);
    EXPECT_EQ(vd.Size, w.vertices.size() * 48);
    EXPECT_EQ(vd.FVF, 0x40252u);
    EXPECT_EQ(vd.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(vd.Usage, DWORD(D3DUSAGE_WRITEONLY));
    D3DINDEXBUFFER_DESC id{};
    ASSERT_EQ(record->indexBuffer->GetDesc(&id), D3D_OK);
    std::uint32_t triangles = 0;
    for (const CMetaTriBatch& b : record->batches)
        triangles += b.triangleCount;
    EXPECT_EQ(id.Size, triangles * 6);
    EXPECT_EQ(id.Format, D3DFMT_INDEX16);
    EXPECT_EQ(id.Pool, D3DPOOL_MANAGED);

    void* data = nullptr;
    ASSERT_EQ(record->vertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(data, w.vertices.data(), vd.Size), 0);
    record->vertexBuffer->Unlock();
    ASSERT_EQ(record->indexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(data, w.indices.data(), id.Size), 0);
    record->indexBuffer->Unlock();
}

TEST_F(TerraMetaTriBuffers, DeviceDestructionEmptiesTheCacheAndTheNextFrameBuildsAll)
{
    CRefPtr<JTerra> terrain(new JTerra());
    const CVector3<float> eye(1000, 2000, 1000);
    ASSERT_TRUE(terrain->tessellate(eye, 65536));
    const std::size_t count = terrain->getMetaTriCount();
    for (const CMetaTri* r : terrain->getKeptMetaTris())
        EXPECT_TRUE(r->vertexBuffer && r->indexBuffer);
    terrain->onDestroyDevice();
    EXPECT_EQ(terrain->getMetaTriCount(), 0u);
    EXPECT_TRUE(terrain->getKeptMetaTris().empty());
    ASSERT_TRUE(terrain->tessellate(eye, 65536));
    EXPECT_EQ(terrain->getMetaTriCount(), count);
    for (const CMetaTri* r : terrain->getKeptMetaTris())
        EXPECT_TRUE(r->vertexBuffer && r->indexBuffer);
}

} // namespace
