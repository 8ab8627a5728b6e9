/*
 * Drives a device through failed creation, loss and reset, and checks the result codes a game's
 * recovery loop depends on. Test hooks force the failures: one makes creation fail for a device
 * type, one loses the device for a given number of polls, and one makes Reset fail. The creation
 * and reset hooks stay on until switched off, so each test turns them off again before it goes on.
 * The remaining tests cover what blocks a Reset and which state a successful one puts back.
 */
#include "DeviceFixture.h"
#include "platform/d3d9/Window.h"

namespace {

class LostDevice : public testsupport::DeviceFixture {};

TEST_F(LostDevice, CreationOfEachTypeCanBeMadeToFail)
{
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        // Each type has its own switch, set and cleared within one pass, so a failure seen here
        // belongs to the type being asked for.
        Brak::d3d9test::setCreateDeviceFails(type, true);
        D3DPRESENT_PARAMETERS p = defaultParameters();
        IDirect3DDevice9* second = nullptr;
        EXPECT_EQ(d3d->CreateDevice(0, type, hwnd(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &second), D3DERR_NOTAVAILABLE);
        EXPECT_EQ(second, nullptr);
        Brak::d3d9test::setCreateDeviceFails(type, false);
    }
    // Without a GL-capable window the device cannot be made.
    SDL_Window* plain = Brak::d3d9::createWindow("plain", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(plain, nullptr);
    D3DPRESENT_PARAMETERS p = defaultParameters();
    // The focus window passed below is null, so this window, made without the OpenGL flag, is the
    // one the device would have to use.
    p.hDeviceWindow = reinterpret_cast<HWND>(plain);
    IDirect3DDevice9* second = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &second), D3DERR_INVALIDCALL);
    SDL_DestroyWindow(plain);
}

TEST_F(LostDevice, LostThenNotResetUntilResetSucceeds)
{
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // The 2 is the number of TestCooperativeLevel calls that still report the loss. The Present
    // between them also fails but doesn't use one up, so the third poll is the first to answer
    // D3DERR_DEVICENOTRESET.
    Brak::d3d9test::loseDevice(device, 2);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    Brak::d3d9test::setResetFails(true);
    D3DPRESENT_PARAMETERS p = defaultParameters();
    // A failed Reset must leave the device waiting for another try, neither working nor lost
    // again.
    EXPECT_TRUE(FAILED(device->Reset(&p)));
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    Brak::d3d9test::setResetFails(false);
    EXPECT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

TEST_F(LostDevice, ResetFailsWhileDefaultPoolResourcesLive)
{
    IDirect3DVertexBuffer9* dynamic = nullptr;
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(256, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x142, D3DPOOL_DEFAULT, &dynamic, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    // GetBackBuffer hands out a reference, and the test keeps it to hold up the Reset.
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);

    D3DPRESENT_PARAMETERS p = defaultParameters();
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    // The blockers are released one at a time, so each refused Reset has a known cause. The
    // managed texture is still alive when Reset finally succeeds.
    dynamic->Release();
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL) << "a held back buffer also blocks Reset";
    back->Release();
    EXPECT_EQ(device->Reset(&p), D3D_OK) << "MANAGED resources survive a reset";
    managed->Release();
}

TEST_F(LostDevice, ResetResizesAndRestoresDefaults)
{
    // Both values differ from the device defaults, TRUE and D3DCULL_CCW, so reading the defaults
    // later proves that Reset put them back.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DVIEWPORT9 inset{10, 10, 20, 20, 0.0f, 1.0f};
    device->SetViewport(&inset);

    D3DPRESENT_PARAMETERS p = defaultParameters();
    p.BackBufferWidth = 160;
    p.BackBufferHeight = 120;
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    DWORD value = 0;
    device->GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, DWORD(TRUE));
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_CCW));
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Width, 160u);
    EXPECT_EQ(vp.Height, 120u);
    // Clear is confined to the viewport, so the colour at the far corner (159, 119) shows that
    // both the target and the viewport took the new size. 10, 20, 30 is 0x0A141E in hex.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(10, 20, 30), 1.0f, 0), D3D_OK);
    const auto pixels = readBack();
    ASSERT_EQ(pixels.size(), 160u * 120u);
    EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, 159, 119), 0x0A141E));
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

} // namespace
