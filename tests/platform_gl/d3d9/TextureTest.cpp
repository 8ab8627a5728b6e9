/*
 * Runs textures and surfaces through the ways pixels get in and out: image files in memory, raw
 * memory, locks, mip filtering, stretched copies and sprites. Most tests put known colours in,
 * draw or copy them to the back buffer, and compare single pixels from readBack(). Four colours,
 * one per quadrant, serve as the common pattern, because a flip, a swapped axis or a wrong row
 * order moves at least one of them. Each test creates its own objects and releases them before the
 * fixture takes the device down.
 */
#include "DeviceFixture.h"
#include "ImageFiles.h"

#include "platform/d3dx9/D3DXSprite.h"
#include "platform/d3dx9/D3DXTex.h"

#include <cstring>

using testsupport::colourNear;

namespace {

// The field order is the memory layout that kScreenFvf describes, so the two must change together.
// Positions are already in pixels, and an rhw of 1 keeps the texture coordinates linear across the
// quad.
struct ScreenVertex {
    float x, y, z, rhw;
    float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

// Red, green, blue and white, in the order top-left, top-right, bottom-left, bottom-right. The
// tests index it by quadrant.
const std::uint32_t kQuadrants[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};

class Textures : public testsupport::DeviceFixture {
protected:
    // Draws the texture over the whole target, texel-exact.
    void drawFullScreen(IDirect3DTexture9* texture)
    {
        // The half-pixel shift lines up texel centres with Direct3D 9's whole-number pixel
        // centres. The quad spans -0.5 to kWidth - 0.5 and so covers each pixel of the target
        // once.
        const float w = float(kWidth) - 0.5f, h = float(kHeight) - 0.5f;
        const ScreenVertex vertices[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0}, {w, -0.5f, 0.5f, 1, 1, 0}, {-0.5f, h, 0.5f, 1, 0, 1}, {w, h, 0.5f, 1, 1, 1}};
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(vertices), 0, kScreenFvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices, sizeof(vertices));
        vb->Unlock();
        // Culling is off so that the quad shows whatever the winding of its strip.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTexture(0, texture);
        device->SetFVF(kScreenFvf);
        device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        // The device lets go of the buffer and the texture here, so the releases that follow, in
        // this helper and in the caller, drop the remaining references.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetTexture(0, nullptr);
        vb->Release();
    }

    // Samples one point well inside each quadrant, away from the seams in the middle, where
    // filtering could mix two colours.
    void expectQuadrants(const std::vector<std::uint32_t>& pixels)
    {
        EXPECT_TRUE(colourNear(pixelAt(pixels, 40, 30), kQuadrants[0]));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 280, 30), kQuadrants[1]));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 40, 210), kQuadrants[2]));
        EXPECT_TRUE(colourNear(pixelAt(pixels, 280, 210), kQuadrants[3]));
    }
};

TEST_F(Textures, TexturedQuadFromTga)
{
    const std::string tga = testsupport::makeTga(2, 2, {kQuadrants[0], kQuadrants[1], kQuadrants[2], kQuadrants[3]});
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info{};
    // One level and no filter keep the 2x2 texels as they are in the file. The unknown format
    // leaves the choice to the loader, and the info structure reports what the file itself holds.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, tga.data(), UINT(tga.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                  D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0, &info, nullptr, &texture),
        D3D_OK);
    EXPECT_EQ(info.Width, 2u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    drawFullScreen(texture);
    expectQuadrants(readBack());
    texture->Release();
}

TEST_F(Textures, TexturedQuadFromDxt1Dds)
{
    // The quadrant colours again, as 5-6-5 values: 0xF800 fills the five red bits, 0x07E0 the six
    // green, 0x001F the five blue. They decode to the same full-range colours, so expectQuadrants
    // serves both file types.
    const std::uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    const std::string dds = testsupport::makeDxt1(colours);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(dds.data(), UINT(dds.size()), &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_DXT1);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    EXPECT_EQ(info.Width, 8u);
    IDirect3DTexture9* texture = nullptr;
    // Level count and format are both taken from the file, so the blocks need no decoding or
    // re-encoding and the single stored level stays single.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, dds.data(), UINT(dds.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                  D3DX_FROM_FILE, 0, D3DFMT_FROM_FILE, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
        D3D_OK);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1) << "compressed data is kept as stored";
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    drawFullScreen(texture);
    expectQuadrants(readBack());
    texture->Release();
}

TEST_F(Textures, TextureTransformMovesCoordinates)
{
    const std::string tga = testsupport::makeTga(2, 2, {kQuadrants[0], kQuadrants[1], kQuadrants[2], kQuadrants[3]});
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, tga.data(), UINT(tga.size()), 0, 0, 1, 0, D3DFMT_UNKNOWN,
                  D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
        D3D_OK);
    struct Vertex {
        float x, y, z, u, v;
    };
    // The whole clip square; u, v run 0..1 from the top-left.
    const Vertex vertices[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(vertices), 0, D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices, sizeof(vertices));
    vb->Unlock();
    // A 2D coordinate meets the matrix as (u, v, 1, 0): translation sits in the third row.
    D3DMATRIX shift{};
    shift._11 = shift._22 = shift._33 = shift._44 = 1.0f;
    // Moves u by half the texture. At x = 40, u is about 0.13 and becomes 0.63, the right column,
    // so green shows where red was. At x = 280, 0.88 becomes 1.38 and wraps to 0.38, the left
    // column.
    shift._31 = 0.5f;
    device->SetTransform(D3DTS_TEXTURE0, &shift);
    // The matrix has no effect on the coordinates until this stage state asks for two transformed
    // components.
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    // The vertices carry neither normal nor colour, so with lighting on the result would depend on
    // lights and material instead of the texture alone.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTexture(0, texture);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetTexture(0, nullptr);
    const auto pixels = readBack();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 40, 30), kQuadrants[1]));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 280, 30), kQuadrants[0]));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 40, 210), kQuadrants[3]));

    // MultiplyTransform puts the new matrix first: state = m * state.
    D3DMATRIX scale{};
    scale._11 = 2.0f;
    scale._22 = scale._33 = scale._44 = 1.0f;
    ASSERT_EQ(device->MultiplyTransform(D3DTS_TEXTURE0, &scale), D3D_OK);
    D3DMATRIX product{};
    device->GetTransform(D3DTS_TEXTURE0, &product);
    EXPECT_FLOAT_EQ(product._11, 2.0f);
    // This entry tells the two orders apart. With the scale first, row three is kept and stays
    // 0.5; the other way round the shift would be scaled as well, to 0.5 * 2 = 1. The _11 entry is
    // 2 in both orders.
    EXPECT_FLOAT_EQ(product._31, 0.5f);
    vb->Release();
    texture->Release();
}

TEST_F(Textures, BadImagesAreInvalidData)
{
    const std::uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    const std::string dds = testsupport::makeDxt1(colours);
    const std::string tga = testsupport::makeTga(2, 2, {1, 2, 3, 4});
    // A file cut short has no info, whether its header or its data is
    // short, and does not load.
    const struct {
        // The cuts are chosen by header size. A DDS header with its magic takes 128 bytes, so 100
        // ends inside it. A TGA header takes 18, so 20 leaves just two bytes of pixels. An 8x8
        // image has at most four levels (8, 4, 2, 1), so nine cannot be right.
        std::string bytes;
        HRESULT info;
    } cases[] = {
        {std::string("garbage that is not an image"), D3DXERR_INVALIDDATA},
        {dds.substr(0, dds.size() - 1), D3DXERR_INVALIDDATA},             // truncated data
        {dds.substr(0, 100), D3DXERR_INVALIDDATA},                        // truncated header
        {tga.substr(0, 20), D3DXERR_INVALIDDATA},                         // truncated pixels
        {testsupport::ddsHeader(0, 8, 1, 0x4, 0x31545844), D3DXERR_INVALIDDATA}, // zero width
        {testsupport::ddsHeader(8, 8, 9, 0x4, 0x31545844), D3DXERR_INVALIDDATA}, // more levels than the size allows
        {testsupport::ddsHeader(8, 8, 1, 0x4, 0x12345678), D3DXERR_INVALIDDATA}, // unknown FourCC
        {testsupport::ddsHeader(100000, 8, 1, 0x4, 0x31545844), D3DXERR_INVALIDDATA},
    };
    int index = 0;
    for (const auto& [bytes, infoResult] : cases) {
        SCOPED_TRACE(index++);
        D3DXIMAGE_INFO info{};
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), &info), infoResult);
        EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, bytes.data(), UINT(bytes.size()), &texture), D3DXERR_INVALIDDATA);
        // A failed load must not hand out a pointer, since the caller would have nothing valid to
        // release.
        EXPECT_EQ(texture, nullptr);
    }
}

TEST_F(Textures, MipChainAndFilterTexture)
{
    IDirect3DTexture9* texture = nullptr;
    // A level count of zero asks for the full chain: 4x2, 2x1 and 1x1.
    ASSERT_EQ(device->CreateTexture(4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Two black and two white texels per row make each 2x2 box uniform, so level 1 comes out as
    // exactly black and white. Only level 2 has to average.
    const std::uint32_t top[4] = {0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF};
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, top, sizeof(top));
    texture->UnlockRect(0);
    ASSERT_EQ(D3DXFilterTexture(texture, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
    ASSERT_EQ(texture->LockRect(1, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* level1 = static_cast<const std::uint32_t*>(locked.pBits);
    EXPECT_EQ(level1[0], 0xFF000000u);
    EXPECT_EQ(level1[1], 0xFFFFFFFFu);
    texture->UnlockRect(1);
    ASSERT_EQ(texture->LockRect(2, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The mean of 0 and 255 is 127.5, so either rounding is accepted through the tolerance of 1.
    EXPECT_TRUE(colourNear(*static_cast<const std::uint32_t*>(locked.pBits), 0x808080, 1));
    texture->UnlockRect(2);

    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    D3DSURFACE_DESC desc{};
    level->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    level->Release();

    IDirect3DTexture9* again = nullptr;
    // QueryInterface returns the same object with one more reference, which is why both pointers
    // are released.
    ASSERT_EQ(texture->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&again)), D3D_OK);
    EXPECT_EQ(again, texture);
    again->Release();
    texture->Release();
}

TEST_F(Textures, CheckTextureRequirements)
{
    // Zero stands for "choose for me": the width becomes 256 and the level count the full chain.
    // The height of 300 is kept, as this device does not demand powers of two. The larger side,
    // 300, halves down to 1 in eight steps, which makes nine levels.
    UINT w = 0, h = 300, levels = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    EXPECT_EQ(D3DXCheckTextureRequirements(device, &w, &h, &levels, 0, &format, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(h, 300u);
    EXPECT_EQ(levels, 9u);
    EXPECT_EQ(format, D3DFMT_A8R8G8B8);

    format = D3DFMT_DXT1;
    levels = 0;
    // D3DOK_NOAUTOGEN is a success code, so a check for failure alone would miss that mipmaps are
    // not generated for this format. The size pointers may be null when only levels and format
    // matter.
    EXPECT_EQ(D3DXCheckTextureRequirements(device, nullptr, nullptr, &levels, D3DUSAGE_AUTOGENMIPMAP, &format, D3DPOOL_MANAGED), D3DOK_NOAUTOGEN);
    format = D3DFMT_A8R8G8B8;
    EXPECT_EQ(D3DXCheckTextureRequirements(device, nullptr, nullptr, &levels, D3DUSAGE_AUTOGENMIPMAP, &format, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(levels, 1u);
}

TEST_F(Textures, LoadSurfaceFromMemoryWithNegativePitchAndStretchToBackBuffer)
{
    // 2x2 source stored bottom row first; a negative pitch reads it top-down.
    const std::uint32_t rows[4] = {kQuadrants[2], kQuadrants[3], kQuadrants[0], kQuadrants[1]};
    IDirect3DSurface9* system = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
    const RECT src{0, 0, 2, 2};
    // The pointer starts at the image's top row, which is the second one in memory, and the pitch
    // of -8 bytes, passed as unsigned, steps back two pixels to the row before it. The destination
    // rectangle is also 2x2, so only the surface's top-left corner is filled.
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(system, nullptr, &src, &rows[2], D3DFMT_A8R8G8B8, UINT(-8), nullptr, &src,
                  D3DX_FILTER_POINT, 0),
        D3D_OK);
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // Copy the 4x4 surface's top-left 2x2 texels into a 64x32 area at (100, 50).
    const RECT from{0, 0, 2, 2}, to{100, 50, 164, 82};
    ASSERT_EQ(device->StretchRect(system, &from, back, &to, D3DTEXF_POINT), D3D_OK);
    // A null destination means the whole back buffer, so this call paints over the area just
    // drawn. That is why the first copy is repeated below before the pixels are read.
    EXPECT_EQ(device->StretchRect(system, &from, back, nullptr, D3DTEXF_NONE), D3D_OK);
    // The right and bottom edges lie beyond the 320x240 target. The call is expected to be
    // refused, not clipped.
    const RECT outside{300, 200, 400, 300};
    EXPECT_EQ(device->StretchRect(system, &from, back, &outside, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    device->StretchRect(system, &from, back, &to, D3DTEXF_POINT);
    const auto pixels = readBack();
    // Each source texel covers 32x16 pixels of the 64x32 area. An offset of 62 gives column 62 /
    // 32 = 1, and an offset of 30 gives row 30 / 16 = 1, so the four points hit the four texels.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 101, 51), kQuadrants[0]));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 162, 51), kQuadrants[1]));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 101, 80), kQuadrants[2]));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 162, 80), kQuadrants[3]));

    // Colour fill of a rectangle of the back buffer.
    const RECT fill{0, 0, 10, 10};
    ASSERT_EQ(device->ColorFill(back, &fill, D3DCOLOR_XRGB(9, 8, 7)), D3D_OK);
    EXPECT_TRUE(colourNear(pixelAt(readBack(), 5, 5), 0x090807, 0));
    back->Release();
    system->Release();
}

// Pixels of the surface's own format and size: the surface holds what a
// load converting from another format holds, and a texture level drawn
// before shows the new pixels when drawn again.
TEST_F(Textures, LoadSurfaceFromMemoryInTheSurfacesOwnFormat)
{
    // 4x2 pixels, bottom row first, with stray bytes where alpha would be.
    const std::uint32_t rows[8] = {0x12345678, 0x00ABCDEF, 0x7F010203, 0xFFFEFDFC,
                                   0x80102030, 0x01405060, 0x00708090, 0x33A0B0C0};
    const RECT src{0, 0, 4, 2}, part{1, 1, 5, 3};
    IDirect3DSurface9* copied = nullptr;
    IDirect3DSurface9* converted = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(6, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copied, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(6, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &converted, nullptr), D3D_OK);
    // Source and surface share a format here, while the next load names A8R8G8B8 for the same
    // bytes and so has to convert. Both begin at the image's top row, rows[4], and step back 16
    // bytes to rows[0].
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(copied, nullptr, &part, &rows[4], D3DFMT_X8R8G8B8, UINT(-16), nullptr, &src,
                  D3DX_FILTER_NONE, 0),
        D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(converted, nullptr, &part, &rows[4], D3DFMT_A8R8G8B8, UINT(-16), nullptr, &src,
                  D3DX_FILTER_NONE, 0),
        D3D_OK);
    D3DLOCKED_RECT a{}, b{};
    ASSERT_EQ(copied->LockRect(&a, nullptr, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(converted->LockRect(&b, nullptr, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(a.Pitch, b.Pitch);
    // Compares whole rows, not just the loaded rectangle, so a write outside it by one of the two
    // loads would show as well.
    EXPECT_EQ(std::memcmp(a.pBits, b.pBits, std::size_t(a.Pitch) * 4), 0);
    // The rectangle starts at row 1, column 1. Its first pixel comes from 0x80102030 and its last
    // in that row from 0x33A0B0C0; in both, the stray top byte must read back as 0xFF.
    const auto* top = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(a.pBits) + a.Pitch);
    EXPECT_EQ(top[1], 0xFF102030u);
    EXPECT_EQ(top[4], 0xFFA0B0C0u);
    copied->UnlockRect();
    converted->UnlockRect();
    copied->Release();
    converted->Release();

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    const RECT two{0, 0, 2, 2};
    const std::uint32_t first[4] = {kQuadrants[0], kQuadrants[1], kQuadrants[2], kQuadrants[3]};
    const std::uint32_t second[4] = {kQuadrants[3], kQuadrants[2], kQuadrants[1], kQuadrants[0]};
    // The second round loads the reversed colours into the same level after it has been drawn. A
    // draw that reused the texels uploaded in the first round would show the old order.
    for (const std::uint32_t* pixels : {first, second}) {
        ASSERT_EQ(D3DXLoadSurfaceFromMemory(level, nullptr, nullptr, pixels, D3DFMT_X8R8G8B8, 8, nullptr, &two,
                      D3DX_FILTER_NONE, 0),
            D3D_OK);
        drawFullScreen(texture);
        const auto shown = readBack();
        EXPECT_TRUE(colourNear(pixelAt(shown, 40, 30), pixels[0]));
        EXPECT_TRUE(colourNear(pixelAt(shown, 280, 30), pixels[1]));
        EXPECT_TRUE(colourNear(pixelAt(shown, 40, 210), pixels[2]));
        EXPECT_TRUE(colourNear(pixelAt(shown, 280, 210), pixels[3]));
    }
    level->Release();
    texture->Release();
}

// StretchRect with buffers kept between calls: each call shows its own
// source, whatever size the calls before it had.
TEST_F(Textures, StretchRectShowsEachCallsOwnPixels)
{
    // 4x4 source, each pixel its own colour.
    IDirect3DSurface9* source = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &source, nullptr), D3D_OK);
    std::uint32_t pixels[16];
    // Red climbs by 15 per pixel, green falls by 15 and blue climbs by 3, from 0xFF00E100 at index
    // 0 to 0xFFE1002D at index 15. No two pixels are alike, so a wrong row or column cannot pass
    // unnoticed.
    for (std::uint32_t i = 0; i < 16; ++i)
        pixels[i] = 0xFF000000u | (i * 0x0F0000u) | ((15 - i) * 0x000F00u) | (i * 3u);
    const RECT whole{0, 0, 4, 4};
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(source, nullptr, nullptr, pixels, D3DFMT_X8R8G8B8, 16, nullptr, &whole,
                  D3DX_FILTER_NONE, 0),
        D3D_OK);
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    struct Case {
        const char* what;
        RECT from, to;
        D3DTEXTUREFILTERTYPE filter;
    };
    // The whole source at its size, a part of it at its size, the whole
    // doubled (rows repeat) and halved (columns skipped), and the part again
    // after the larger call.
    const Case cases[] = {
        {"whole, same size", whole, {10, 10, 14, 14}, D3DTEXF_NONE},
        {"part, same size", {1, 1, 3, 3}, {20, 10, 22, 12}, D3DTEXF_NONE},
        {"whole, doubled", whole, {30, 10, 38, 18}, D3DTEXF_POINT},
        {"whole, halved and widened", whole, {50, 10, 52, 16}, D3DTEXF_NONE},
        {"part after a larger call", {1, 2, 4, 4}, {40, 10, 43, 12}, D3DTEXF_LINEAR},
    };
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // All copies run before the one readback, and their target rectangles do not overlap. A call
    // that wrote another call's pixels is thus still visible at the end.
    for (const Case& c : cases)
        ASSERT_EQ(device->StretchRect(source, &c.from, back, &c.to, c.filter), D3D_OK) << c.what;
    const auto shown = readBack();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LONG sw = c.from.right - c.from.left, dw = c.to.right - c.to.left;
        const LONG sh = c.from.bottom - c.from.top, dh = c.to.bottom - c.to.top;
        for (LONG y = 0; y < dh; ++y)
            for (LONG x = 0; x < dw; ++x) {
                // Integer division picks the source texel. Doubling four columns to eight gives 0,
                // 0, 1, 1, 2, 2, 3, 3; halving gives 0 and 2. Four rows spread over six give 0, 0,
                // 1, 2, 2, 3. The linear case keeps its size, so no blending enters there.
                const LONG sx = c.from.left + x * sw / dw, sy = c.from.top + y * sh / dh;
                EXPECT_EQ(pixelAt(shown, UINT(c.to.left + x), UINT(c.to.top + y)), pixels[sy * 4 + sx])
                    << "at " << x << ", " << y;
            }
    }
    back->Release();
    source->Release();
}

TEST_F(Textures, LoadSurfaceFromFileInMemoryIntoPartOfASurface)
{
    const std::string tga = testsupport::makeTga(2, 2, {kQuadrants[0], kQuadrants[1], kQuadrants[2], kQuadrants[3]});
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &surface, nullptr), D3D_OK);
    // The 2x2 image is stretched over a 4x4 corner, so each texel fills 2x2 pixels. Columns 4 and
    // 5 come from the left half of the image, 6 and 7 from the right.
    const RECT dest{4, 4, 8, 8};
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, &dest, tga.data(), UINT(tga.size()), nullptr, D3DX_FILTER_POINT, 0, &info), D3D_OK);
    EXPECT_EQ(info.Height, 2u);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Reads a 16-bit pixel straight from the locked memory, so it may only be called before
    // UnlockRect.
    auto at = [&](int x, int y) { return *reinterpret_cast<const WORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * 2); };
    EXPECT_EQ(at(4, 4), 0xF800);
    EXPECT_EQ(at(7, 4), 0x07E0);
    EXPECT_EQ(at(4, 7), 0x001F);
    // A pixel outside the destination rectangle has to keep the zero it had before the load.
    EXPECT_EQ(at(0, 0), 0x0000);
    surface->UnlockRect();
    // Starts with the BMP signature but has no valid header behind it, so matching the first two
    // bytes must not be enough to accept a file.
    const std::string bad = "BMnot really";
    EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, bad.data(), UINT(bad.size()), nullptr, D3DX_DEFAULT, 0, nullptr), D3DXERR_INVALIDDATA);
    surface->Release();
}

TEST_F(Textures, SpriteFollowsTheLostResetProtocol)
{
    ID3DXSprite* sprite = nullptr;
    ASSERT_EQ(D3DXCreateSprite(device, &sprite), D3D_OK);
    const std::string tga = testsupport::makeTga(2, 2, {kQuadrants[0], kQuadrants[1], kQuadrants[2], kQuadrants[3]});
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, tga.data(), UINT(tga.size()), 0, 0, 1, 0, D3DFMT_UNKNOWN,
                  D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
        D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND), D3D_OK);
    const D3DVECTOR position{10, 20, 0};
    ASSERT_EQ(sprite->Draw(texture, nullptr, nullptr, &position, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);
    const auto pixels = readBack();
    // The 2x2 sprite covers x from 10 to 11 and y from 20 to 21. The third point, (12, 22), lies
    // just past its corner and must still show the clear colour.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 10, 20), kQuadrants[0]));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 11, 21), kQuadrants[3]));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 12, 22), 0x000000));
    DWORD cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(cull, DWORD(D3DCULL_CCW)) << "the sprite restores the device state";

    D3DPRESENT_PARAMETERS p = defaultParameters();
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL) << "the sprite's buffer is in the DEFAULT pool";
    // The order matters: OnLostDevice makes the sprite give up its buffer, only then can Reset
    // succeed, and OnResetDevice follows on the working device. The managed texture does not stand
    // in the way and stays alive throughout.
    sprite->OnLostDevice();
    EXPECT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(sprite->OnResetDevice(), D3D_OK);
    texture->Release();
    sprite->Release();
}

} // namespace
