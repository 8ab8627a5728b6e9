// Texture requirements from the device's caps, surface-to-surface copies
// with conversion, and the scratch pool's large surfaces.
#include "DeviceFixture.h"

#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/D3DXTex.h"

#include <functional>

namespace {

class TextureRequirements : public testsupport::DeviceFixture {
protected:
    // The hooks are not part of the device, so they are cleared separately. The test framework
    // calls this even when an ASSERT ended the test early.
    void TearDown() override
    {
        Brak::d3dx9test::clearHooks();
        DeviceFixture::TearDown();
    }
    // The device made again while the caps edit is installed.
    void recreate(std::function<void(D3DCAPS9&)> edit)
    {
        // A count of zero proves that nothing still refers to the old device. A test must
        // therefore release every object it got from the device before it calls this.
        ASSERT_EQ(device->Release(), 0u);
        // If the creation below fails, the fixture is left with null and not with a pointer to the
        // released device.
        device = nullptr;
        Brak::d3d9test::setCapsEdit(std::move(edit));
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device), D3D_OK);
    }
    // Takes the wanted size by value and returns the size the check wrote back. Without a format
    // argument it asks for A8R8G8B8; with one, the answer overwrites the caller's variable.
    std::pair<UINT, UINT> granted(UINT w, UINT h, D3DFORMAT* format = nullptr)
    {
        D3DFORMAT f = D3DFMT_A8R8G8B8;
        EXPECT_EQ(D3DXCheckTextureRequirements(device, &w, &h, nullptr, 0, format ? format : &f, D3DPOOL_MANAGED), D3D_OK);
        return {w, h};
    }
};

TEST_F(TextureRequirements, SizesFollowTheCaps)
{
    struct Case {
        const char* name;
        UINT maxSize;
        DWORD bits;
        UINT w, h, expectedW, expectedH;
    };
    // With powers of two, 300x200 rounds up to 512x256, and the square rule then takes the larger
    // side for both, 512x512. Without rounding, the square of 300x200 is 300x300. The maximum
    // still wins: 3000 becomes 2048 and 100x3 becomes 64x64.
    const Case cases[] = {
        {"any size up to the stand-in's 8192", 8192, 0, 3000, 8, 3000, 8},
        {"the caps' maximum", 2048, 0, 3000, 8, 2048, 8},
        {"rounded up to powers of two", 8192, D3DPTEXTURECAPS_POW2, 300, 200, 512, 256},
        {"powers of two within the maximum", 2048, D3DPTEXTURECAPS_POW2, 3000, 1, 2048, 1},
        {"conditional devices round too", 8192, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL, 300, 200, 512, 256},
        {"square and power of two", 8192, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, 300, 200, 512, 512},
        {"square only", 8192, D3DPTEXTURECAPS_SQUAREONLY, 300, 200, 300, 300},
        {"square within the smaller maximum", 64, D3DPTEXTURECAPS_SQUAREONLY, 100, 3, 64, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The maximum size is replaced but the capability bits are only added, so each case keeps
        // the bits the device reports by itself.
        recreate([&c](D3DCAPS9& caps) {
            caps.MaxTextureWidth = caps.MaxTextureHeight = c.maxSize;
            caps.TextureCaps |= c.bits;
        });
        const auto [w, h] = granted(c.w, c.h);
        EXPECT_EQ(w, c.expectedW);
        EXPECT_EQ(h, c.expectedH);
    }
}

TEST_F(TextureRequirements, FormatAnswerSwitch)
{
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    // The hook answers for one requested format only, so X8R8G8B8 below comes back unchanged. The
    // second call replaces the answer for A8R8G8B8. Since each query overwrites the variable, the
    // format is set again before the next one.
    Brak::d3dx9test::setTextureFormatAnswer(D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5);
    granted(16, 16, &format);
    EXPECT_EQ(format, D3DFMT_A1R5G5B5);
    format = D3DFMT_X8R8G8B8;
    granted(16, 16, &format);
    EXPECT_EQ(format, D3DFMT_X8R8G8B8);
    Brak::d3dx9test::setTextureFormatAnswer(D3DFMT_A8R8G8B8, D3DFMT_DXT1);
    format = D3DFMT_A8R8G8B8;
    granted(16, 16, &format);
    EXPECT_EQ(format, D3DFMT_DXT1);
    Brak::d3dx9test::clearHooks();
    format = D3DFMT_A8R8G8B8;
    granted(16, 16, &format);
    EXPECT_EQ(format, D3DFMT_A8R8G8B8);
}

TEST_F(TextureRequirements, SurfaceToSurfaceCopiesRectanglesBetweenTheFiveFormats)
{
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5};
    // A 6x4 source; the copy takes its 3x2 rectangle at (2, 1).
    std::uint32_t source[24];
    // Gives varied values in all four channels; the first is 0x10203040 ^ 0x8F00F0F0 = 0x9F20C0B0.
    // From i = 15 on the product passes 32 bits and wraps, which is well defined for unsigned
    // values.
    for (int i = 0; i < 24; ++i)
        source[i] = 0x10203040u * std::uint32_t(i + 1) ^ 0x8F00F0F0u;
    auto decoded = [](D3DFORMAT format, const BYTE* bits, INT pitch, UINT w, UINT h) {
        std::vector<std::uint32_t> out(std::size_t(w) * h);
        EXPECT_TRUE(Brak::d3d9::decodeToArgb(format, bits, pitch, w, h, out.data()));
        return out;
    };
    for (D3DFORMAT from : formats)
        for (D3DFORMAT to : formats) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            IDirect3DSurface9* scratch = nullptr;
            ASSERT_EQ(device->CreateOffscreenPlainSurface(6, 4, from, D3DPOOL_SCRATCH, &scratch, nullptr), D3D_OK);
            D3DLOCKED_RECT locked{};
            ASSERT_EQ(scratch->LockRect(&locked, nullptr, 0), D3D_OK);
            ASSERT_TRUE(Brak::d3d9::encodeFromArgb(from, source, 6, 4, static_cast<BYTE*>(locked.pBits), locked.Pitch));
            // Expectations start from what the source surface holds after encoding, not from the
            // original array, because the 16-bit formats have already dropped bits at this point.
            const std::vector<std::uint32_t> stored = decoded(from, static_cast<BYTE*>(locked.pBits), locked.Pitch, 6, 4);
            scratch->UnlockRect();

            IDirect3DTexture9* texture = nullptr;
            ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, to, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
            IDirect3DSurface9* level = nullptr;
            texture->GetSurfaceLevel(0, &level);
            // Both rectangles are 3x2, as the copy without a filter needs, but sit at different
            // offsets, so mixing up source and destination would show.
            const RECT src{2, 1, 5, 3}, dst{1, 2, 4, 4};
            EXPECT_EQ(D3DXLoadSurfaceFromSurface(level, nullptr, &dst, scratch, nullptr, &src, D3DX_FILTER_NONE, 0), D3D_OK);
            // Rectangles of different sizes, or outside the source, are refused.
            const RECT wide{0, 0, 4, 2}, outside{4, 0, 7, 2};
            // The first refused call pairs a 4x2 destination with the 3x2 source. The second has
            // matching sizes, but its right edge of 7 lies past the source's width of 6.
            EXPECT_EQ(D3DXLoadSurfaceFromSurface(level, nullptr, &wide, scratch, nullptr, &src, D3DX_FILTER_NONE, 0),
                D3DERR_INVALIDCALL);
            EXPECT_EQ(D3DXLoadSurfaceFromSurface(level, nullptr, &dst, scratch, nullptr, &outside, D3DX_FILTER_NONE, 0),
                D3DERR_INVALIDCALL);

            ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            const std::vector<std::uint32_t> copied = decoded(to, static_cast<BYTE*>(locked.pBits), locked.Pitch, 4, 4);
            texture->UnlockRect(0);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) {
                    // What the destination format keeps of the stored pixel.
                    std::uint32_t pixel = stored[std::size_t(1 + y) * 6 + std::size_t(2 + x)];
                    // Four bytes hold one pixel in the widest of the five formats. Sending the
                    // pixel through the encoder and decoder of the destination format gives the
                    // rounding that the copy must match exactly.
                    std::vector<BYTE> one(4);
                    Brak::d3d9::encodeFromArgb(to, &pixel, 1, 1, one.data(), 4);
                    const std::uint32_t expected = decoded(to, one.data(), 4, 1, 1)[0];
                    EXPECT_EQ(copied[std::size_t(2 + y) * 4 + std::size_t(1 + x)], expected) << x << "," << y;
                }
            level->Release();
            texture->Release();
            scratch->Release();
        }
}

TEST_F(TextureRequirements, ScratchSurfacesSpanWholeImages)
{
    IDirect3DSurface9* surface = nullptr;
    // The limits depend on the pool: scratch surfaces go up to 30000 and are refused at 30001,
    // while a system-memory surface is already refused at 8193.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(30000, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr), D3D_OK);
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 30000u);
    surface->Release();
    EXPECT_EQ(device->CreateOffscreenPlainSurface(30001, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateOffscreenPlainSurface(8193, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
        D3DERR_INVALIDCALL);
    // Never more than 512 MiB in one surface.
    EXPECT_EQ(device->CreateOffscreenPlainSurface(30000, 30000, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr),
        E_OUTOFMEMORY);
    // The 30000x30000 request would take 3.6 billion bytes. The variable still held the released
    // surface's address before the failing calls, so null here proves that a failed creation
    // clears the output pointer.
    EXPECT_FALSE(surface);
}

} // namespace
