// Sheet images on a headless device: tiles by the device's caps, their
// texture sizes and coordinates, their pixels, and the device lifecycle.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/PSDLayerImage.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/image/SheetText.h"
#include "platform/d3d9/Formats.h"
#include "platform/d3dx9/D3DXTex.h"
#include "support/TempDir.h"
#include "tools/psdgen/ByteBlock.h"

#include <functional>
#include <stdexcept>

using Brak::CRefPtr;
using Brak::JPictureSheetImage;

namespace {

// An image whose pixel (x, y) encodes x and y, counting its fills.
class CPatternImage : public JPictureSheetImage {
public:
    CPatternImage(int w, int h, std::int32_t format = FormatA8R8G8B8)
    {
        width = w;
        height = h;
        requestedFormat = format;
        rect = {0, 0, float(w), float(h)};
    }
    CPatternImage(const CPatternImage& source, Brak::CloneMap* map) : JPictureSheetImage(source, map) {}
    void clone(CRefPtr<Brak::JSceneGraphObject>& out, Brak::CloneMap* map) const override { cloneAs(*this, out, map); }

    static std::uint32_t pixel(int x, int y)
    {
        return 0xFF000000u | std::uint32_t(x & 0xFF) << 16 | std::uint32_t(y & 0xFF) << 8 | std::uint32_t((x >> 8) & 0xFF);
    }
    void fillSurface(IDirect3DSurface9* surface) override
    {
        ++fills;
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + std::ptrdiff_t(y) * locked.Pitch)[x] =
                    pixel(x, y);
        surface->UnlockRect();
    }

    int fills = 0;
};

void throwFatal(const std::string& text) { throw std::runtime_error(text); }

class SheetTiles : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        Brak::registerRenderSceneTypes();
        dir.write("Shaders/ui.fx", "technique t {}");
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
    }
    void TearDown() override
    {
        Brak::d3dx9test::clearHooks();
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        RenderFixture::TearDown();
    }
    // The device made again with the caps edit, then handed to the renderer.
    void start(std::function<void(D3DCAPS9&)> edit = {})
    {
        if (edit) {
            ASSERT_EQ(device->Release(), 0u);
            device = nullptr;
            Brak::d3d9test::setCapsEdit(std::move(edit));
            ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
                D3D_OK);
        }
        startDevice();
    }
    static std::function<void(D3DCAPS9&)> caps(UINT maxSize, DWORD bits)
    {
        return [=](D3DCAPS9& c) {
            c.MaxTextureWidth = c.MaxTextureHeight = maxSize;
            c.TextureCaps |= bits;
        };
    }
    static D3DSURFACE_DESC desc(const JPictureSheetImage::CTile& tile)
    {
        D3DSURFACE_DESC d{};
        if (tile.texture)
            tile.texture->GetLevelDesc(0, &d);
        return d;
    }
    static std::vector<JPictureSheetImage::CVertex> vertices(const JPictureSheetImage& image)
    {
        std::vector<JPictureSheetImage::CVertex> out(image.getTiles().size() * 4);
        void* data = nullptr;
        EXPECT_EQ(image.getVertexBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        std::memcpy(out.data(), data, out.size() * sizeof(out[0]));
        image.getVertexBuffer()->Unlock();
        return out;
    }
    // Texel (x, y) of a tile as A8R8G8B8.
    static std::uint32_t texel(const JPictureSheetImage::CTile& tile, int x, int y)
    {
        const D3DSURFACE_DESC d = desc(tile);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(tile.texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::uint32_t out = 0;
        const BYTE* row = static_cast<const BYTE*>(locked.pBits) + std::ptrdiff_t(y) * locked.Pitch;
        Brak::d3d9::decodeToArgb(d.Format, row + std::size_t(x) * Brak::d3d9::formatInfo(d.Format).bytes, locked.Pitch, 1, 1,
            &out);
        tile.texture->UnlockRect(0);
        return out;
    }

    testsupport::TempDir dir;
};

TEST_F(SheetTiles, PowerOfTwoDeviceGivesOneLargerTexture)
{
    start(caps(8192, D3DPTEXTURECAPS_POW2));
    CRefPtr<CPatternImage> image = new CPatternImage(300, 200);
    image->ensureValid();
    ASSERT_EQ(image->getTiles().size(), 1u);
    const auto& tile = image->getTiles()[0];
    EXPECT_EQ(desc(tile).Width, 512u);
    EXPECT_EQ(desc(tile).Height, 256u);
    EXPECT_EQ(tile.coveredWidth, 300);
    EXPECT_EQ(tile.coveredHeight, 200);
    const auto v = vertices(*image);
    // Corners shifted left half a pixel and down half a pixel.
    EXPECT_FLOAT_EQ(v[0].x, -0.5f);
    EXPECT_FLOAT_EQ(v[0].y, 0.5f);
    EXPECT_FLOAT_EQ(v[2].x, 299.5f);
    EXPECT_FLOAT_EQ(v[2].y, 200.5f);
    EXPECT_FLOAT_EQ(v[0].u, 0.0f);
    EXPECT_FLOAT_EQ(v[0].v, 0.0f);
    EXPECT_FLOAT_EQ(v[2].u, 300.0f / 512.0f);
    EXPECT_FLOAT_EQ(v[2].v, 200.0f / 256.0f);
    EXPECT_FLOAT_EQ(v[1].u, v[2].u);
    EXPECT_FLOAT_EQ(v[3].v, v[2].v);
    // Filled straight, once, with the image's pixels.
    EXPECT_EQ(image->fills, 1);
    EXPECT_TRUE(image->isFilled());
    EXPECT_EQ(texel(tile, 0, 0), CPatternImage::pixel(0, 0));
    EXPECT_EQ(texel(tile, 299, 199), CPatternImage::pixel(299, 199));
    image->fillTiles();
    EXPECT_EQ(image->fills, 1);
}

TEST_F(SheetTiles, WideLayerSplitsIntoOverlappingColumns)
{
    start(caps(2048, 0));
    CRefPtr<CPatternImage> image = new CPatternImage(3000, 8);
    image->ensureValid();
    EXPECT_EQ(image->tileWidth, 2048);
    ASSERT_EQ(image->getTiles().size(), 2u);
    const auto& first = image->getTiles()[0];
    const auto& second = image->getTiles()[1];
    EXPECT_EQ(first.x0, 0);
    EXPECT_EQ(second.x0, 2046);
    EXPECT_EQ(second.firstVertex, 4);
    EXPECT_EQ(desc(first).Width, 2048u);
    EXPECT_EQ(desc(second).Width, 954u); // cut back to what is left
    EXPECT_EQ(second.coveredWidth, 954);
    const auto v = vertices(*image);
    // The first column maps 2047 texels to 2046 pixels, the last 953 to 954.
    EXPECT_FLOAT_EQ(v[0].u, 0.0f);
    EXPECT_FLOAT_EQ(v[1].u, 2047.0f / 2048.0f);
    EXPECT_FLOAT_EQ(v[0].x, -0.5f);
    EXPECT_FLOAT_EQ(v[1].x, 2045.5f);
    EXPECT_FLOAT_EQ(v[4].u, 1.0f / 954.0f);
    EXPECT_FLOAT_EQ(v[5].u, 1.0f);
    EXPECT_FLOAT_EQ(v[4].x, 2045.5f);
    EXPECT_FLOAT_EQ(v[5].x, 2999.5f);
    EXPECT_FLOAT_EQ(v[6].v, 1.0f);
    // Through the scratch surface: each tile holds its part.
    EXPECT_EQ(image->fills, 1);
    EXPECT_EQ(texel(first, 2047, 7), CPatternImage::pixel(2047, 7));
    EXPECT_EQ(texel(second, 0, 0), CPatternImage::pixel(2046, 0));
    EXPECT_EQ(texel(second, 953, 5), CPatternImage::pixel(2999, 5));
}

TEST_F(SheetTiles, TilesGoColumnByColumnAndNarrowImagesKeepOneColumn)
{
    start(caps(64, 0));
    CRefPtr<CPatternImage> image = new CPatternImage(100, 100);
    image->rect = {10, 20, 210, 120}; // twice as wide as the pixels
    image->ensureValid();
    ASSERT_EQ(image->getTiles().size(), 4u);
    // Records at iy * nx + ix; quads in column order.
    EXPECT_EQ(image->getTiles()[0].firstVertex, 0);
    EXPECT_EQ(image->getTiles()[2].firstVertex, 4);
    EXPECT_EQ(image->getTiles()[1].firstVertex, 8);
    EXPECT_EQ(image->getTiles()[3].firstVertex, 12);
    EXPECT_EQ(image->getTiles()[3].x0, 62);
    EXPECT_EQ(image->getTiles()[3].y0, 62);
    const auto v = vertices(*image);
    // Tile (1, 0): x from 10 + 62 * 2 - 0.5, y from 20 + 0 + 0.5 to 20 + 62 + 0.5.
    EXPECT_FLOAT_EQ(v[8].x, 133.5f);
    EXPECT_FLOAT_EQ(v[10].x, 209.5f);
    EXPECT_FLOAT_EQ(v[8].y, 20.5f);
    EXPECT_FLOAT_EQ(v[10].y, 82.5f);
    EXPECT_FLOAT_EQ(v[10].v, 63.0f / 64.0f);
    EXPECT_EQ(texel(image->getTiles()[3], 37, 37), CPatternImage::pixel(99, 99));

    for (int w : {1, 2}) {
        CRefPtr<CPatternImage> narrow = new CPatternImage(w, 100);
        narrow->ensureValid();
        EXPECT_EQ(narrow->getTiles().size(), 2u) << w; // one column, two rows
        EXPECT_EQ(narrow->getTiles()[1].x0, 0);
    }
}

TEST_F(SheetTiles, ConditionalDevicesCutBackAllButBlockCompressedTiles)
{
    start(caps(8192, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL));
    CRefPtr<CPatternImage> plain = new CPatternImage(300, 200);
    plain->ensureValid();
    EXPECT_EQ(plain->tileWidth, 512);
    EXPECT_EQ(desc(plain->getTiles()[0]).Width, 300u);
    EXPECT_EQ(desc(plain->getTiles()[0]).Height, 200u);

    Brak::d3dx9test::setTextureFormatAnswer(D3DFMT_A8R8G8B8, D3DFMT_DXT1);
    CRefPtr<CPatternImage> compressed = new CPatternImage(300, 200);
    compressed->ensureValid();
    EXPECT_EQ(compressed->grantedFormat, D3DFMT_DXT1);
    EXPECT_EQ(desc(compressed->getTiles()[0]).Width, 512u);
    EXPECT_EQ(desc(compressed->getTiles()[0]).Height, 256u);
    EXPECT_EQ(desc(compressed->getTiles()[0]).Format, D3DFMT_DXT1);
}

TEST_F(SheetTiles, SquareOnlyDevicesSquareTheCutBackTiles)
{
    start(caps(8192, D3DPTEXTURECAPS_SQUAREONLY));
    CRefPtr<CPatternImage> image = new CPatternImage(300, 200);
    image->ensureValid();
    EXPECT_EQ(desc(image->getTiles()[0]).Width, 300u);
    EXPECT_EQ(desc(image->getTiles()[0]).Height, 300u);
    const auto v = vertices(*image);
    EXPECT_FLOAT_EQ(v[2].v, 200.0f / 300.0f);
}

TEST_F(SheetTiles, OneBitAlphaAnswerGivesFourBitAlphaTextures)
{
    start();
    Brak::d3dx9test::setTextureFormatAnswer(D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5);
    CRefPtr<CPatternImage> image = new CPatternImage(16, 16);
    image->ensureValid();
    EXPECT_EQ(image->grantedFormat, D3DFMT_A4R4G4B4);
    const auto& tile = image->getTiles()[0];
    EXPECT_EQ(desc(tile).Format, D3DFMT_A4R4G4B4);
    // Converted through the scratch surface.
    EXPECT_EQ(texel(tile, 15, 3), 0xFF000000u | (CPatternImage::pixel(15, 3) & 0x00F0F0F0u) |
                                      ((CPatternImage::pixel(15, 3) & 0x00F0F0F0u) >> 4));
}

TEST_F(SheetTiles, LifecycleLossResetDestroyAndInvalidation)
{
    start();
    CRefPtr<CPatternImage> empty = new CPatternImage(0, 5);
    empty->ensureValid();
    EXPECT_TRUE(empty->getTiles().empty());
    EXPECT_FALSE(empty->getVertexBuffer());
    EXPECT_EQ(empty->fills, 0);

    CRefPtr<CPatternImage> image = new CPatternImage(40, 30);
    CRefPtr<Brak::JPictureSheet> sheet = new Brak::JPictureSheet(image.get());
    sheet->ensureValid();
    image->ensureValid();
    IDirect3DTexture9* texture = image->getTiles()[0].texture;
    // Loss and reset keep the managed textures.
    Brak::restoreDevice(false);
    Brak::restoreDevice(true);
    EXPECT_EQ(image->getTiles()[0].texture.GetInterfacePtr(), texture);
    EXPECT_EQ(image->fills, 1);
    // The device going away releases the tiles and marks the sheet changed;
    // a new device builds and fills them again.
    Brak::setDevice(nullptr);
    EXPECT_TRUE(image->getTiles().empty());
    EXPECT_FALSE(image->isFilled());
    EXPECT_TRUE(sheet->isInvalid());
    startDevice();
    EXPECT_EQ(image->getTiles().size(), 1u);
    EXPECT_EQ(image->fills, 2);
    EXPECT_EQ(texel(image->getTiles()[0], 39, 29), CPatternImage::pixel(39, 29));
    // Invalidating the image unregisters it, which releases the tiles.
    image->markChanged();
    EXPECT_TRUE(image->getTiles().empty());
    EXPECT_FALSE(image->getVertexBuffer());
}

TEST_F(SheetTiles, LayerDataIsCheckedBeforeAnyTileIsMade)
{
    start();
    const auto previous = Brak::UI::setFatalFileErrorHandler(&throwFatal);
    CRefPtr<Brak::JPSDLayerImage> layer = new Brak::JPSDLayerImage();
    layer->width = 4;
    layer->height = 4;
    layer->requestedFormat = 21;
    layer->data = new psdgen::JByteBlock({0, 0, 1}, "menu.psd"); // raw, 1 byte of 16
    layer->channelCount = 1;
    layer->channels[0] = {0, 3};
    EXPECT_THROW(layer->ensureValid(), std::runtime_error);
    EXPECT_TRUE(layer->getTiles().empty());
    EXPECT_FALSE(layer->getVertexBuffer());
    Brak::UI::setFatalFileErrorHandler(previous);

    // Good data decodes into the tile.
    layer = new Brak::JPSDLayerImage();
    layer->width = 2;
    layer->height = 1;
    layer->requestedFormat = 21;
    layer->data = new psdgen::JByteBlock({0, 0, 10, 20, 0, 0, 30, 40}, "menu.psd");
    layer->channelCount = 2;
    layer->channels[0] = {0, 4};
    layer->channels[1] = {-1, 4};
    layer->ensureValid();
    ASSERT_EQ(layer->getTiles().size(), 1u);
    EXPECT_EQ(texel(layer->getTiles()[0], 0, 0), 0x1E0A0000u);
    EXPECT_EQ(texel(layer->getTiles()[0], 1, 0), 0x28140000u);
}

TEST_F(SheetTiles, TextImagesFillTheirPaintingAndSameTextFillsNothing)
{
    start();
    CRefPtr<Brak::JTextSheetImage> shared = new Brak::JTextSheetImage();
    shared->faces = {{"DejaVu Sans", 400, false}};
    shared->styles = {{0, 16, 0, 0, 0, 0, 0, 0}};
    shared->alignments = {0};
    shared->text = "Ag";
    CRefPtr<Brak::JTextSheet> first = new Brak::JTextSheet(shared.get());
    CRefPtr<Brak::JTextSheet> second = new Brak::JTextSheet(shared.get());
    first->ensureValid();
    second->ensureValid();
    shared->ensureValid();
    ASSERT_EQ(shared->getTiles().size(), 1u);
    EXPECT_TRUE(shared->isFilled());
    // The texture holds what painting gives.
    std::vector<std::uint32_t> painted(std::size_t(shared->width) * std::size_t(shared->height));
    shared->paint(reinterpret_cast<std::uint8_t*>(painted.data()), shared->width * 4, shared->width, shared->height);
    for (int y = 0; y < shared->height; ++y)
        for (int x = 0; x < shared->width; ++x)
            ASSERT_EQ(texel(shared->getTiles()[0], x, y), painted[std::size_t(y) * std::size_t(shared->width) + std::size_t(x)]);

    // The same text with the flag set: no new image, no new fill.
    IDirect3DTexture9* texture = shared->getTiles()[0].texture;
    Brak::setSheetText(first.get(), true, "Ag");
    EXPECT_EQ(first->getImage().get(), shared.get());
    EXPECT_EQ(shared->getTiles()[0].texture.GetInterfacePtr(), texture);

    // A new text: a new image for the first sheet only; the shared one keeps
    // its texture.
    Brak::setSheetText(first.get(), true, "Other");
    Brak::JTextSheetImage* changed = first->getTextImage();
    ASSERT_NE(changed, shared.get());
    changed->ensureValid();
    EXPECT_TRUE(changed->isFilled());
    EXPECT_EQ(second->getImage().get(), shared.get());
    EXPECT_EQ(shared->getTiles()[0].texture.GetInterfacePtr(), texture);
    EXPECT_EQ(shared->text, "Ag");
}

} // namespace
