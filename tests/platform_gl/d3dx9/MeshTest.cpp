// ID3DXMesh on a headless 320x240 device: buffers, locks, in-place
// optimisation and subset drawing.
#include "../d3d9/DeviceFixture.h"

#include "platform/d3dx9/D3DXMesh.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

using testsupport::colourNear;

namespace {

// Marks an adjacency entry whose edge has no neighbouring face.
constexpr DWORD kNone = 0xFFFFFFFFu;
// Position 12 bytes, normal 12, diffuse 4 and two texture coordinate pairs of 8 make a 44-byte
// vertex, the stride and buffer size checked below.
constexpr DWORD kMergedFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2; // 0x252
constexpr DWORD kAllOptimisations = D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE;

// Copied byte for byte into vertex buffers, so the field order and packing must match kScreenFvf:
// four floats and a colour, 20 bytes. Changing one means changing the other.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Shared helpers around the fixture's device. A mesh from create() belongs to the test, which must
// release it; most tests expect that last Release to return 0.
class Mesh : public testsupport::DeviceFixture {
protected:
    // A failed creation is recorded but does not end the test, since the function has to return a
    // value. The pointer starts null, so callers check it with ASSERT_NE before use.
    ID3DXMesh* create(DWORD faces, DWORD vertices, DWORD options, DWORD fvf)
    {
        ID3DXMesh* mesh = nullptr;
        EXPECT_EQ(D3DXCreateMeshFVF(faces, vertices, options, fvf, device, &mesh), D3D_OK);
        return mesh;
    }

    // Fills the mesh's three buffers.
    template <class Vertex>
    static void fill(ID3DXMesh* mesh, const std::vector<Vertex>& vertices, const std::vector<WORD>& indices,
        const std::vector<DWORD>& attributes)
    {
        // Copy sizes come from the vectors, not from the mesh, so the caller must pass no more
        // data than the mesh was created for. Each buffer is unlocked before the next one is
        // locked. A failed ASSERT leaves only this helper; the calling test carries on.
        void* data = nullptr;
        ASSERT_EQ(mesh->LockVertexBuffer(0, &data), D3D_OK);
        std::memcpy(data, vertices.data(), vertices.size() * sizeof(Vertex));
        ASSERT_EQ(mesh->UnlockVertexBuffer(), D3D_OK);
        ASSERT_EQ(mesh->LockIndexBuffer(0, &data), D3D_OK);
        std::memcpy(data, indices.data(), indices.size() * sizeof(WORD));
        ASSERT_EQ(mesh->UnlockIndexBuffer(), D3D_OK);
        DWORD* ids = nullptr;
        ASSERT_EQ(mesh->LockAttributeBuffer(0, &ids), D3D_OK);
        std::memcpy(ids, attributes.data(), attributes.size() * sizeof(DWORD));
        ASSERT_EQ(mesh->UnlockAttributeBuffer(), D3D_OK);
    }

    // Copies count elements of T out of one buffer: which is 0 for vertices, 1 for indices and 2
    // for attributes. T sets the unit, so read<BYTE>(mesh, 0, 220) and read<ScreenVertex>(mesh, 0,
    // 11) cover the same 220 bytes.
    template <class T>
    static std::vector<T> read(ID3DXMesh* mesh, int which, std::size_t count)
    {
        std::vector<T> out(count);
        void* data = nullptr;
        if (which == 2) {
            // The attribute lock hands out a DWORD*, unlike the void* of the other two, so it
            // needs a pointer of its own type.
            DWORD* ids = nullptr;
            EXPECT_EQ(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &ids), D3D_OK);
            data = ids;
        } else {
            EXPECT_EQ(which == 0 ? mesh->LockVertexBuffer(D3DLOCK_READONLY, &data)
                                 : mesh->LockIndexBuffer(D3DLOCK_READONLY, &data),
                D3D_OK);
        }
        std::memcpy(out.data(), data, count * sizeof(T));
        EXPECT_EQ(which == 0 ? mesh->UnlockVertexBuffer()
                : which == 1 ? mesh->UnlockIndexBuffer()
                             : mesh->UnlockAttributeBuffer(),
            D3D_OK);
        return out;
    }

    std::vector<D3DXATTRIBUTERANGE> table(ID3DXMesh* mesh)
    {
        // Two calls: with a null array the mesh only reports how many ranges it has, then the
        // second call fills a vector of that size. An unsorted mesh reports 0 and yields an empty
        // vector.
        DWORD size = 0;
        EXPECT_EQ(mesh->GetAttributeTable(nullptr, &size), D3D_OK);
        std::vector<D3DXATTRIBUTERANGE> ranges(size);
        EXPECT_EQ(mesh->GetAttributeTable(ranges.data(), &size), D3D_OK);
        return ranges;
    }

    // The device lets go of the mesh's buffers.
    void unbind()
    {
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
    }
};

TEST_F(Mesh, OptionsChooseEachBuffersPoolAndUsage)
{
    // One row pairs creation options with the pool and usage expected of each buffer. Vertex and
    // index settings are listed apart because the VB_ and IB_ flags can set them independently.
    struct Case {
        DWORD options;
        D3DPOOL vbPool, ibPool;
        DWORD vbUsage, ibUsage;
    };
    const Case cases[] = {
        {D3DXMESH_MANAGED, D3DPOOL_MANAGED, D3DPOOL_MANAGED, 0, 0}, // 0x220
        {D3DXMESH_SYSTEMMEM | D3DXMESH_DONOTCLIP, D3DPOOL_SYSTEMMEM, D3DPOOL_SYSTEMMEM, D3DUSAGE_DONOTCLIP,
            D3DUSAGE_DONOTCLIP}, // 0x112
        {D3DXMESH_VB_SYSTEMMEM | D3DXMESH_IB_MANAGED, D3DPOOL_SYSTEMMEM, D3DPOOL_MANAGED, 0, 0}, // 0x210
        {0, D3DPOOL_DEFAULT, D3DPOOL_DEFAULT, 0, 0},
        {D3DXMESH_MANAGED | D3DXMESH_VB_WRITEONLY | D3DXMESH_IB_DYNAMIC, D3DPOOL_MANAGED, D3DPOOL_MANAGED,
            D3DUSAGE_WRITEONLY, D3DUSAGE_DYNAMIC},
    };
    // The combined flags are sums of per-buffer bits: 0x220 is 0x20 for vertices plus 0x200 for
    // indices, and 0x112 is 0x110 plus 0x2 for DONOTCLIP.
    EXPECT_EQ(D3DXMESH_MANAGED, 0x220u);
    EXPECT_EQ(D3DXMESH_SYSTEMMEM | D3DXMESH_DONOTCLIP, 0x112u);
    EXPECT_EQ(D3DXMESH_VB_SYSTEMMEM | D3DXMESH_IB_MANAGED, 0x210u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ID3DXMesh* mesh = create(3, 5, c.options, kMergedFvf);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetNumFaces(), 3u);
        EXPECT_EQ(mesh->GetNumVertices(), 5u);
        EXPECT_EQ(mesh->GetFVF(), kMergedFvf);
        EXPECT_EQ(mesh->GetNumBytesPerVertex(), 44u);

        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        // Both getters hand out a counted reference, which the test gives back once the
        // descriptions are read.
        ASSERT_EQ(mesh->GetVertexBuffer(&vb), D3D_OK);
        ASSERT_EQ(mesh->GetIndexBuffer(&ib), D3D_OK);
        D3DVERTEXBUFFER_DESC vd{};
        D3DINDEXBUFFER_DESC id{};
        vb->GetDesc(&vd);
        ib->GetDesc(&id);
        EXPECT_EQ(vd.Size, 5u * 44);
        EXPECT_EQ(vd.FVF, kMergedFvf);
        EXPECT_EQ(vd.Pool, c.vbPool);
        EXPECT_EQ(vd.Usage, c.vbUsage);
        EXPECT_EQ(id.Format, D3DFMT_INDEX16);
        // Three faces of three 16-bit indices: 3 * 3 * 2 = 18 bytes.
        EXPECT_EQ(id.Size, 3u * 3 * 2);
        EXPECT_EQ(id.Pool, c.ibPool);
        EXPECT_EQ(id.Usage, c.ibUsage);
        vb->Release();
        ib->Release();

        // Every buffer starts zeroed.
        for (BYTE b : read<BYTE>(mesh, 0, 5 * 44))
            ASSERT_EQ(b, 0);
        EXPECT_EQ(read<WORD>(mesh, 1, 9), std::vector<WORD>(9, 0));
        EXPECT_EQ(read<DWORD>(mesh, 2, 3), std::vector<DWORD>(3, 0));
        EXPECT_EQ(mesh->Release(), 0u);
    }
}

TEST_F(Mesh, CreationRefusesWhatItCannotHold)
{
    // Each row differs from a valid request in one respect, so a refusal points at a single rule.
    // 65535 vertices are the limit, with 65534 as the highest index. 0x20000000 faces would need
    // 0x20000000 * 3 * 2 = 0xC0000000 index bytes, 3 GiB.
    struct Case {
        const char* what;
        DWORD faces, vertices, options, fvf;
        bool withDevice;
        HRESULT result;
    };
    const Case cases[] = {
        {"the most vertices", 1, 65535, D3DXMESH_MANAGED, D3DFVF_XYZ, true, D3D_OK},
        {"one vertex too many", 1, 65536, D3DXMESH_MANAGED, D3DFVF_XYZ, true, D3DERR_INVALIDCALL},
        {"no faces", 0, 3, D3DXMESH_MANAGED, D3DFVF_XYZ, true, D3DERR_INVALIDCALL},
        {"no vertices", 1, 0, D3DXMESH_MANAGED, D3DFVF_XYZ, true, D3DERR_INVALIDCALL},
        {"32-bit indices", 1, 3, D3DXMESH_MANAGED | D3DXMESH_32BIT, D3DFVF_XYZ, true, D3DERR_INVALIDCALL},
        {"no position", 1, 3, D3DXMESH_MANAGED, D3DFVF_NORMAL | D3DFVF_TEX1, true, D3DERR_INVALIDCALL},
        {"two vertex pools", 1, 3, D3DXMESH_VB_SYSTEMMEM | D3DXMESH_VB_MANAGED, D3DFVF_XYZ, true, D3DERR_INVALIDCALL},
        {"two index pools", 1, 3, D3DXMESH_IB_SYSTEMMEM | D3DXMESH_IB_MANAGED, D3DFVF_XYZ, true, D3DERR_INVALIDCALL},
        {"faces past any index buffer", 0x20000000, 3, D3DXMESH_MANAGED, D3DFVF_XYZ, true, D3DERR_INVALIDCALL},
        {"no device", 1, 3, D3DXMESH_MANAGED, D3DFVF_XYZ, false, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        // Starts as a non-null dummy, so the null check after a refusal proves that the call
        // cleared the output rather than leaving it alone.
        ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(std::uintptr_t(1));
        EXPECT_EQ(D3DXCreateMeshFVF(c.faces, c.vertices, c.options, c.fvf, c.withDevice ? device : nullptr, &mesh),
            c.result)
            << c.what;
        if (c.result == D3D_OK) {
            ASSERT_NE(mesh, nullptr);
            mesh->Release();
        } else {
            EXPECT_EQ(mesh, nullptr) << c.what;
        }
    }
    EXPECT_EQ(D3DXCreateMeshFVF(1, 3, D3DXMESH_MANAGED, D3DFVF_XYZ, device, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(Mesh, LocksHandOutTheBuffersAndGuardOptimisation)
{
    ID3DXMesh* mesh = create(2, 4, D3DXMESH_MANAGED, D3DFVF_XYZ);
    ASSERT_NE(mesh, nullptr);
    // A unit square of four corners, 12 floats or 48 bytes. Its two faces share the diagonal 0-2,
    // which the adjacency check further down relies on.
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    fill(mesh, positions, {0, 1, 2, 0, 2, 3}, {5, 5});

    // The locks and the buffers are one store.
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(mesh->GetVertexBuffer(&vb), D3D_OK);
    void* data = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(data, positions.data(), 48), 0);
    vb->Unlock();
    vb->Release();
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(mesh->GetIndexBuffer(&ib), D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const WORD*>(data)[5], 3);
    ib->Unlock();
    ib->Release();

    // Unbalanced unlocks, null outputs, unknown flags.
    EXPECT_EQ(mesh->UnlockVertexBuffer(), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->UnlockIndexBuffer(), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->UnlockAttributeBuffer(), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->LockVertexBuffer(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->LockAttributeBuffer(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->GetVertexBuffer(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->GenerateAdjacency(0.0f, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->GetAttributeTable(nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->OptimizeInplace(0x08000000, nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);

    // No table before sorting.
    EXPECT_TRUE(table(mesh).empty());

    // Not while any buffer is locked.
    for (int which = 0; which < 3; ++which) {
        // One buffer is locked per pass, so each of the three locks has to block the optimisation
        // by itself. The unlock that follows must succeed, or the next pass would be refused for
        // the wrong reason.
        DWORD* ids = nullptr;
        ASSERT_EQ(which == 0 ? mesh->LockVertexBuffer(0, &data)
                : which == 1 ? mesh->LockIndexBuffer(0, &data)
                             : mesh->LockAttributeBuffer(0, &ids),
            D3D_OK);
        EXPECT_EQ(mesh->OptimizeInplace(kAllOptimisations, nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL)
            << which;
        ASSERT_EQ(which == 0 ? mesh->UnlockVertexBuffer()
                : which == 1 ? mesh->UnlockIndexBuffer()
                             : mesh->UnlockAttributeBuffer(),
            D3D_OK);
    }

    // An index past the vertices is refused and changes nothing.
    ASSERT_EQ(mesh->LockIndexBuffer(0, &data), D3D_OK);
    // Slot 4 is the second corner of face 1. With four vertices the valid indices are 0 to 3, so 4
    // is the first one out of range.
    static_cast<WORD*>(data)[4] = 4;
    mesh->UnlockIndexBuffer();
    EXPECT_EQ(mesh->OptimizeInplace(kAllOptimisations, nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(read<WORD>(mesh, 1, 6), (std::vector<WORD>{0, 1, 2, 0, 4, 3}));
    EXPECT_TRUE(table(mesh).empty());

    // The table copies no more ranges than asked for.
    ASSERT_EQ(mesh->LockIndexBuffer(0, &data), D3D_OK);
    // Puts the original index back, so the next optimisation is accepted.
    static_cast<WORD*>(data)[4] = 2;
    mesh->UnlockIndexBuffer();
    // Without adjacency in, the adjacency out is that of equal positions.
    std::vector<DWORD> adjacency(6, 0x5A5A5A5A);
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, adjacency.data(), nullptr, nullptr), D3D_OK);
    // Entry face * 3 + k names the face across the edge from corner k to the next. Face 0 {0,1,2}
    // meets face 1 on its last edge, 2-0, and face 1 {0,2,3} meets face 0 on its first, 0-2. The
    // 0x5A5A5A5A filling shows that all six entries were written.
    EXPECT_EQ(adjacency, (std::vector<DWORD>{kNone, kNone, 1, 0, kNone, kNone}));
    // The second element carries a marker id, 99, which must survive a call told that there is
    // room for one range.
    D3DXATTRIBUTERANGE one[2] = {};
    one[1].AttribId = 99;
    DWORD size = 1;
    ASSERT_EQ(mesh->GetAttributeTable(one, &size), D3D_OK);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(one[0].AttribId, 5u);
    EXPECT_EQ(one[0].FaceCount, 2u);
    EXPECT_EQ(one[0].VertexCount, 4u);
    EXPECT_EQ(one[1].AttribId, 99u);
    EXPECT_EQ(mesh->Release(), 0u);
}

TEST_F(Mesh, OptimizeInplaceSortsCompactsAndRemaps)
{
    // Five faces over seven vertices, vertex 3 unused; each vertex has a
    // position and colour of its own.
    const std::vector<WORD> indices = {4, 5, 6, 0, 1, 2, 2, 1, 5, 0, 2, 6, 1, 0, 4};
    // One id per face, deliberately out of order: faces 1 and 4 have attribute 0, face 3 has 1,
    // faces 0 and 2 have 2.
    const std::vector<DWORD> attributes = {2, 0, 2, 1, 0};
    std::vector<ScreenVertex> vertices;
    for (int v = 0; v < 7; ++v)
        vertices.push_back({float(v), float(10 * v), 0.5f, 1.0f, D3DCOLOR(0xFF000000u + v)});

    // A compacted mesh gets a smaller vertex buffer in the same pool.
    for (DWORD options : {DWORD(D3DXMESH_MANAGED), DWORD(0)}) {
        SCOPED_TRACE(options);
        ID3DXMesh* mesh = create(5, 7, options, kScreenFvf);
        ASSERT_NE(mesh, nullptr);
        fill(mesh, vertices, indices, attributes);

        std::vector<DWORD> adjacency(15), adjacencyOut(15, 0x5A5A5A5A), faceRemap(5);
        // The tolerance is tiny but its square, 4 * FLT_MIN, is still a normal float. The
        // positions lie at least 1 apart in x, so no two different vertices count as equal.
        ASSERT_EQ(mesh->GenerateAdjacency(2.0f * std::sqrt(FLT_MIN), adjacency.data()), D3D_OK);
        // Faces 1 {0,1,2} and 2 {2,1,5} meet on edge 1-2.
        EXPECT_EQ(adjacency[1 * 3 + 1], 2u);
        // The shared edge is the second of face 1, entry 1 * 3 + 1, and the first of face 2, entry
        // 2 * 3 + 0; each names the other face.
        EXPECT_EQ(adjacency[2 * 3 + 0], 1u);

        ID3DXBuffer* remap = nullptr;
        ASSERT_EQ(mesh->OptimizeInplace(kAllOptimisations, adjacency.data(), adjacencyOut.data(), faceRemap.data(),
                      &remap),
            D3D_OK);
        ASSERT_NE(remap, nullptr);
        // Indexed by new face, giving the old one. Sorting by attribute puts 1 and 4 first, then
        // 3, then 0 and 2.
        EXPECT_EQ(faceRemap, (std::vector<DWORD>{1, 4, 3, 0, 2}));
        ASSERT_EQ(remap->GetBufferSize(), 6u * sizeof(DWORD));
        const auto* oldOfNew = static_cast<const DWORD*>(remap->GetBufferPointer());
        // Also old numbers indexed by new ones, in order of first use by the sorted faces: face 1
        // brings 0, 1, 2, face 4 adds 4, face 3 adds 6 and face 0 adds 5. Unused vertex 3 is gone,
        // hence six entries.
        EXPECT_EQ(std::vector<DWORD>(oldOfNew, oldOfNew + 6), (std::vector<DWORD>{0, 1, 2, 4, 6, 5}));
        // The caller owns the remap buffer, and oldOfNew points into it, so it must not be used
        // after this.
        remap->Release();

        ASSERT_EQ(mesh->GetNumVertices(), 6u);
        EXPECT_EQ(mesh->GetNumFaces(), 5u);
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(mesh->GetVertexBuffer(&vb), D3D_OK);
        D3DVERTEXBUFFER_DESC desc{};
        vb->GetDesc(&desc);
        vb->Release();
        EXPECT_EQ(desc.Size, 6u * sizeof(ScreenVertex));
        EXPECT_EQ(desc.Pool, options ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT);

        // Every corner of every new face is the same vertex as before.
        const auto newVertices = read<ScreenVertex>(mesh, 0, 6);
        const auto newIndices = read<WORD>(mesh, 1, 15);
        for (int n = 0; n < 5; ++n)
            for (int k = 0; k < 3; ++k) {
                // Compares through the vertex data, since the index values themselves change. Old
                // face 4 {1,0,4} becomes new face 1 {1,0,3}, and new vertex 3 still has x = 4.
                const ScreenVertex& now = newVertices[newIndices[n * 3 + k]];
                const ScreenVertex& was = vertices[indices[faceRemap[n] * 3 + k]];
                EXPECT_EQ(now.x, was.x);
                EXPECT_EQ(now.colour, was.colour);
            }
        EXPECT_EQ(read<DWORD>(mesh, 2, 5), (std::vector<DWORD>{0, 0, 1, 2, 2}));

        // Adjacency follows the faces to their new numbers.
        std::vector<DWORD> newOfOld(5);
        // Inverts faceRemap, {1,4,3,0,2}, into {3,0,4,2,1}. Old face 1 had old face 2 across its
        // second edge, so new face 0 must now name new face 4 there.
        for (DWORD n = 0; n < 5; ++n)
            newOfOld[faceRemap[n]] = n;
        for (int n = 0; n < 5; ++n)
            for (int k = 0; k < 3; ++k) {
                const DWORD old = adjacency[faceRemap[n] * 3 + k];
                EXPECT_EQ(adjacencyOut[n * 3 + k], old == kNone ? kNone : newOfOld[old]);
            }

        auto ranges = table(mesh);
        // Columns are attribute, first face, face count, first vertex, vertex count. The vertex
        // columns span lowest to highest index, not the number used: attribute 1 has the single
        // face {0,2,4}, giving start 0 and count 5. Attribute 2 uses {3,5,4} and {2,1,5}, giving
        // start 1 and count 5.
        const DWORD expected[3][5] = {{0, 0, 2, 0, 4}, {1, 2, 1, 0, 5}, {2, 3, 2, 1, 5}};
        ASSERT_EQ(ranges.size(), 3u);
        for (int r = 0; r < 3; ++r) {
            const D3DXATTRIBUTERANGE& a = ranges[r];
            EXPECT_EQ((std::vector<DWORD>{a.AttribId, a.FaceStart, a.FaceCount, a.VertexStart, a.VertexCount}),
                std::vector<DWORD>(expected[r], expected[r] + 5));
        }

        // Once sorted, a later optimisation keeps a table of the same ranges.
        ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_COMPACT, nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(table(mesh).size(), 3u);
        EXPECT_EQ(mesh->GetNumVertices(), 6u);
        EXPECT_EQ(mesh->Release(), 0u);
    }
}

TEST_F(Mesh, DrawSubsetDrawsOneAttributeFromAnyPool)
{
    // Left half red (attribute 0), right half green (attribute 1), their
    // faces interleaved so that unsorted subsets are two runs each.
    const D3DCOLOR red = D3DCOLOR_XRGB(255, 0, 0), green = D3DCOLOR_XRGB(0, 255, 0);
    // The halves meet at x = 160 but do not share vertices there, so each keeps a flat colour with
    // no blending across the seam.
    const std::vector<ScreenVertex> vertices = {
        {0, 0, 0.5f, 1, red}, {160, 0, 0.5f, 1, red}, {160, 240, 0.5f, 1, red}, {0, 240, 0.5f, 1, red},
        {160, 0, 0.5f, 1, green}, {320, 0, 0.5f, 1, green}, {320, 240, 0.5f, 1, green}, {160, 240, 0.5f, 1, green}};
    const std::vector<WORD> indices = {0, 1, 2, 4, 5, 6, 0, 2, 3, 4, 6, 7};
    const std::vector<DWORD> attributes = {0, 1, 0, 1};

    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // With culling off, winding cannot decide whether a face shows.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Clears to black before each draw, so a pixel the subset misses reads as 0 and nothing
    // remains from the previous call. Depth is cleared to 1.0, behind the vertices at 0.5.
    auto drawn = [&](ID3DXMesh* mesh, DWORD attribute) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        device->BeginScene();
        EXPECT_EQ(mesh->DrawSubset(attribute), D3D_OK);
        device->EndScene();
        return readBack();
    };
    // Edge columns and rows of both halves.
    auto expectHalves = [&](const std::vector<std::uint32_t>& pixels, std::uint32_t left, std::uint32_t right) {
        // Columns 159 and 160 lie on either side of the seam, and the others on the screen's
        // border, so a shift of one pixel or a missing triangle shows up.
        for (UINT y : {0u, 119u, 239u}) {
            for (UINT x : {0u, 159u})
                EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), left)) << x << "," << y;
            for (UINT x : {160u, 319u})
                EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), right)) << x << "," << y;
        }
    };

    for (DWORD options : {DWORD(D3DXMESH_MANAGED), DWORD(D3DXMESH_SYSTEMMEM | D3DXMESH_DONOTCLIP),
             DWORD(D3DXMESH_VB_SYSTEMMEM | D3DXMESH_IB_MANAGED)}) {
        SCOPED_TRACE(options);
        ID3DXMesh* mesh = create(4, 8, options, kScreenFvf);
        ASSERT_NE(mesh, nullptr);
        fill(mesh, vertices, indices, attributes);

        // Unsorted: the runs of the attribute.
        expectHalves(drawn(mesh, 1), 0x000000, 0x00FF00);
        DWORD fvf = 0;
        // Nothing in this test sets the vertex format, so finding the mesh's own here shows that
        // DrawSubset set it.
        device->GetFVF(&fvf);
        EXPECT_EQ(fvf, kScreenFvf);

        // Sorted: the attribute's range.
        ASSERT_EQ(mesh->OptimizeInplace(kAllOptimisations, nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // The sorted faces have attributes 0, 0, 1, 1, so each subset is now a single run of two
        // faces.
        expectHalves(drawn(mesh, 0), 0xFF0000, 0x000000);
        expectHalves(drawn(mesh, 1), 0x000000, 0x00FF00);
        // An attribute no face has draws nothing.
        expectHalves(drawn(mesh, 7), 0x000000, 0x000000);

        // Drawing uses the device's stream and index bindings, so they are cleared before the mesh
        // is released and the next pass makes a new one.
        unbind();
        EXPECT_EQ(mesh->Release(), 0u);
    }
}

} // namespace
