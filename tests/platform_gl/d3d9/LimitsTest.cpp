// Hostile sizes through the device: a DDS wider than a texture may be, and
// font heights from data.
#include "DeviceFixture.h"
#include "ImageFiles.h"

#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/D3DXFont.h"
#include "platform/d3dx9/D3DXTex.h"

#include <climits>
#include <string>
#include <vector>

using testsupport::colourNear;

namespace {

class Limits : public testsupport::DeviceFixture {};

TEST_F(Limits, DdsWiderThanATextureIsScaledToTheLargestTexture)
{
    // 16384 x 4 DXT1 (32 KB): its stored level is twice a texture's width.
    std::string dds = testsupport::ddsHeader(16384, 4, 1, 0x4, 0x31545844);
    // At 16384 texels across, a level 4 high is one row of 16384 / 4 = 4096 blocks, so the colour
    // changes at block 2048, which is texel 8192.
    for (int block = 0; block < 4096; ++block) {
        testsupport::le16(dds, block < 2048 ? 0xF800 : 0x001F); // left half red, right half blue
        testsupport::le16(dds, 0);
        // Index bits of zero make each texel take colour 0. Colour 0 is also the larger of the two
        // here, which keeps the block in DXT1's opaque mode, so the decoded alpha is 0xFF.
        testsupport::le32(dds, 0);
    }
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info{};
    // Point filtering copies texels without mixing them, so the halves stay pure red and pure blue
    // and can be compared exactly below.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, dds.data(), UINT(dds.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                  D3DFMT_FROM_FILE, D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_DEFAULT, 0, &info, nullptr, &texture),
        D3D_OK);
    // The info describes the image in the file, not the texture made from it.
    EXPECT_EQ(info.Width, 16384u);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    // Only the side beyond the limit shrinks: 16384 becomes 8192 while the height stays 4.
    EXPECT_EQ(desc.Width, 8192u);
    EXPECT_EQ(desc.Height, 4u);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1) << "resampled, then compressed again";
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<std::uint32_t> pixels(8192 * 4);
    // DXT1 can't be compared texel by texel in its stored form, so the level is decoded to
    // 0xAARRGGBB first, with the lock's own pitch.
    ASSERT_TRUE(Brak::d3d9::decodeToArgb(D3DFMT_DXT1, static_cast<const BYTE*>(locked.pBits), locked.Pitch, 8192, 4, pixels.data()));
    texture->UnlockRect(0);
    const auto row = [&](UINT y) { return &pixels[y * 8192]; };
    // Rows 0 and 3 are the top and bottom of the only block row. The source edge at 8192 lands on
    // column 4096, a multiple of 4, so no compressed block holds both colours and columns 4095 and
    // 4096 must differ sharply.
    for (UINT y : {0u, 3u}) {
        EXPECT_EQ(row(y)[0], 0xFFFF0000u);
        EXPECT_EQ(row(y)[4095], 0xFFFF0000u);
        EXPECT_EQ(row(y)[4096], 0xFF0000FFu);
        EXPECT_EQ(row(y)[8191], 0xFF0000FFu);
    }
    texture->Release();
}

TEST_F(Limits, FontHeightsAreBoundedAndLongTextDrawsWhatShows)
{
    // The accepted range is -1024 to 1024 inclusive, tested on both sides of each end. INT_MIN has
    // no positive counterpart in an INT, so a bound check that simply negates the height would
    // overflow on it.
    const struct {
        INT height;
        HRESULT result;
    } cases[] = {
        {8000, D3DERR_INVALIDCALL},
        {3000, D3DERR_INVALIDCALL},
        {INT_MIN, D3DERR_INVALIDCALL},
        {1025, D3DERR_INVALIDCALL},
        {-1025, D3DERR_INVALIDCALL},
        {0, D3D_OK}, // the default height
        {1, D3D_OK},
        {-1, D3D_OK},
        {1024, D3D_OK},
        {-1024, D3D_OK},
    };
    const std::u16string longText(300, u'H');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        ID3DXFont* font = nullptr;
        ASSERT_EQ(D3DXCreateFontA(device, c.height, 0, FW_NORMAL, 1, FALSE, 0, OUT_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                      DEFAULT_PITCH | FF_DONTCARE, "Arial", &font),
            c.result);
        // A refused height must also leave the out pointer null, and there is no font to draw with
        // or release.
        if (FAILED(c.result)) {
            EXPECT_EQ(font, nullptr);
            continue;
        }
        RECT measured{0, 0, 0, 0};
        // DT_CALCRECT draws nothing: it stores the text's extent in the rectangle and returns its
        // height, which the real draw below must return as well.
        const INT lineHeight = font->DrawTextW(nullptr, longText.c_str(), -1, &measured, DT_CALCRECT | DT_SINGLELINE, 0xFFFFFFFF);
        EXPECT_GT(lineHeight, 0);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        // The rectangle is empty, so it is DT_NOCLIP that lets any of the text appear.
        RECT rect{0, 0, 0, 0};
        EXPECT_EQ(font->DrawTextW(nullptr, longText.c_str(), -1, &rect, DT_SINGLELINE | DT_NOCLIP, 0xFFFFFFFF), lineHeight);
        device->EndScene();
        // With 300 characters, a width above 100000 means an average advance of more than 333
        // pixels, far wider than the target.
        if (c.height == 1024 || c.height == -1024) {
            // Hundreds of thousands of pixels wide: only the target's part is made.
            EXPECT_GT(measured.right, 100000);
            const auto pixels = readBack();
            int lit = 0;
            for (std::uint32_t p : pixels)
                lit += colourNear(p, 0xFFFFFF, 40) ? 1 : 0;
            EXPECT_GT(lit, 1000);
        }
        font->Release();
    }
}

TEST_F(Limits, RightAlignedTextEndsAtItsRectangleWhenMostOfItIsOffTheTarget)
{
    ID3DXFont* font = nullptr;
    ASSERT_EQ(D3DXCreateFontA(device, 40, 0, FW_BOLD, 1, FALSE, 0, OUT_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                  DEFAULT_PITCH | FF_DONTCARE, "Arial", &font),
        D3D_OK);
    const std::u16string text(400, u'H');
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->BeginScene();
    // The rectangle is 1200 wide and 400 H's at this height need more, so the line starts beyond
    // its left edge and DT_RIGHT pins the end at x = 200.
    RECT rect{-1000, 100, 200, 200};
    EXPECT_GT(font->DrawTextW(nullptr, text.c_str(), -1, &rect, DT_SINGLELINE | DT_RIGHT | DT_NOCLIP, 0xFFFFFFFF), 0);
    device->EndScene();
    const auto pixels = readBack();
    // The bounds start inside out, so if no pixel is lit, left stays at kWidth and right at -1,
    // and the checks below fail.
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            if (colourNear(pixelAt(pixels, x, y), 0xFFFFFF, 100)) {
                left = std::min(left, int(x));
                right = std::max(right, int(x));
                top = std::min(top, int(y));
                bottom = std::max(bottom, int(y));
            }
    // The run of H's fills the target from its left edge to the rectangle's right.
    EXPECT_EQ(left, 0);
    // The ten-pixel slack leaves room for the blank space at the side of the last H.
    EXPECT_GE(right, 190);
    EXPECT_LE(right, 200);
    EXPECT_GE(top, 100);
    // The 40-pixel line starts at the rectangle's top, 100, so its lit pixels end by 140.
    EXPECT_LE(bottom, 140);
    font->Release();
}

} // namespace
