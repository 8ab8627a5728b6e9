// Bump-environment stages in the fixed-function code (the next stage's
// coordinates move by BUMPENVMAT times the bump texel), the generated-mip
// filter of textures, and surface copies that scale with a filter.
#include "DeviceFixture.h"

#include "platform/d3dx9/D3DXTex.h"

#include <cstring>

namespace {

using testsupport::colourNear;

// The member order has to match kBumpFvf: a transformed position with rhw, then two pairs of
// texture coordinates. The struct is copied raw into the vertex buffer and its size is the stream
// stride, so an added or moved member would shift what the device reads.
struct BumpVertex {
    float x, y, z, rhw;
    float u0, v0;
    float u1, v1;
};
constexpr DWORD kBumpFvf = D3DFVF_XYZRHW | D3DFVF_TEX2;

// Stage states are passed as DWORDs, so a float matrix entry has to travel as its bit pattern; a
// numeric cast would turn 0.5 into 0.
DWORD bits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

class BumpAndFilter : public testsupport::DeviceFixture {
protected:
    // Creates a one-level managed texture and fills it row by row. The pitch argument describes
    // the source rows and is also the number of bytes copied per row, while the destination
    // advances by the locked pitch, which may be wider. The caller owns the returned reference and
    // must release it.
    IDirect3DTexture9* makeTexture(UINT w, UINT h, D3DFORMAT format, DWORD usage, const void* texels, UINT pitch)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, usage, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        t->LockRect(0, &locked, nullptr, 0);
        for (UINT y = 0; y < h; ++y)
            std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch, static_cast<const std::uint8_t*>(texels) + y * pitch, pitch);
        t->UnlockRect(0);
        return t;
    }

    // Stage 0 bumps with a uniform (du, dv); stage 1 shows a texture whose
    // left half is red and right half blue, across the whole target.
    std::vector<std::uint32_t> drawBumped(std::int8_t du, std::int8_t dv, const float matrix[4])
    {
        std::uint16_t bump[16];
        // V8U8 keeps du in the low byte and dv in the high byte. Going through uint8_t first stops
        // sign extension: du = -64 becomes 0x00C0, where a sign-extended value would also fill the
        // byte of dv.
        for (auto& t : bump)
            t = std::uint16_t(std::uint8_t(du) | std::uint8_t(dv) << 8);
        IDirect3DTexture9* bumpTexture = makeTexture(4, 4, D3DFMT_V8U8, 0, bump, 8);
        std::uint32_t halves[16];
        // The column is i % 4, so columns 0 and 1 are red and 2 and 3 are blue in each row. Since
        // all rows are alike, a shift in v alone cannot change the picture.
        for (int i = 0; i < 16; ++i)
            halves[i] = (i % 4) < 2 ? 0xFFFF0000u : 0xFF0000FFu;
        IDirect3DTexture9* envTexture = makeTexture(4, 4, D3DFMT_A8R8G8B8, 0, halves, 16);

        // Green appears in neither texture, so a pixel the quad fails to cover matches neither
        // expected colour.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
        device->BeginScene();
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetTexture(0, bumpTexture);
        device->SetTexture(1, envTexture);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
        // The four matrix states have consecutive numbers, in the order 00, 01, 10, 11, which is
        // also the order of the matrix array.
        for (int k = 0; k < 4; ++k)
            device->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(D3DTSS_BUMPENVMAT00 + k), bits(matrix[k]));
        // Stage 1 passes its own texel through unmixed, so the pixel read back tells directly
        // which half of the texture was sampled.
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        for (DWORD s = 0; s < 2; ++s) {
            // Point sampling keeps the border between red and blue sharp, and clamping holds
            // coordinates pushed past 1 on the last, blue column.
            device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
            device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
            device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        }
        DWORD passes = 0;
        EXPECT_EQ(device->ValidateDevice(&passes), D3D_OK);
        // Direct3D 9 puts pixel centres on whole coordinates. Starting at -0.5 and ending at size
        // - 0.5 covers the target exactly, and pixel x gets u = (x + 0.5) / kWidth.
        const float w = float(kWidth) - 0.5f, h = float(kHeight) - 0.5f;
        const BumpVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0, 0, 0},
                                    {w, -0.5f, 0.5f, 1, 1, 0, 1, 0},
                                    {-0.5f, h, 0.5f, 1, 0, 1, 0, 1},
                                    {w, h, 0.5f, 1, 1, 1, 1, 1}};
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(sizeof(quad), 0, kBumpFvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, quad, sizeof(quad));
        vb->Unlock();
        device->SetFVF(kBumpFvf);
        device->SetStreamSource(0, vb, 0, sizeof(BumpVertex));
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
        device->EndScene();
        // A bound texture is also referenced by the device, so both stages are unbound before the
        // local references are given up.
        device->SetTexture(0, nullptr);
        device->SetTexture(1, nullptr);
        bumpTexture->Release();
        envTexture->Release();
        return readBack();
    }
};

// The coordinates move by u += M00 * du + M10 * dv and v += M01 * du + M11 * dv. A byte of 64
// reads as 64 / 127, about 0.504, so a pixel at u near 0 samples at about 0.504, which is column 2
// of 4 and blue. In the negative case both signs cancel and the shift is the same.
TEST_F(BumpAndFilter, BumpStagesMoveTheNextStagesCoordinatesByTheirMatrix)
{
    struct Case {
        const char* name;
        std::int8_t du, dv;
        float matrix[4]; // 00, 01, 10, 11
        bool leftShifted;
    };
    // du = 64 is about half the texture: with M00 = 1 the left half reads
    // blue; M10 takes dv instead, M01 moves v only.
    const Case cases[] = {
        {"identity", 64, 0, {1, 0, 0, 0}, true},
        {"zero matrix", 64, 0, {0, 0, 0, 0}, false},
        {"dv through M10", 0, 64, {0, 0, 1, 0}, true},
        {"du into v only", 64, 0, {0, 1, 0, 0}, false},
        {"negative", -64, 0, {-1, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> pixels = drawBumped(c.du, c.dv, c.matrix);
        const std::uint32_t left = c.leftShifted ? 0xFF0000FFu : 0xFFFF0000u;
        // The top, a middle and the bottom row are read, so a shift that reached only part of the
        // quad would show.
        for (UINT y : {0u, 120u, kHeight - 1}) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, 0, y), left)) << y;
            EXPECT_TRUE(colourNear(pixelAt(pixels, 40, y), left)) << y;
            // The right edge stays blue (clamped).
            EXPECT_TRUE(colourNear(pixelAt(pixels, kWidth - 1, y), 0xFF0000FFu)) << y;
        }
    }
}

TEST_F(BumpAndFilter, GeneratedMipFilterIsLinearOnlyForAutomaticMipTextures)
{
    IDirect3DTexture9* automatic = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &automatic, nullptr), D3D_OK);
    EXPECT_EQ(automatic->GetAutoGenFilterType(), D3DTEXF_LINEAR);
    EXPECT_EQ(automatic->SetAutoGenFilterType(D3DTEXF_POINT), D3D_OK);
    EXPECT_EQ(automatic->GetAutoGenFilterType(), D3DTEXF_POINT);
    // A refused filter must leave the earlier choice in place, hence the second read that still
    // expects POINT.
    EXPECT_EQ(automatic->SetAutoGenFilterType(D3DTEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(automatic->GetAutoGenFilterType(), D3DTEXF_POINT);
    automatic->Release();

    // This texture also asks for a full mip chain (level count 0), so what differs from the first
    // one is the usage flag and not the number of levels.
    IDirect3DTexture9* plain = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
    EXPECT_EQ(plain->GetAutoGenFilterType(), D3DTEXF_NONE);
    EXPECT_EQ(plain->SetAutoGenFilterType(D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
    EXPECT_EQ(plain->GetAutoGenFilterType(), D3DTEXF_NONE);
    plain->Release();

    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(8, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    EXPECT_EQ(cube->GetAutoGenFilterType(), D3DTEXF_LINEAR);
    cube->Release();
}

// Doubling 2 x 2 to 4 x 4 puts the centre of target texel 1 at 1.5 / 2 = 0.75 in the source, a
// quarter of the way from the black centre at 0.5 to the white one at 1.5. That gives 255 / 4,
// about 64 or 0x40 in each colour channel. Target texel 0 lies outside the first centre and stays
// black.
TEST_F(BumpAndFilter, SurfaceCopiesScaleWithTheTriangleFilterAndItsMirrorBits)
{
    // 2 x 2 source: black, white / white, black.
    const std::uint32_t texels[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u};
    IDirect3DTexture9* source = makeTexture(2, 2, D3DFMT_A8R8G8B8, 0, texels, 8);
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &target, nullptr), D3D_OK);
    IDirect3DSurface9* from = nullptr;
    IDirect3DSurface9* to = nullptr;
    source->GetSurfaceLevel(0, &from);
    target->GetSurfaceLevel(0, &to);
    // No filter needs equal sizes; unknown filters are refused.
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_NONE, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, 6, 0), D3DERR_INVALIDCALL);
    // Both filters have to give the same values here, edges included.
    for (DWORD filter : {DWORD(D3DX_FILTER_TRIANGLE), DWORD(D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR)}) {
        SCOPED_TRACE(filter);
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, filter, 0), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(to->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // The pitch counts bytes, so the row is found on a byte pointer before the cast to texels.
        // The lambda reads the mapped memory and is good only until UnlockRect.
        auto at = [&](int x, int y) { return reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch)[x]; };
        // Corners keep the source corners; the texel beside blends 3:1.
        EXPECT_EQ(at(0, 0), 0xFF000000u);
        EXPECT_EQ(at(3, 0), 0xFFFFFFFFu);
        EXPECT_EQ(at(0, 3), 0xFFFFFFFFu);
        EXPECT_EQ(at(3, 3), 0xFF000000u);
        EXPECT_TRUE(colourNear(at(1, 0), 0xFF404040u, 1));
        // The next round copies into the same surface, so the lock has to be gone by then.
        to->UnlockRect();
    }
    from->Release();
    to->Release();
    source->Release();
    target->Release();
}

} // namespace
