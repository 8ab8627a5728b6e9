/*
 * Exercises the basic promises of a freshly created device and of the Direct3D object behind it.
 * The clearing tests change the viewport, clear, and read pixels back on both sides of the
 * expected edges. The others compare answers with fixed values: error names, display modes, format
 * checks, surface descriptions and default states. They draw no geometry, and the default-state
 * test only makes sense on a device whose states nobody has changed yet.
 */
#include "DeviceFixture.h"

#include "platform/d3d9/DxErr.h"

#include <cstring>

using testsupport::colourNear;

namespace {

class DeviceBasics : public testsupport::DeviceFixture {};

TEST_F(DeviceBasics, ClearFillsOnlyTheViewport)
{
    // The viewport still covers the whole target, so this paints everything red as the background
    // for the smaller blue clear.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0), D3D_OK);
    // A viewport holds a corner and a size, so the last pixels inside are 40 + 100 - 1 = 139 and
    // 30 + 80 - 1 = 109. The reads below sit on these edges and one pixel beyond, where an error
    // of one would show.
    D3DVIEWPORT9 inset{40, 30, 100, 80, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&inset), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0), D3D_OK);
    D3DVIEWPORT9 read{};
    ASSERT_EQ(device->GetViewport(&read), D3D_OK);
    EXPECT_EQ(read.X, 40u);
    EXPECT_EQ(read.Width, 100u);
    const auto pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 40, 30), 0x0000FF));   // top-left of the viewport
    EXPECT_TRUE(colourNear(pixelAt(pixels, 139, 109), 0x0000FF)); // bottom-right of the viewport
    EXPECT_TRUE(colourNear(pixelAt(pixels, 39, 30), 0xFF0000));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 140, 109), 0xFF0000));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 40, 110), 0xFF0000));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 0, 0), 0xFF0000));
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceBasics, ClearRectanglesAreCutToTheViewport)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    // A D3DRECT holds two corners, the second exclusive. Cut to the viewport that starts at 10,
    // the square 0..19 shrinks to 10..19. Pixel 15 is therefore green, pixel 5 lies in the
    // rectangle but outside the viewport, and pixel 25 in the viewport but outside the rectangle.
    const D3DRECT rect{0, 0, 20, 20};
    D3DVIEWPORT9 inset{10, 10, 100, 100, 0.0f, 1.0f};
    device->SetViewport(&inset);
    ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0), D3D_OK);
    const auto pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 15, 15), 0x00FF00));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 5, 5), 0x000000));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 25, 15), 0x000000));
}

TEST_F(DeviceBasics, ErrorNamesCoverTheCodesTheLayerReturns)
{
    EXPECT_STREQ(DXGetErrorString9(D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL");
    EXPECT_STREQ(DXGetErrorString9(D3DERR_DEVICELOST), "D3DERR_DEVICELOST");
    EXPECT_STREQ(DXGetErrorString9(D3DOK_NOAUTOGEN), "D3DOK_NOAUTOGEN");
    EXPECT_STREQ(DXGetErrorString9(D3D_OK), "D3D_OK");
    // D3DOK_NOAUTOGEN is a success code other than D3D_OK, so callers that compare with D3D_OK
    // would take it for a failure.
    EXPECT_TRUE(SUCCEEDED(D3DOK_NOAUTOGEN));
}

TEST_F(DeviceBasics, AdapterModesAndCapabilities)
{
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 id{};
    EXPECT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_GT(std::strlen(id.Description), 0u);
    // Set by any matching mode in the loops, since the order of the list is not fixed; only 32-bit
    // colour counts.
    bool found1024 = false;
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        const UINT count = d3d->GetAdapterModeCount(0, format);
        EXPECT_GT(count, 0u);
        for (UINT i = 0; i < count; ++i) {
            D3DDISPLAYMODE mode{};
            ASSERT_EQ(d3d->EnumAdapterModes(0, format, i, &mode), D3D_OK);
            EXPECT_EQ(mode.Format, format);
            found1024 |= mode.Width == 1024 && mode.Height == 768 && format == D3DFMT_X8R8G8B8;
        }
    }
    EXPECT_TRUE(found1024);
    D3DDISPLAYMODE mode{};
    // Index 1000 stands for one past the end, which holds as long as fewer than 1001 modes are
    // listed.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1000, &mode), D3DERR_INVALIDCALL);
    // The standard numbering puts X1R5G5B5 above R5G6B5 above X8R8G8B8.
    EXPECT_GT(DWORD(D3DFMT_X1R5G5B5), DWORD(D3DFMT_R5G6B5));
    EXPECT_GT(DWORD(D3DFMT_R5G6B5), DWORD(D3DFMT_X8R8G8B8));

    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP);
    EXPECT_EQ(caps.MaxVertexBlendMatrices, 4u);
    EXPECT_EQ(caps.MaxVertexBlendMatrixIndex, 63u) << "a palette of 64 world matrices";

    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24X8), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8), D3D_OK);
    // A compressed texture can be created but gets no generated mip levels, and the answer says so
    // with a success code, not an error.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_DXT1), D3DOK_NOAUTOGEN);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFORMAT(12345)), D3DERR_NOTAVAILABLE);
    DWORD quality = 0;
    // The call returns the number of quality levels, so at least 1 is needed for level 0 to be
    // usable.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONMASKABLE, &quality), D3D_OK);
    EXPECT_GE(quality, 1u);

    IDirect3D9* back = nullptr;
    ASSERT_EQ(device->GetDirect3D(&back), D3D_OK);
    EXPECT_EQ(back, d3d);
    // GetDirect3D hands out a new reference even though it is the same object, so it has to be
    // given back.
    back->Release();
}

TEST_F(DeviceBasics, DescriptionsOfBackAndDepthBuffers)
{
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, kWidth);
    EXPECT_EQ(desc.Height, kHeight);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    depth->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_D24S8);
    EXPECT_EQ(desc.Usage, D3DUSAGE_DEPTHSTENCIL);
    D3DLOCKED_RECT locked{};
    // Direct3D 9 allows locking the back buffer only when that was asked for at creation.
    EXPECT_EQ(back->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
    back->Release();
    depth->Release();
}

// Other tests lean on these values when they set only the states they care about: stage 0
// modulates, stage 1 is off, and culling, depth test and lighting are on until switched off.
TEST_F(DeviceBasics, DefaultStateIsTheDocumentedOne)
{
    DWORD value = 0;
    device->GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, DWORD(TRUE));
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_CCW));
    device->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, DWORD(D3DZB_TRUE));
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_MODULATE));
    device->GetTextureStageState(0, D3DTSS_ALPHAOP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_SELECTARG1));
    device->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_DISABLE));
    device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, DWORD(D3DTADDRESS_WRAP));
    // Without a SetViewport call the viewport covers the whole target, which the full-target
    // clears rely on.
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, kWidth);
    EXPECT_EQ(vp.Height, kHeight);
}

} // namespace
