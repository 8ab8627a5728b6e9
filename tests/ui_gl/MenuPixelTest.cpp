// The test menu on a headless device, played with the scripted input: a
// hovered button shows its highlight layer, a pressed one its pressed
// layer in place of the base.
#include "platform/d3d9/Window.h"
#include "ui/menu/MenuFixture.h"

#include "engine/render/core/RenderDevice.h"
#include "platform_gl/d3d9/DeviceFixture.h"

#include <SDL2/SDL.h>

namespace {

using testsupport::colourNear;

constexpr std::uint32_t kBackdrop = 0x101030, kBase = 0x0000A0, kOver = 0x00A000, kPressed = 0xA00000;

class MenuPixels : public menutest::MenuTest {
protected:
    void writeFiles() override
    {
        dir.write("Shaders/ui.fx", menutest::readText(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/ui.fx"));
    }
    void SetUp() override
    {
        MenuTest::SetUp();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        window = Brak::d3d9::createWindow("menu", 0, 0, 320, 240, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 320;
        p.BackBufferHeight = 240;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = reinterpret_cast<HWND>(window);
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, p.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
            D3D_OK);
        Brak::installRenderCore();
        Brak::setDevice(device);
        Brak::restoreDevice(true);
        loadMenu();
    }
    void TearDown() override
    {
        Brak::setDevice(nullptr);
        MenuTest::TearDown();
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d)
            d3d->Release();
        if (window)
            SDL_DestroyWindow(window);
    }

    // One scripted frame over a cleared back buffer, read back.
    std::vector<std::uint32_t> frame()
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        input.frame();
        std::vector<std::uint32_t> pixels(320 * 240);
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        EXPECT_EQ(device->CreateOffscreenPlainSurface(320, 240, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int y = 0; y < 240; ++y)
            std::memcpy(&pixels[std::size_t(y) * 320], static_cast<const BYTE*>(locked.pBits) + std::ptrdiff_t(y) * locked.Pitch,
                320 * 4);
        copy->UnlockRect();
        copy->Release();
        back->Release();
        return pixels;
    }
    static std::uint32_t at(const std::vector<std::uint32_t>& pixels, int x, int y)
    {
        return pixels[std::size_t(y) * 320 + std::size_t(x)];
    }

    IDirect3D9* d3d = nullptr;
    SDL_Window* window = nullptr;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(MenuPixels, HoverShowsTheHighlightAndPressShowsThePressedLayer)
{
    // Nothing hovered: the base of "ok" (rows 20..59 of the image, drawn one
    // row down), the backdrop around it.
    hover(menutest::nowhere);
    auto pixels = frame();
    EXPECT_TRUE(colourNear(at(pixels, 70, 40), kBase, 0));
    EXPECT_TRUE(colourNear(at(pixels, 20, 21), kBase, 0));
    EXPECT_TRUE(colourNear(at(pixels, 119, 60), kBase, 0));
    EXPECT_TRUE(colourNear(at(pixels, 70, 20), kBackdrop, 0));
    EXPECT_TRUE(colourNear(at(pixels, 120, 40), kBackdrop, 0));

    // Hovered: the highlight (rows 24..55, columns 24..115) over the base.
    hover(menutest::okPoint);
    pixels = frame();
    EXPECT_TRUE(colourNear(at(pixels, 70, 40), kOver, 0));
    EXPECT_TRUE(colourNear(at(pixels, 24, 25), kOver, 0));
    EXPECT_TRUE(colourNear(at(pixels, 115, 56), kOver, 0));
    EXPECT_TRUE(colourNear(at(pixels, 70, 24), kBase, 0));
    EXPECT_TRUE(colourNear(at(pixels, 70, 57), kBase, 0));
    EXPECT_TRUE(colourNear(at(pixels, 23, 40), kBase, 0));
    EXPECT_TRUE(colourNear(at(pixels, 116, 40), kBase, 0));

    // Pressed: the pressed layer over the whole button, the base hidden.
    input.press();
    pixels = frame();
    for (auto [x, y] : {std::pair{70, 40}, std::pair{20, 21}, std::pair{119, 60}, std::pair{22, 40}})
        EXPECT_TRUE(colourNear(at(pixels, x, y), kPressed, 0)) << x << "," << y;
    EXPECT_TRUE(colourNear(at(pixels, 70, 20), kBackdrop, 0));
    Brak::CRefPtr<Brak::JNode> base;
    button("ok")->getBaseLayer(base);
    ASSERT_TRUE(base);
    EXPECT_FALSE(base->isVisible());

}

} // namespace
