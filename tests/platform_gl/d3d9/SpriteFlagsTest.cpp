// The sprite's Begin flags: object space through the device transforms,
// texture sorting, and the blend state it leaves alone.
#include "DeviceFixture.h"

#include "platform/d3dx9/D3DXSprite.h"

#include <algorithm>
#include <array>
#include <vector>

using testsupport::colourNear;

namespace {

// Holds one sprite per test and the textures that solid() makes. Tests use those textures without
// releasing them, because TearDown does it from the list.
class SpriteFlags : public testsupport::DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        ASSERT_EQ(D3DXCreateSprite(device, &sprite), D3D_OK);
    }
    void TearDown() override
    {
        // Textures and sprite go before the base TearDown, while the device that made them is
        // still there.
        for (IDirect3DTexture9* t : textures)
            t->Release();
        // The pointer stays null when D3DXCreateSprite failed in SetUp, and TearDown runs in that
        // case too.
        if (sprite)
            sprite->Release();
        DeviceFixture::TearDown();
    }
    // A 4x4 texture of one colour.
    IDirect3DTexture9* solid(std::uint32_t argb)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Rows are stepped by the locked pitch, which may be larger than the 16 bytes that four
        // pixels take.
        for (int y = 0; y < 4; ++y)
            std::fill_n(reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch), 4, argb);
        texture->UnlockRect(0);
        textures.push_back(texture);
        return texture;
    }
    // Clears to opaque black first, so each call is judged without the pixels of the one before.
    // The listed textures land on the same spot in list order, each covering the last unless the
    // sprite reorders them. A failed ASSERT here leaves only this helper, and the calling test
    // goes on.
    void drawAt(DWORD flags, std::initializer_list<IDirect3DTexture9*> list, float x, float y)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(sprite->Begin(flags), D3D_OK);
        const D3DVECTOR at{x, y, 0};
        for (IDirect3DTexture9* t : list)
            ASSERT_EQ(sprite->Draw(t, nullptr, nullptr, &at, 0xFFFFFFFF), D3D_OK);
        ASSERT_EQ(sprite->End(), D3D_OK);
    }

    ID3DXSprite* sprite = nullptr;
    std::vector<IDirect3DTexture9*> textures;
};

TEST_F(SpriteFlags, TheFlagBitsDoNotOverlap)
{
    // The exact sum shows that the two flags contribute just the bits 0x04 and 0x20. The mask 0x34
    // on the next line adds 0x10, the bit of D3DXSPRITE_ALPHABLEND.
    EXPECT_EQ(D3DXSPRITE_OBJECTSPACE | D3DXSPRITE_SORT_TEXTURE, 0x24u);
    EXPECT_EQ(D3DXSPRITE_DONOTSAVESTATE & 0x34u, 0u);
}

TEST_F(SpriteFlags, WithoutAlphaBlendTheBlendStateIsTheDevices)
{
    // White at alpha 0x80 tells the two outcomes apart over black: unblended it shows 0xFFFFFF,
    // blended it shows 255 * 128 / 255 = 128, which is 0x80 in each channel.
    IDirect3DTexture9* half = solid(0x80FFFFFF);
    struct Case {
        DWORD flags;
        DWORD deviceBlend;
        DWORD blendAfter;
        std::uint32_t pixel;
    } cases[] = {
        {D3DXSPRITE_DONOTSAVESTATE, FALSE, FALSE, 0xFFFFFF},
        {D3DXSPRITE_DONOTSAVESTATE, TRUE, TRUE, 0x808080},
        {D3DXSPRITE_DONOTSAVESTATE | D3DXSPRITE_ALPHABLEND, FALSE, TRUE, 0x808080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.deviceBlend);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        drawAt(c.flags, {half}, 10, 10);
        // 2 is neither TRUE nor FALSE, so a query that writes nothing fails the comparison.
        DWORD blend = 2;
        device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
        EXPECT_EQ(blend, c.blendAfter);
        EXPECT_TRUE(colourNear(pixelAt(readBack(), 11, 11), c.pixel, 2));
    }
}

TEST_F(SpriteFlags, WithoutDoNotSaveStateEveryChangedStateIsRestored)
{
    IDirect3DTexture9* bound = solid(0xFF00FF00);
    IDirect3DTexture9* drawn = solid(0xFFFFFFFF);
    // Three flushes in a row, with and without blending, in both spaces.
    for (DWORD flags : {DWORD(D3DXSPRITE_ALPHABLEND), DWORD(0), DWORD(D3DXSPRITE_OBJECTSPACE | D3DXSPRITE_ALPHABLEND)}) {
        SCOPED_TRACE(flags);
        // The states are set anew for every flag value, so one round cannot pass on what an
        // earlier round left. Apart from the blend switch, the render and stage values differ from
        // Direct3D 9's defaults, so a sprite that reset them to defaults instead of restoring them
        // would fail too.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
        device->SetFVF(D3DFVF_XYZ);
        device->SetTexture(0, bound);
        drawAt(flags, {drawn}, 10, 10);
        DWORD value = 0;
        device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
        EXPECT_EQ(value, DWORD(FALSE));
        device->GetRenderState(D3DRS_ALPHATESTENABLE, &value);
        EXPECT_EQ(value, DWORD(TRUE));
        device->GetRenderState(D3DRS_CULLMODE, &value);
        EXPECT_EQ(value, DWORD(D3DCULL_CW));
        device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
        EXPECT_EQ(value, DWORD(D3DTOP_ADD));
        device->GetFVF(&value);
        EXPECT_EQ(value, DWORD(D3DFVF_XYZ));
        IDirect3DBaseTexture9* texture = nullptr;
        device->GetTexture(0, &texture);
        EXPECT_EQ(texture, static_cast<IDirect3DBaseTexture9*>(bound));
        // GetTexture adds a reference, which has to be given back here, or the texture would
        // outlive TearDown.
        if (texture)
            texture->Release();
    }
    // Drops the device's own reference to the bound texture before TearDown releases it.
    device->SetTexture(0, nullptr);
}

TEST_F(SpriteFlags, ObjectSpaceGoesThroughWorldViewAndProjection)
{
    IDirect3DTexture9* white = solid(0xFFFFFFFF);
    // World maps pixels to clip space; view and projection stay identity.
    D3DMATRIX world{};
    // Pixel x becomes x * 2 / kWidth - 1, so 0 maps to -1 and kWidth maps to 1. The y scale is
    // negative because pixel rows grow downwards and clip space grows upwards: row 0 maps to 1 and
    // kHeight to -1.
    world._11 = 2.0f / float(kWidth);
    world._22 = -2.0f / float(kHeight);
    world._33 = 1.0f;
    world._41 = -1.0f;
    world._42 = 1.0f;
    world._44 = 1.0f;
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);

    auto box = [&] {
        const auto pixels = readBack();
        // The start values are inverted, so a frame with no bright pixel returns a box that can
        // match no expectation. The limits are inclusive: four pixels from x = 10 end at 13.
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (int y = 0; y < int(kHeight); ++y)
            for (int x = 0; x < int(kWidth); ++x)
                if ((pixelAt(pixels, UINT(x), UINT(y)) & 0xFF) > 0x80) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        return std::array<int, 4>{x0, y0, x1, y1};
    };
    drawAt(D3DXSPRITE_OBJECTSPACE, {white}, 10, 20);
    EXPECT_EQ(box(), (std::array<int, 4>{10, 20, 13, 23}));
    // Screen space ignores the transforms and lands on the same pixels.
    drawAt(0, {white}, 10, 20);
    EXPECT_EQ(box(), (std::array<int, 4>{10, 20, 13, 23}));
    // The world moved by 40 pixels to the right moves object-space sprites.
    world._41 += 80.0f / float(kWidth);
    // The translation row is in clip units, and 80 / kWidth is 40 times the scale of 2 / kWidth
    // per pixel. The left edge therefore moves from 10 to 50.
    device->SetTransform(D3DTS_WORLD, &world);
    drawAt(D3DXSPRITE_OBJECTSPACE, {white}, 10, 20);
    EXPECT_EQ(box(), (std::array<int, 4>{50, 20, 53, 23}));
}

TEST_F(SpriteFlags, SortTextureDrawsGroupedByTexture)
{
    IDirect3DTexture9* red = solid(0xFFFF0000);
    IDirect3DTexture9* blue = solid(0xFF0000FF);
    // In order: the last one drawn shows.
    drawAt(0, {red, blue, red}, 10, 10);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 11, 11), 0xFF0000));
    drawAt(0, {blue, red, blue}, 10, 10);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 11, 11), 0x0000FF));
    // Grouped: the group drawn last shows, whichever order they came in.
    const std::uint32_t lastGroup = blue > red ? 0x0000FF : 0xFF0000;
    // Groups are expected in ascending order of texture address, so the texture with the higher
    // pointer ends on top. Addresses can change from run to run, which is why the colour is
    // computed and not fixed. Both input orders must give the same result.
    drawAt(D3DXSPRITE_SORT_TEXTURE, {red, blue, red}, 10, 10);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 11, 11), lastGroup));
    drawAt(D3DXSPRITE_SORT_TEXTURE, {blue, red, blue}, 10, 10);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 11, 11), lastGroup));
}

} // namespace
