// The device-free half of the D3DX meshes: vertex sizes, bounding boxes,
// adjacency and the optimisation plan.
#include "platform/d3dx9/D3DXMesh.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr DWORD kNone = 0xFFFFFFFFu;

TEST(D3DXMesh, VertexSizeOfEachFvfPart)
{
    struct Case {
        DWORD fvf;
        UINT size;
    };
    const Case cases[] = {
        {D3DFVF_XYZ, 12},
        {D3DFVF_XYZ | D3DFVF_NORMAL, 24},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2, 44}, // 0x252, the merged format
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28},
        {D3DFVF_XYZW | D3DFVF_SPECULAR, 20},
        {D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, 24},
        {D3DFVF_XYZB2 | D3DFVF_NORMAL, 32},
        {D3DFVF_XYZB5 | D3DFVF_LASTBETA_UBYTE4, 32},
        {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0), 24},
        {D3DFVF_XYZ | D3DFVF_TEX4 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE1(1) | D3DFVF_TEXCOORDSIZE3(2), 52},
        {D3DFVF_XYZ | D3DFVF_TEX8, 12 + 8 * 8},
        {0, 0}, // no position: no bytes
        {D3DFVF_NORMAL | D3DFVF_TEX1, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST(D3DXMesh, BoundingBoxOverStridedUnalignedPositions)
{
    // Three 17-byte vertices starting one byte into the buffer.
    const float points[3][3] = {{1, -2, 3}, {-4, 5, 0.5f}, {2, 0, -6}};
    std::vector<BYTE> bytes(1 + 3 * 17, 0xCD);
    for (int v = 0; v < 3; ++v)
        std::memcpy(&bytes[1 + v * 17], points[v], 12);
    const auto* first = reinterpret_cast<const D3DXVECTOR3*>(&bytes[1]);
    D3DXVECTOR3 lo, hi;
    ASSERT_EQ(D3DXComputeBoundingBox(first, 3, 17, &lo, &hi), D3D_OK);
    EXPECT_EQ(lo.x, -4.0f);
    EXPECT_EQ(lo.y, -2.0f);
    EXPECT_EQ(lo.z, -6.0f);
    EXPECT_EQ(hi.x, 2.0f);
    EXPECT_EQ(hi.y, 5.0f);
    EXPECT_EQ(hi.z, 3.0f);

    // One vertex: any stride; none: the empty box, which a union ignores.
    ASSERT_EQ(D3DXComputeBoundingBox(first, 1, 0, &lo, &hi), D3D_OK);
    EXPECT_EQ(lo.x, 1.0f);
    EXPECT_EQ(hi.z, 3.0f);
    ASSERT_EQ(D3DXComputeBoundingBox(first, 0, 17, &lo, &hi), D3D_OK);
    EXPECT_EQ(lo.x, FLT_MAX);
    EXPECT_EQ(lo.z, FLT_MAX);
    EXPECT_EQ(hi.y, -FLT_MAX);

    // A NaN coordinate leaves the box to the other vertices.
    const float withNan[2][3] = {{std::numeric_limits<float>::quiet_NaN(), 1, 1}, {3, 2, 2}};
    ASSERT_EQ(D3DXComputeBoundingBox(reinterpret_cast<const D3DXVECTOR3*>(withNan), 2, 12, &lo, &hi), D3D_OK);
    EXPECT_EQ(lo.x, 3.0f);
    EXPECT_EQ(hi.x, 3.0f);
    EXPECT_EQ(lo.y, 1.0f);

    EXPECT_EQ(D3DXComputeBoundingBox(nullptr, 3, 17, &lo, &hi), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXComputeBoundingBox(first, 3, 17, nullptr, &hi), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXComputeBoundingBox(first, 3, 17, &lo, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXComputeBoundingBox(first, 2, 8, &lo, &hi), D3DERR_INVALIDCALL);
}

std::vector<DWORD> adjacencyOf(const std::vector<float>& positions, const std::vector<WORD>& indices, float epsilon)
{
    std::vector<DWORD> adjacency(indices.size(), 0x12345678u);
    Brak::d3dx9::generateAdjacency(reinterpret_cast<const BYTE*>(positions.data()), 12, UINT(positions.size() / 3),
        indices.data(), UINT(indices.size() / 3), epsilon, adjacency.data());
    return adjacency;
}

TEST(D3DXMesh, AdjacencyJoinsFacesAcrossSharedEdges)
{
    // A quad as two faces on shared vertices: face 0's third edge (2-0) is
    // face 1's first (0-2).
    const std::vector<float> quad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    EXPECT_EQ(adjacencyOf(quad, {0, 1, 2, 0, 2, 3}, 0.0f), (std::vector<DWORD>{kNone, kNone, 1, 0, kNone, kNone}));
    // Listed the other way round the faces still meet.
    EXPECT_EQ(adjacencyOf(quad, {0, 2, 3, 0, 1, 2}, 0.0f), (std::vector<DWORD>{1, kNone, kNone, kNone, kNone, 0}));

    // Split vertices (one position each side) join by position; a gap
    // joins only within the epsilon, on every axis.
    struct Case {
        const char* what;
        float dx, dy, dz, epsilon;
        bool joined;
    };
    const Case cases[] = {
        {"same positions", 0, 0, 0, 0.0f, true},
        {"the scene epsilon", 0, 0, 0, 2.0f * std::sqrt(FLT_MIN), true},
        {"gap within epsilon", 1e-4f, 0, 0, 1e-3f, true},
        {"gap beyond epsilon", 1e-4f, 0, 0, 1e-5f, false},
        {"gap in z only", 0, 0, 1e-4f, 1e-5f, false},
        {"gap in y within", 0, -5e-4f, 0, 1e-3f, true},
        {"negative epsilon is zero", 0, 0, 0, -1.0f, true},
    };
    for (const Case& c : cases) {
        const std::vector<float> split = {0, 0, 0, 1, 0, 0, 1, 1, 0, //
            c.dx, c.dy, c.dz, 1 + c.dx, 1 + c.dy, c.dz, 0, 1, 0};
        const std::vector<DWORD> adjacency = adjacencyOf(split, {0, 1, 2, 3, 4, 5}, c.epsilon);
        const std::vector<DWORD> expected = c.joined ? std::vector<DWORD>{kNone, kNone, 1, 0, kNone, kNone}
                                                     : std::vector<DWORD>(6, kNone);
        EXPECT_EQ(adjacency, expected) << c.what;
    }
}

TEST(D3DXMesh, AdjacencyOfOddShapes)
{
    // Three faces on one edge (0-1): the first two join, the third does not.
    const std::vector<float> fin = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1};
    EXPECT_EQ(adjacencyOf(fin, {0, 1, 2, 1, 0, 3, 0, 1, 4}, 0.0f),
        (std::vector<DWORD>{1, kNone, kNone, 0, kNone, kNone, kNone, kNone, kNone}));

    // A face with two corners on one position has a degenerate edge that
    // joins nothing; NaN positions join nothing either.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> odd = {0, 0, 0, 0, 0, 0, 1, 0, 0, nan, 0, 0, nan, 0, 0, 2, 2, 2};
    EXPECT_EQ(adjacencyOf(odd, {0, 1, 2, 1, 0, 2}, 0.0f), (std::vector<DWORD>{kNone, 1, 1, kNone, 0, 0}));
    EXPECT_EQ(adjacencyOf(odd, {3, 5, 2, 4, 2, 5}, 0.0f), (std::vector<DWORD>{kNone, 1, kNone, kNone, 0, kNone}));

    // Edges to a vertex past the end join nothing; the others still do.
    const std::vector<float> quad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    EXPECT_EQ(adjacencyOf(quad, {0, 1, 2, 0, 2, 9}, 0.0f), (std::vector<DWORD>{kNone, kNone, 1, 0, kNone, kNone}));
    EXPECT_EQ(adjacencyOf(quad, {9, 1, 2, 9, 2, 3}, 0.0f), std::vector<DWORD>(6, kNone));
}

TEST(D3DXMesh, AdjacencyOfAFlatGridOfSeparateQuads)
{
    // n x n quads in the plane x = 0, each on four vertices of its own (the
    // worst case for a search along one axis). Every inner edge joins.
    constexpr int n = 40;
    std::vector<float> positions;
    std::vector<WORD> indices;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const WORD base = WORD(positions.size() / 3);
            const float y = float(i) * 0.25f - 3.0f, z = float(j) * 0.25f - 3.0f;
            const float corners[4][2] = {{y, z}, {y + 0.25f, z}, {y + 0.25f, z + 0.25f}, {y, z + 0.25f}};
            for (const auto& corner : corners)
                positions.insert(positions.end(), {0.0f, corner[0], corner[1]});
            indices.insert(indices.end(), {base, WORD(base + 1), WORD(base + 2), base, WORD(base + 2), WORD(base + 3)});
        }
    const std::vector<DWORD> adjacency = adjacencyOf(positions, indices, 2.0f * std::sqrt(FLT_MIN));
    int joined = 0;
    for (std::size_t e = 0; e < adjacency.size(); ++e) {
        if (adjacency[e] == kNone)
            continue;
        ++joined;
        // Joins are mutual.
        const DWORD other = adjacency[e];
        const DWORD self = DWORD(e / 3);
        EXPECT_TRUE(adjacency[other * 3] == self || adjacency[other * 3 + 1] == self || adjacency[other * 3 + 2] == self);
    }
    EXPECT_EQ(joined, 2 * (n * n + 2 * n * (n - 1)));
}

TEST(D3DXMesh, OptimisationPlans)
{
    // Five faces over seven vertices; vertex 3 is unused.
    const std::vector<WORD> indices = {4, 5, 6, 0, 1, 2, 2, 1, 5, 0, 2, 6, 1, 0, 4};
    const std::vector<DWORD> attributes = {2, 0, 2, 1, 0};
    auto plan = [&](DWORD flags) {
        return Brak::d3dx9::planOptimisation(flags, indices.data(), attributes.data(), 5, 7);
    };
    using Range = std::vector<DWORD>; // attribute, face start, face count, vertex start, vertex count
    auto ranges = [](const Brak::d3dx9::MeshReorder& p) {
        std::vector<Range> out;
        for (const D3DXATTRIBUTERANGE& r : p.table)
            out.push_back({r.AttribId, r.FaceStart, r.FaceCount, r.VertexStart, r.VertexCount});
        return out;
    };

    // Nothing asked: the same order, the table is the runs as they stand.
    auto none = plan(0);
    EXPECT_EQ(none.faceRemap, (std::vector<DWORD>{0, 1, 2, 3, 4}));
    EXPECT_EQ(none.vertexRemap, (std::vector<DWORD>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ranges(none), (std::vector<Range>{{2, 0, 1, 4, 3}, {0, 1, 1, 0, 3}, {2, 2, 1, 1, 5}, {1, 3, 1, 0, 7},
                                {0, 4, 1, 0, 5}}));

    // Sorting keeps the order within an attribute; ranges span the lowest
    // to the highest vertex and overlap where attributes share vertices.
    auto sorted = plan(D3DXMESHOPT_ATTRSORT);
    EXPECT_EQ(sorted.faceRemap, (std::vector<DWORD>{1, 4, 3, 0, 2}));
    EXPECT_EQ(sorted.vertexRemap, none.vertexRemap);
    EXPECT_EQ(ranges(sorted), (std::vector<Range>{{0, 0, 2, 0, 5}, {1, 2, 1, 0, 7}, {2, 3, 2, 1, 6}}));

    // COMPACT drops the unused vertex and keeps the others' order.
    auto compact = plan(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT);
    EXPECT_EQ(compact.vertexRemap, (std::vector<DWORD>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(ranges(compact), (std::vector<Range>{{0, 0, 2, 0, 4}, {1, 2, 1, 0, 6}, {2, 3, 2, 1, 5}}));

    // VERTEXCACHE sorts too and numbers vertices by first use; without
    // COMPACT the unused one comes last.
    auto cache = plan(D3DXMESHOPT_VERTEXCACHE);
    EXPECT_EQ(cache.faceRemap, sorted.faceRemap);
    EXPECT_EQ(cache.vertexRemap, (std::vector<DWORD>{0, 1, 2, 4, 6, 5, 3}));
    auto all = plan(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE);
    EXPECT_EQ(all.faceRemap, sorted.faceRemap);
    EXPECT_EQ(all.vertexRemap, (std::vector<DWORD>{0, 1, 2, 4, 6, 5}));
    // Faces 1, 4 | 3 | 0, 2 renumbered: {0,1,2},{1,0,3} | {0,2,4} | {3,5,4},{2,1,5}.
    EXPECT_EQ(ranges(all), (std::vector<Range>{{0, 0, 2, 0, 4}, {1, 2, 1, 0, 5}, {2, 3, 2, 1, 5}}));
}

} // namespace
