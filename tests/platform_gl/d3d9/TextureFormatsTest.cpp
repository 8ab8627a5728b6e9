// Textures in the formats image files turn into: 24-bit files kept as
// R8G8B8, and DXT1 made by the block encoder, drawn texel for texel.
#include "DeviceFixture.h"

#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/D3DXTex.h"
#include "support/TextureFiles.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tf = testsupport::texturefiles;

namespace {

// Gives every texel a colour that follows from its position; the last two parameters are ignored.
// Coordinates must stay at 63 or below: there red and green reach 63 * 4 = 252 and blue reaches
// 126 * 2 = 252, while x = 64 would carry out of the red byte.
std::uint32_t gradient(unsigned x, unsigned y, unsigned, unsigned)
{
    return 0xFF000000u | ((x * 4) << 16) | ((y * 4) << 8) | ((x + y) * 2);
}

class TextureFormats : public testsupport::DeviceFixture {
protected:
    // Draws the texture's level 0 (w x h) at the top-left, one texel a pixel.
    std::vector<std::uint32_t> drawTexelExact(IDirect3DTexture9* texture, UINT w, UINT h)
    {
        struct Vertex {
            float x, y, z, rhw, u, v;
        };
        // Direct3D 9 puts pixel centres on whole coordinates, so the quad starts half a pixel
        // early. Pixel x then samples u = (x + 0.5) / w, the centre of texel x; without the shift,
        // samples would fall on texel edges.
        const float r = float(w) - 0.5f, b = float(h) - 0.5f;
        const Vertex vertices[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0}, {r, -0.5f, 0.5f, 1, 1, 0}, {-0.5f, b, 0.5f, 1, 0, 1}, {r, b, 0.5f, 1, 1, 1}};
        const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(sizeof(vertices), 0, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices, sizeof(vertices));
        vb->Unlock();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTexture(0, texture);
        device->SetFVF(fvf);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        // Stream and texture are unbound so that the device holds no reference when the buffer is
        // released and the caller lets go of the texture.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetTexture(0, nullptr);
        vb->Release();
        return readBack();
    }

    // Asks for the file's size and a full mip chain. A failed load is recorded but still returns,
    // so callers test for null before use; the reference returned is theirs to release.
    IDirect3DTexture9* load(const std::string& file, D3DFORMAT format)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), UINT(file.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                      D3DX_DEFAULT, 0, format, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_DEFAULT, 0,
                      nullptr, nullptr, &texture),
            D3D_OK);
        return texture;
    }
};

// Returns the largest difference in any one of the low three bytes and ignores alpha. For 0x102030
// and 0x10242F the differences are 0, 4 and 1, so the result is 4.
int channelError(std::uint32_t a, std::uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

TEST_F(TextureFormats, TwentyFourBitFilesAreR8G8B8TexturesThatDrawAsStored)
{
    for (const std::string& file : {tf::tga(24, 16, 24, gradient), tf::bmp(24, 16, 24, gradient)}) {
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), UINT(file.size()), &info), D3D_OK);
        EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
        IDirect3DTexture9* texture = load(file, D3DFMT_FROM_FILE);
        ASSERT_NE(texture, nullptr);
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, D3DFMT_R8G8B8);
        // The chain runs 24x16, 12x8, 6x4, 3x2, 1x1, with odd sizes rounded down.
        EXPECT_EQ(texture->GetLevelCount(), 5u);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(locked.Pitch, 24 * 3);
        // The last texel, row 15 and column 23, depends on both the pitch and the three-byte step.
        // Its bytes lie as blue, green, red and are put together as 0x5C3C4C, which is
        // gradient(23, 15) without alpha.
        const BYTE* last = static_cast<const BYTE*>(locked.pBits) + 15 * locked.Pitch + 23 * 3;
        EXPECT_EQ(std::uint32_t(last[0] | (last[1] << 8) | (last[2] << 16)) | 0xFF000000u, gradient(23, 15, 0, 0));
        texture->UnlockRect(0);
        const auto pixels = drawTexelExact(texture, 24, 16);
        // First, middle and last rows and columns would show a flip, a shift or a wrong pitch.
        // Alpha is forced on both sides, so only colour counts.
        for (UINT y : {0u, 7u, 15u})
            for (UINT x : {0u, 11u, 23u})
                EXPECT_EQ(pixelAt(pixels, x, y) | 0xFF000000u, gradient(x, y, 0, 0)) << x << "," << y;
        texture->Release();
    }
}

// The encoder's blocks reach the screen as the CPU decodes them, and both
// stay within the encoder's tolerance of the source.
TEST_F(TextureFormats, Dxt1TextureDrawsItsSourceWithinTheEncodersTolerance)
{
    const std::string file = tf::tga(64, 64, 24, gradient);
    IDirect3DTexture9* texture = load(file, D3DFMT_DXT1);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    EXPECT_EQ(texture->GetLevelCount(), 7u);
    std::vector<std::uint32_t> decoded(64 * 64);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // A DXT1 block covers 4x4 texels in 8 bytes, so the pitch spans a row of 64 / 4 = 16 blocks,
    // not a row of texels.
    EXPECT_EQ(locked.Pitch, 16 * 8);
    // The decode has to run before UnlockRect, since the pointer is valid only while the level is
    // locked.
    ASSERT_TRUE(Brak::d3d9::decodeToArgb(D3DFMT_DXT1, static_cast<const BYTE*>(locked.pBits), locked.Pitch, 64, 64, decoded.data()));
    texture->UnlockRect(0);
    const auto pixels = drawTexelExact(texture, 64, 64);
    int worstToSource = 0, worstToDecoded = 0;
    for (UINT y = 0; y < 64; ++y) {
        for (UINT x = 0; x < 64; ++x) {
            worstToSource = std::max(worstToSource, channelError(pixelAt(pixels, x, y), gradient(x, y, 0, 0)));
            worstToDecoded = std::max(worstToDecoded, channelError(pixelAt(pixels, x, y), decoded[y * 64 + x]));
        }
    }
    // The compression may cost up to 10 steps in a channel against the source. Against the CPU
    // decode of the same blocks only one step is allowed, which leaves room for rounding alone.
    EXPECT_LE(worstToSource, 10);
    EXPECT_LE(worstToDecoded, 1);
    // Outside the texture the clear colour stays.
    EXPECT_EQ(pixelAt(pixels, 64, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(pixelAt(pixels, 0, 64) & 0xFFFFFF, 0u);
    texture->Release();
}

} // namespace
