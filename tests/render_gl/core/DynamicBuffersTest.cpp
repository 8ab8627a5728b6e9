/*
 * Exercises the dynamic vertex and index rings and the quad index buffer on a device. Ring data
 * goes in through a lock and an unlock that returns the index of its first element, which is what
 * a draw then needs. Losing the device drops the rings and a reset brings fresh ones, while the
 * quad buffer stays until the device is taken away.
 */
#include "RenderFixture.h"

#include "engine/render/core/DynamicBuffers.h"

#include <stdexcept>

using namespace Brak;

namespace {

class DynamicBuffersTest : public rendertest::RenderFixture {};

TEST_F(DynamicBuffersTest, RingsDiscardAtTheStartAndAppendAfter)
{
    startDevice();
    CDynamicBufferState s = getDynamicBufferState();
    EXPECT_TRUE(s.hasVertexRing && s.hasIndexRing);
    // A fresh ring reports -2, which cannot be mistaken for a real first element such as 0.
    EXPECT_EQ(s.vertexFirst, -2);
    EXPECT_EQ(s.indexFirst, -2);

    ASSERT_NE(lockDynamicVertices(10, 100), nullptr);
    EXPECT_EQ(unlockDynamicVertices(), 0);
    EXPECT_EQ(getDynamicBufferState().vertexLockFlags, D3DLOCK_DISCARD);
    // The first lock used 1000 bytes. The next must start on a multiple of its own stride: 1000 /
    // 24 rounds up to 42, so byte 1008.
    ASSERT_NE(lockDynamicVertices(100, 24), nullptr);
    EXPECT_EQ(unlockDynamicVertices(), 42);
    s = getDynamicBufferState();
    EXPECT_EQ(s.vertexLockFlags, D3DLOCK_NOOVERWRITE);
    EXPECT_EQ(s.vertexPosition, 1008u + 2400u);

    std::uint16_t* indices = lockDynamicIndices(3);
    ASSERT_NE(indices, nullptr);
    indices[0] = 0, indices[1] = 1, indices[2] = 2;
    EXPECT_EQ(unlockDynamicIndices(), 0);
    // Three indices are already in the ring, so these six start at 3.
    lockDynamicIndices(6);
    EXPECT_EQ(unlockDynamicIndices(), 3);
    EXPECT_EQ(getDynamicBufferState().indexLockFlags, D3DLOCK_NOOVERWRITE);
    setDynamicVertexStream(0, 24);
    setDynamicIndices();

    // 0x80000 / 24 is 21845, so one more vertex needs 524304 bytes, 16 over the ring's 524288.
    EXPECT_THROW(lockDynamicVertices(0x80000 / 24 + 1, 24), std::length_error);
    EXPECT_THROW(lockDynamicIndices(0x8001), std::length_error);

    // Lost: rings released (so Reset can succeed); reset: fresh rings.
    restoreDevice(false);
    EXPECT_FALSE(getDynamicBufferState().hasVertexRing);
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    restoreDevice(true);
    s = getDynamicBufferState();
    EXPECT_TRUE(s.hasVertexRing);
    EXPECT_EQ(s.vertexPosition, 0u);
    EXPECT_EQ(s.vertexFirst, -2);
    EXPECT_EQ(s.indexFirst, -2);
}

TEST_F(DynamicBuffersTest, QuadIndicesGrowInBlocksAndSurviveReset)
{
    startDevice();
    // Capacity goes up to a multiple of 4096: 5000 and 8000 both need 8192.
    setQuadIndices(5000);
    EXPECT_EQ(getQuadCapacity(), 8192u);
    IDirect3DIndexBuffer9* first = getQuadIndexBuffer();
    setQuadIndices(8000);
    EXPECT_EQ(getQuadIndexBuffer(), first) << "same capacity: nothing recreated";
    // A smaller request shrinks the buffer too.
    setQuadIndices(100);
    EXPECT_EQ(getQuadCapacity(), 4096u);

    IDirect3DIndexBuffer9* buffer = getQuadIndexBuffer();
    D3DINDEXBUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    EXPECT_EQ(desc.Size, 4096u * 12);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    const auto* index = static_cast<const std::uint16_t*>(data);
    // Quad k owns vertices 4k to 4k + 3, split into two triangles; quad 4095 gives 16380, 16381,
    // 16382, 16380, 16382, 16383.
    for (UINT k : {0u, 1u, 4095u}) {
        const std::uint16_t b = std::uint16_t(4 * k);
        const std::uint16_t expected[6] = {b, std::uint16_t(b + 1), std::uint16_t(b + 2), b, std::uint16_t(b + 2), std::uint16_t(b + 3)};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(index[6 * k + i], expected[i]) << "quad " << k;
    }
    buffer->Unlock();

    EXPECT_THROW(setQuadIndices(kMaxQuads + 1), std::length_error);
    setQuadIndices(kMaxQuads);
    EXPECT_EQ(getQuadCapacity(), kMaxQuads);

    restoreDevice(false);
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    restoreDevice(true);
    EXPECT_EQ(getQuadCapacity(), kMaxQuads) << "managed: kept through the reset";
    // Taking the device away drops the buffer, so the next request builds it anew.
    setDevice(nullptr);
    EXPECT_EQ(getQuadIndexBuffer(), nullptr);
    setDevice(device);
    setQuadIndices(1);
    EXPECT_EQ(getQuadCapacity(), 4096u);
}

} // namespace
