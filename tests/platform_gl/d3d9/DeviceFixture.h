// A headless 320x240 device on an offscreen SDL window, with read-back.
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/Window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace testsupport {

// Each test gets its own window and device. SetUp acquires the interface, the window and the
// device in that order; a failed ASSERT stops it early and TearDown still runs, so the pointers
// start null and are tested before release.
class DeviceFixture : public ::testing::Test {
protected:
    static constexpr UINT kWidth = 320;
    static constexpr UINT kHeight = 240;

    void SetUp() override
    {
        // Hooks are cleared here and again in TearDown, so a test that ends early cannot leave one
        // set for the next.
        Brak::d3d9test::clearHooks();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        window = Brak::d3d9::createWindow(
            "test", 0, 0, int(kWidth), int(kHeight), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        params = defaultParameters();
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device), D3D_OK);
    }

    void TearDown() override
    {
        if (device) {
            // A count of zero means nobody still holds the device, so a reference left behind by a
            // test fails that test here. The device goes before the window it draws to.
            EXPECT_EQ(device->Release(), 0u);
        }
        if (window)
            SDL_DestroyWindow(window);
        if (d3d)
            d3d->Release();
        Brak::d3d9test::clearHooks();
    }

    // The SDL_Window pointer itself is passed as the HWND, both as focus window and as
    // hDeviceWindow.
    HWND hwnd() const { return reinterpret_cast<HWND>(window); }

    D3DPRESENT_PARAMETERS defaultParameters() const
    {
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        // X8 keeps no alpha, which the destination alpha test depends on.
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = hwnd();
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return p;
    }

    // The back buffer through GetRenderTargetData into a SYSTEMMEM surface.
    std::vector<std::uint32_t> readBack()
    {
        std::vector<std::uint32_t> pixels;
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        pixels.resize(std::size_t(desc.Width) * desc.Height);
        // Rows are copied one at a time because Pitch may be larger than the 1280 bytes that 320
        // pixels need.
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&pixels[std::size_t(y) * desc.Width], static_cast<const BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch,
                desc.Width * 4);
        copy->UnlockRect();
        copy->Release();
        back->Release();
        // pixelAt() indexes with this width, so it matches the pixels of the latest readBack().
        width = desc.Width;
        return pixels;
    }

    // Row 0 is the top of the target: pixel (160, 120) is element 120 * 320 + 160 = 38560.
    std::uint32_t pixelAt(const std::vector<std::uint32_t>& pixels, UINT x, UINT y) const { return pixels[std::size_t(y) * width + x]; }

    IDirect3D9* d3d = nullptr;
    SDL_Window* window = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
    UINT width = kWidth;
};

// Channels within tolerance of an expected 0xAARRGGBB (alpha ignored).
inline ::testing::AssertionResult colourNear(std::uint32_t actual, std::uint32_t expected, int tolerance = 3)
{
    // Shifts 0, 8 and 16 compare blue, green and red; a difference equal to the tolerance still
    // passes.
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
        {
            char text[64];
            std::snprintf(text, sizeof(text), "0x%08X is not near 0x%06X", unsigned(actual), unsigned(expected));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace testsupport
