// Managed textures let their CPU copy go once GL has the texels, and read
// them back from GL when locked again; static buffers do the same between
// locks.
#include "DeviceFixture.h"

#include <string>

namespace {

using testsupport::colourNear;

// The field order must match kTexFvf: a position already in screen space with its rhw, then one
// pair of texture coordinates.
struct TexVertex {
    float x, y, z, rhw;
    float u, v;
};
constexpr DWORD kTexFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

// A byte of level `level`, face `face`, at byte offset `i` of its rows.
BYTE patternByte(UINT face, UINT level, std::size_t i)
{
    // The cast keeps the low 8 bits: face 5, level 1, byte 0 gives 505 + 11 + 5 = 521, stored as
    // 9. Because 37 is odd, 256 bytes in a row all differ, and the level and face terms expose
    // data read back from the wrong image.
    return BYTE(i * 37 + level * 11 + face * 101 + 5);
}

// The fixture's helpers form a cycle: pattern writes known bytes through a lock, drawWith makes
// the device use the texture, and pattern with check set compares the bytes after a new lock.
class ManagedCopy : public testsupport::DeviceFixture {
protected:
    // Covers the whole target with stage 0's texture.
    void drawWith(IDirect3DBaseTexture9* texture)
    {
        // Direct3D 9 puts pixel centres at whole coordinates, so the quad runs from -0.5 to the
        // size minus 0.5 to cover each pixel exactly.
        const float w = float(kWidth) - 0.5f, h = float(kHeight) - 0.5f;
        const TexVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0}, {w, -0.5f, 0.5f, 1, 1, 0}, {-0.5f, h, 0.5f, 1, 0, 1},
                                   {w, h, 0.5f, 1, 1, 1}};
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), 0, kTexFvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, quad, sizeof(quad));
        vb->Unlock();
        device->SetFVF(kTexFvf);
        device->SetStreamSource(0, vb, 0, sizeof(TexVertex));
        device->SetTexture(0, texture);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        // The texture and buffer are unbound so that the device holds no reference to them after
        // the callers release theirs.
        device->SetTexture(0, nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }

    // Writes (or, with check, compares) the pattern of one level through a lock.
    template <class Lock, class Unlock>
    void pattern(Lock lock, Unlock unlock, D3DFORMAT format, UINT width, UINT height, UINT face, UINT level, bool check)
    {
        // Lock and unlock are passed in as callables, so texture levels, cube faces and surfaces
        // share this one routine.
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(lock(&locked, check ? DWORD(D3DLOCK_READONLY) : 0u), D3D_OK);
        const bool dxt = format == D3DFMT_DXT1;
        // DXT1 stores 4x4 blocks of 8 bytes, so rows here are block rows, rounded up. A 6x4 level
        // has one row of (6 + 3) / 4 = 2 blocks, or 16 bytes.
        const UINT rows = dxt ? std::max(1u, (height + 3) / 4) : height;
        // Formats not named here count as 2 bytes per texel, so a case with a wider format must be
        // added to this expression too.
        const UINT rowBytes = dxt ? std::max(1u, (width + 3) / 4) * 8 : width * (format == D3DFMT_L8 || format == D3DFMT_A8 ? 1 : format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ? 4 : 2);
        for (UINT y = 0; y < rows; ++y) {
            // Rows are stepped by the pitch, which may be larger than rowBytes. Padding is neither
            // written nor compared.
            BYTE* row = static_cast<BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch;
            for (UINT x = 0; x < rowBytes; ++x) {
                // The index uses rowBytes rather than the pitch, so the expected bytes stay the
                // same even if a later lock returns another pitch.
                const BYTE want = patternByte(face, level, std::size_t(y) * rowBytes + x);
                if (check)
                    ASSERT_EQ(row[x], want) << "face " << face << " level " << level << " row " << y << " byte " << x;
                else
                    row[x] = want;
            }
        }
        ASSERT_EQ(unlock(), D3D_OK);
    }

    void texturePattern(IDirect3DTexture9* texture, D3DFORMAT format, bool check)
    {
        // Each level is locked in turn, so a check covers the whole mip chain and not just level
        // 0.
        for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
            D3DSURFACE_DESC desc{};
            texture->GetLevelDesc(level, &desc);
            pattern([&](D3DLOCKED_RECT* l, DWORD flags) { return texture->LockRect(level, l, nullptr, flags); },
                [&] { return texture->UnlockRect(level); }, format, desc.Width, desc.Height, 0, level, check);
        }
    }
};

TEST_F(ManagedCopy, LockAfterUploadReturnsTheSameTexels)
{
    struct Case {
        D3DFORMAT format;
        bool released; // false: the format keeps its CPU copy
    };
    const Case cases[] = {{D3DFMT_A8R8G8B8, true}, {D3DFMT_X8R8G8B8, true}, {D3DFMT_R5G6B5, true},
                          {D3DFMT_A1R5G5B5, true}, {D3DFMT_X1R5G5B5, true}, {D3DFMT_A4R4G4B4, true},
                          {D3DFMT_L8, true},       {D3DFMT_A8, true},       {D3DFMT_DXT1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.format)));
        IDirect3DTexture9* texture = nullptr;
        // The levels are 12x8, 6x4 and 3x2. The smallest has rows of 3 bytes in the one-byte
        // formats and 6 in the two-byte ones, neither a multiple of GL's default row alignment of
        // 4.
        ASSERT_EQ(device->CreateTexture(12, 8, 3, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        texturePattern(texture, c.format, false);
        // Nothing has been drawn yet, so the CPU copy is still the only place the texels are.
        EXPECT_FALSE(Brak::d3d9test::isCpuCopyReleased(texture));
        drawWith(texture);
        EXPECT_EQ(Brak::d3d9test::isCpuCopyReleased(texture), c.released);
        // For the released formats this lock has to fetch the texels from GL. Whole bytes are
        // compared, so the unused X bits must come back unchanged as well.
        texturePattern(texture, c.format, true);
        EXPECT_FALSE(Brak::d3d9test::isCpuCopyReleased(texture));
        // Locked once after the upload, it keeps its copy from then on.
        drawWith(texture);
        EXPECT_FALSE(Brak::d3d9test::isCpuCopyReleased(texture));
        texturePattern(texture, c.format, true);
        texture->Release();
    }
}

TEST_F(ManagedCopy, CubeFacesAndLevelSurfacesReadBack)
{
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    // Writes or checks all six faces at both levels. The face number goes into the pattern, so two
    // swapped faces would show up as a mismatch.
    auto cubePattern = [&](bool check) {
        for (UINT f = 0; f < 6; ++f)
            for (UINT level = 0; level < 2; ++level) {
                const auto face = D3DCUBEMAP_FACES(f);
                // The edge halves with each level: 8, then 4.
                const UINT edge = 8u >> level;
                pattern([&](D3DLOCKED_RECT* l, DWORD flags) { return cube->LockRect(face, level, l, nullptr, flags); },
                    [&] { return cube->UnlockRect(face, level); }, D3DFMT_A8R8G8B8, edge, edge, f, level, check);
            }
    };
    cubePattern(false);
    // The picture doesn't matter here, as the quad has no proper cube directions. The draw is only
    // there to get the cube uploaded.
    drawWith(cube);
    EXPECT_TRUE(Brak::d3d9test::isCpuCopyReleased(cube));
    cubePattern(true);
    cube->Release();

    // A level's surface reads the texels back too.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    texturePattern(texture, D3DFMT_A8R8G8B8, false);
    drawWith(texture);
    ASSERT_TRUE(Brak::d3d9test::isCpuCopyReleased(texture));
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
    // Face 0 and level 0 are the values texturePattern wrote with, so the surface must return the
    // same bytes.
    pattern([&](D3DLOCKED_RECT* l, DWORD flags) { return surface->LockRect(l, nullptr, flags); },
        [&] { return surface->UnlockRect(); }, D3DFMT_A8R8G8B8, 4, 4, 0, 0, true);
    surface->Release();
    texture->Release();
}

TEST_F(ManagedCopy, TexelsSurviveResetAndChangesAfterReadBackAreDrawn)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    texturePattern(texture, D3DFMT_X8R8G8B8, false);
    drawWith(texture);
    // This has to hold before the Reset, or the comparison after it would only be reading a CPU
    // copy that was never let go.
    ASSERT_TRUE(Brak::d3d9test::isCpuCopyReleased(texture));

    D3DPRESENT_PARAMETERS p = defaultParameters();
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    // The lock comes after the Reset, so it shows that the texels outlived it.
    texturePattern(texture, D3DFMT_X8R8G8B8, true);

    // One texel changed after the read-back reaches the screen.
    D3DLOCKED_RECT locked{};
    // The check above already brought the CPU copy back, so this lock changes a texture that was
    // uploaded once and then read back. The new texels must be uploaded again.
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // All sixteen texels get the same colour, so the pixel sampled below doesn't depend on where
    // it falls in the texture. The top byte is zero because this format ignores it.
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch)[x] = 0x00336699;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    drawWith(texture);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 160, 120), 0x336699));
    texture->Release();
}

// Static vertex and index buffers (managed or default) keep no CPU copy
// between locks: a lock reads GL's bytes, a partial write keeps the rest,
// and draws use what was written. Dynamic ones keep theirs.
TEST_F(ManagedCopy, StaticBuffersKeepNoCopyBetweenLocksAndReadBackWhatWasWritten)
{
    const float w = float(kWidth) - 0.5f, h = float(kHeight) - 0.5f;
    // The four floats take 16 bytes, which puts the colour at offset 16. The partial lock below
    // depends on that.
    struct ColourVertex {
        float x, y, z, rhw;
        DWORD colour;
    };
    constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
    const ColourVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFF102030}, {w, -0.5f, 0.5f, 1, 0xFF102030},
                                  {-0.5f, h, 0.5f, 1, 0xFF102030}, {w, h, 0.5f, 1, 0xFF102030}};
    // Vertex 3 belongs only to the second triangle, so changing its colour leaves the first
    // triangle as it was.
    const WORD order[6] = {0, 1, 2, 2, 1, 3};
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    for (const D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_DEFAULT}) {
        SCOPED_TRACE(int(pool));
        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), D3DUSAGE_WRITEONLY, kFvf, pool, &vb, nullptr), D3D_OK);
        ASSERT_EQ(device->CreateIndexBuffer(sizeof(order), 0, D3DFMT_INDEX16, pool, &ib, nullptr), D3D_OK);
        // A static buffer has no CPU copy even before its first lock; the copy exists only while a
        // lock is open.
        EXPECT_FALSE(Brak::d3d9test::holdsCpuCopy(vb));
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
        EXPECT_TRUE(Brak::d3d9test::holdsCpuCopy(vb));
        std::memcpy(data, quad, sizeof(quad));
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, order, sizeof(order));
        ASSERT_EQ(ib->Unlock(), D3D_OK);
        EXPECT_FALSE(Brak::d3d9test::holdsCpuCopy(vb)) << "GL holds the bytes";
        EXPECT_FALSE(Brak::d3d9test::holdsCpuCopy(ib));

        // The last vertex's colour rewritten alone; the rest reads back.
        const DWORD changed = 0xFF405060;
        // The offset is 3 * 20 + 16 = 76, so this locks just the last 4 of the buffer's 80 bytes,
        // and data points straight at the colour.
        ASSERT_EQ(vb->Lock(3 * sizeof(ColourVertex) + 16, 4, &data, 0), D3D_OK);
        std::memcpy(data, &changed, 4);
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        // The buffer was made write-only, yet this lock must still return the earlier bytes merged
        // with the partial write.
        ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        ColourVertex back[4];
        // Copied out before Unlock, because the locked pointer is only valid until then.
        std::memcpy(back, data, sizeof(back));
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        EXPECT_EQ(back[0].colour, 0xFF102030u);
        EXPECT_EQ(back[3].x, w);
        EXPECT_EQ(back[3].colour, changed);
        ASSERT_EQ(ib->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(std::memcmp(data, order, sizeof(order)), 0);
        ASSERT_EQ(ib->Unlock(), D3D_OK);
        D3DVERTEXBUFFER_DESC desc{};
        ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
        // The description must keep the full size, although no CPU copy is held at this point.
        EXPECT_EQ(desc.Size, UINT(sizeof(quad)));

        // The first triangle's corner is untouched: its pixel keeps the old colour.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        device->SetFVF(kFvf);
        device->SetStreamSource(0, vb, 0, sizeof(ColourVertex));
        device->SetIndices(ib);
        // Drawing with both buffers shows that GL has the merged vertices and the indices, not
        // merely that a lock returns them.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        const std::vector<std::uint32_t> pixels = readBack();
        EXPECT_TRUE(colourNear(pixelAt(pixels, 0, 0), 0x102030));
        // The centre of the last pixel lies half a pixel inside vertex 3, so a little of the old
        // colour is blended in. The tolerance of 2 allows for that.
        EXPECT_TRUE(colourNear(pixelAt(pixels, kWidth - 1, kHeight - 1), 0x405060, 2));
        // Unbinding first lets the releases below free the buffers before the next pool's turn.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        vb->Release();
        ib->Release();
    }
    IDirect3DVertexBuffer9* dynamic = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_DEFAULT, &dynamic,
                                         nullptr),
              D3D_OK);
    // A dynamic buffer has its copy from creation, before any lock.
    EXPECT_TRUE(Brak::d3d9test::holdsCpuCopy(dynamic));
    dynamic->Release();
}

} // namespace
