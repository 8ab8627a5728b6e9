/*
 * Checks the arithmetic behind the dynamic vertex and index rings, then several small helpers for
 * statistics text, depth precision, colour depth and perpendicular axes. A reservation takes the
 * ring position by reference, rounds it up to the stride, and either advances it or wraps to the
 * start. No device is created, and the last test relies on that to see the device accessors fail.
 */
#include "engine/render/core/DynamicBuffers.h"
#include "engine/render/core/RenderDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

using namespace Brak;

namespace {

TEST(DynamicRingTest, ReservationsAlignToTheStrideAndWrap)
{
    // Position, count, stride and limit go in, the rest is expected. In the second row 1000 rounds
    // up to 1008 = 42 * 24, so first is 42 and the ring ends at 1008 + 2400 = 3408. A reservation
    // at offset 0 locks with discard, one further on with no-overwrite.
    struct {
        UINT position, count, stride, limit;
        UINT start, first, after;
        DWORD flags;
    } const cases[] = {
        {0, 10, 24, kDynamicVertexBytes, 0, 0, 240, D3DLOCK_DISCARD},
        {1000, 100, 24, kDynamicVertexBytes, 1008, 42, 3408, D3DLOCK_NOOVERWRITE},
        {1008, 1, 24, kDynamicVertexBytes, 1008, 42, 1032, D3DLOCK_NOOVERWRITE},
        // Ends exactly at the limit: no wrap.
        {0x80000 - 320, 10, 32, kDynamicVertexBytes, 0x80000 - 320, (0x80000 - 320) / 32, 0x80000, D3DLOCK_NOOVERWRITE},
        // One byte more wraps to 0 with a discard.
        {0x80000 - 319, 10, 32, kDynamicVertexBytes, 0, 0, 320, D3DLOCK_DISCARD},
        // The whole ring.
        {500, 0x80000 / 32, 32, kDynamicVertexBytes, 0, 0, 0x80000, D3DLOCK_DISCARD},
        // Index ring: stride 2, first counted in indices.
        {7, 6, 2, kDynamicIndexBytes, 8, 4, 20, D3DLOCK_NOOVERWRITE},
        {0x10000 - 10, 6, 2, kDynamicIndexBytes, 0, 0, 12, D3DLOCK_DISCARD},
    };
    for (const auto& c : cases) {
        // A copy is passed because the call moves the position, and the original is still needed
        // for the failure text.
        UINT position = c.position;
        const CRingReservation r = reserveInRing(position, c.count, c.stride, c.limit, "ring");
        const std::string where = "from " + std::to_string(c.position) + ", " + std::to_string(c.count) + " x " +
            std::to_string(c.stride);
        EXPECT_EQ(r.start, c.start) << where;
        EXPECT_EQ(r.first, c.first) << where;
        EXPECT_EQ(r.size, c.count * c.stride) << where;
        EXPECT_EQ(position, c.after) << where;
        EXPECT_EQ(r.lockFlags, c.flags) << where;
    }
}

TEST(DynamicRingTest, OversizeReservationsAreRefusedNamingSizeAndCapacity)
{
    UINT position = 100;
    try {
        // 524288 / 28 is 18724 in whole numbers, so one more gives 18725 elements or 524300 bytes,
        // 12 over the capacity. The exception is caught by hand so that its text can be checked.
        reserveInRing(position, 0x80000 / 28 + 1, 28, kDynamicVertexBytes, "Dynamic vertex buffer");
        FAIL() << "no exception";
    } catch (const std::length_error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("Dynamic vertex buffer"), std::string::npos) << text;
        EXPECT_NE(text.find("18725 x 28"), std::string::npos) << text;
        EXPECT_NE(text.find("524288"), std::string::npos) << text;
    }
    EXPECT_EQ(position, 100u) << "a refused reservation leaves the ring alone";
    // A product that overflows 32 bits is refused too.
    EXPECT_THROW(reserveInRing(position, 0x80000000u, 4, kDynamicIndexBytes, "ring"), std::length_error);
    // With a stride of 0 there is no multiple to round up to, so it is refused although the size
    // would be 0 bytes.
    EXPECT_THROW(reserveInRing(position, 1, 0, kDynamicIndexBytes, "ring"), std::length_error);
}

TEST(RenderCoreTextTest, StatisticsDepthResolutionAndModeBits)
{
    CRenderStats& stats = getRenderStats();
    // The counters are shared by the whole process, so they are saved here and put back after the
    // check. EXPECT does not leave the test on failure, so the restore is still reached.
    const CRenderStats saved = stats;
    // Each counter gets a different number, so two fields swapped in the text would be noticed.
    stats = CRenderStats{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(formatRenderStats(),
        "dr: 1, prim: 2, vert: 3, tprim: 4, tvert: 5, setGeom: 6, setTex: 7, shadr: 8, ltD3D: 9, ltFX: 10, snds: 11");
    stats = saved;

    EXPECT_EQ(depthResolutionOf(D3DFMT_D32), std::ldexp(1.0f, -32));
    for (D3DFORMAT f : {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D24X4S4})
        EXPECT_EQ(depthResolutionOf(f), std::ldexp(1.0f, -24));
    // D15S1 and an unknown format are given the 16-bit step of 2^-16 as well.
    for (D3DFORMAT f : {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_UNKNOWN})
        EXPECT_EQ(depthResolutionOf(f), std::ldexp(1.0f, -16));

    for (D3DFORMAT f : {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8})
        EXPECT_EQ(getVideoMemoryBits(D3DDISPLAYMODE{640, 480, 60, f}), 32);
    EXPECT_EQ(getVideoMemoryBits(D3DDISPLAYMODE{640, 480, 60, D3DFMT_R5G6B5}), 16);
}

TEST(RenderCoreTextTest, PerpendicularAxesAreOrthonormal)
{
    // The directions include the z axis both ways and lengths other than 1, since the axes must
    // come out with unit length whatever the input length is.
    const CVector3<float> directions[] = {{0, 0, 1}, {0, 0, -3}, {2, 0.5f, 0}, {0.1f, -5, 0.2f}, {1, 1, 1}};
    for (const CVector3<float>& d : directions) {
        CVector3<float> a, b;
        buildPerpendicularAxes(d, a, b);
        EXPECT_NEAR(a.getLength(), 1.0f, 1e-5f);
        EXPECT_NEAR(b.getLength(), 1.0f, 1e-5f);
        EXPECT_NEAR(D3DXVec3Dot(&a, &d), 0.0f, 1e-5f);
        EXPECT_NEAR(D3DXVec3Dot(&b, &d), 0.0f, 1e-5f);
        EXPECT_NEAR(D3DXVec3Dot(&a, &b), 0.0f, 1e-5f);
    }
    CVector3<float> a, b;
    // A zero vector has no direction to be perpendicular to. The first axis then falls back to x
    // instead of becoming the result of a division by zero.
    buildPerpendicularAxes(CVector3<float>(), a, b);
    EXPECT_EQ(a, CVector3<float>(1, 0, 0));
}

TEST(RenderCoreTextTest, AccessorsWithoutDeviceRaise)
{
    // Asking for the device gives null when there is none, while the functions that need one
    // throw.
    EXPECT_EQ(getDevice(), nullptr);
    EXPECT_ANY_THROW(requireDevice());
    EXPECT_ANY_THROW(getDeviceCaps());
    EXPECT_ANY_THROW(setQuadIndices(4));
    EXPECT_ANY_THROW(lockDynamicVertices(1, 4));
}

} // namespace
