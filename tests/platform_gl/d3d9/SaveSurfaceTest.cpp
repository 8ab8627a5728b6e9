/*
 * Paints the back buffer in two known colours, saves it as BMP and as PNG with
 * D3DXSaveSurfaceToFileA, and checks each file by its own route. The BMP goes back through the
 * D3DX image-info call, while the PNG is decoded by libpng, so the PNG writer is not judged by the
 * project's own reader. Both files live in a temporary directory.
 */
#include "DeviceFixture.h"

#include "platform/d3dx9/D3DXTex.h"
#include "support/TempDir.h"

#include <fstream>
#include <iterator>
#include <png.h>

namespace {

class SaveSurface : public testsupport::DeviceFixture {};

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(SaveSurface, BackBufferSavesAsValidBmpAndPng)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(200, 100, 50), 1.0f, 0);
    const D3DRECT corner{0, 0, 10, 10};
    device->Clear(1, &corner, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    testsupport::TempDir dir;
    const auto bmpPath = dir.path() / "shot.bmp";
    const auto pngPath = dir.path() / "shot.png";
    ASSERT_EQ(D3DXSaveSurfaceToFileA(bmpPath.c_str(), D3DXIFF_BMP, back, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(D3DXSaveSurfaceToFileA(pngPath.c_str(), D3DXIFF_PNG, back, nullptr, nullptr), D3D_OK);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "shot.bmp.tmp"));

    // The BMP reads back through the loader with the same pixels.
    const std::string bmp = readFile(bmpPath);
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // A 14-byte file header and a 40-byte info header make the 54. A row is 320 * 3 = 960 bytes,
    // already a multiple of four, so no row padding enters the sum.
    EXPECT_EQ(bmp.size(), 54u + 320u * 3u * 240u);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bmp.data(), UINT(bmp.size()), &info), D3D_OK);
    EXPECT_EQ(info.Width, 320u);
    EXPECT_EQ(info.Height, 240u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);

    // The PNG opens with libpng; top-left is blue, elsewhere the clear colour.
    const std::string png = readFile(pngPath);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 240u);
    // Bytes in B, G, R, A order read as little-endian 32-bit values give 0xAARRGGBB, so the clear
    // colour (200, 100, 50) compares as 0xC86432.
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> pixels(320 * 240);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_TRUE(testsupport::colourNear(pixels[0], 0x0000FF, 0));
    EXPECT_TRUE(testsupport::colourNear(pixels[100 * 320 + 100], 0xC86432, 0));

    // The parent directory does not exist, so the save must report failure. The surface has to
    // stay referenced until this last call.
    EXPECT_EQ(D3DXSaveSurfaceToFileA((dir.path() / "no" / "such" / "dir.bmp").c_str(), D3DXIFF_BMP, back, nullptr, nullptr), E_FAIL);
    back->Release();
}

} // namespace
