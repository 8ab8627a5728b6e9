// Layered images drawn on a headless 320x240 device with the game's
// interface effect: exact colours of opaque, half-transparent, hidden and
// multiply layers, a text layer against a reference image, and the same
// pixels whatever states a previous draw left, after a lost device and on a
// new device.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/LayeredImageReader.h"
#include "engine/ui/image/PSDLayerImage.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/image/TextSheet.h"
#include "platform/d3dx9/D3DXTex.h"
#include "support/TempDir.h"
#include "tools/psdgen/ByteBlock.h"
#include "tools/psdgen/PsdGen.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

using Brak::CRefPtr;

namespace {

constexpr std::uint32_t kClear = 0x102030;
// The base layer and where the others lie on it (top, left, bottom, right).
constexpr std::uint32_t kBase = 0xC86432;
constexpr int baseTop = 20, baseLeft = 20, baseBottom = 120, baseRight = 300;
constexpr int halfTop = 40, halfLeft = 40, halfBottom = 80, halfRight = 100;
constexpr int hiddenLeft = 120, hiddenRight = 160;
constexpr int shadeLeft = 180, shadeRight = 240;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The image of the tests: a base, a blue layer at opacity 128 over it, a
// hidden green one, a multiply layer and a line of text.
psdgen::Document layersDocument()
{
    psdgen::Document d;
    d.layers.push_back(psdgen::solidLayer("base", baseTop, baseLeft, baseBottom, baseRight, 200, 100, 50));
    d.layers.push_back(psdgen::solidLayer("half", halfTop, halfLeft, halfBottom, halfRight, 0, 0, 255, 255));
    d.layers.back().opacity = 128;
    d.layers.push_back(psdgen::solidLayer("hidden", halfTop, hiddenLeft, halfBottom, hiddenRight, 0, 255, 0, 255));
    d.layers.back().flags = 2;
    d.layers.push_back(psdgen::solidLayer("shade", halfTop, shadeLeft, halfBottom, shadeRight, 128, 64, 255, 255));
    d.layers.back().blendKey = "mul ";

    psdgen::Text text;
    text.tx = 40;
    text.ty = 170;
    text.faces = {psdgen::Face{3, "DejaVuSans", "DejaVu Sans", "Book", {}}};
    text.styles = {psdgen::Style{5, 3, 16, 0, 0, 0, 0, 0, 0}};
    text.lines = {psdgen::textLine("Sheets: Ag 128%", 5)};
    text.colour[0] = 65535;
    text.colour[1] = 58000;
    text.colour[2] = 0;
    psdgen::Layer label = psdgen::solidLayer("label", 150, 40, 190, 240, 0, 0, 0, 0);
    label.text = text;
    d.layers.push_back(label);
    return d;
}

class SheetDraw : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        Brak::registerRenderSceneTypes();
        dir.write("Shaders/ui.fx", readFile(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/ui.fx"));
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        previous = Brak::UI::setFatalFileErrorHandler([](const std::string& text) { throw std::runtime_error(text); });
        startDevice();
        scene = load(layersDocument());
    }
    void TearDown() override
    {
        scene = nullptr;
        Brak::UI::setFatalFileErrorHandler(previous);
        Brak::setDevice(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        RenderFixture::TearDown();
    }

    static CRefPtr<Brak::JScene> load(const psdgen::Document& document)
    {
        CRefPtr<Brak::JScene> out;
        CRefPtr<JMappedMemory> file(new psdgen::JByteBlock(psdgen::write(document), "ui/layers.psd"));
        Brak::loadLayeredImage(out, file);
        return out;
    }

    // The scene drawn over the clear colour, read back.
    std::vector<std::uint32_t> draw()
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        Brak::IRenderContext plain;
        scene->render(true, plain);
        Brak::endScene();
        return readBack();
    }

    // The device released and made again, then handed to the renderer.
    void recreateDevice()
    {
        Brak::setDevice(nullptr);
        ASSERT_EQ(device->Release(), 0u);
        device = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
            D3D_OK);
        startDevice();
    }

    // Pixels of the reference PNG below tests/data, or empty when absent.
    std::vector<std::uint32_t> reference(const std::string& name)
    {
        const std::string path = std::string(BRAK_TEST_DATA_DIR) + "/ui/sheets/" + name;
        if (!std::filesystem::exists(path))
            return {};
        const std::string png = readFile(path);
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr),
            D3D_OK);
        EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, png.data(), UINT(png.size()), nullptr,
                      D3DX_FILTER_NONE, 0, nullptr),
            D3D_OK);
        std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < kHeight; ++y)
            std::memcpy(&pixels[std::size_t(y) * kWidth], static_cast<const BYTE*>(locked.pBits) + std::ptrdiff_t(y) * locked.Pitch,
                kWidth * 4);
        surface->UnlockRect();
        surface->Release();
        return pixels;
    }
    // With BRAK_WRITE_REFERENCES set, the back buffer becomes the reference
    // (to be checked by eye before it is committed).
    void writeReference(const std::string& name)
    {
        const char* folder = std::getenv("BRAK_WRITE_REFERENCES");
        if (!folder || !*folder)
            return;
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        std::filesystem::create_directories(folder);
        EXPECT_EQ(D3DXSaveSurfaceToFileA((std::string(folder) + "/" + name).c_str(), D3DXIFF_PNG, back, nullptr, nullptr),
            D3D_OK);
        back->Release();
    }

    testsupport::TempDir dir;
    Brak::UI::FatalFileErrorHandler previous = nullptr;
    CRefPtr<Brak::JScene> scene;
};

// Channel-wise (c1 * c2) / 255 and the blend c1 * a + c2 * (255 - a), / 255.
std::uint32_t channels(int r, int g, int b) { return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b); }
int red(std::uint32_t c) { return int(c >> 16 & 0xFF); }
int green(std::uint32_t c) { return int(c >> 8 & 0xFF); }
int blue(std::uint32_t c) { return int(c & 0xFF); }

TEST_F(SheetDraw, LayersDrawTheirExactColoursOneRowDown)
{
    const auto pixels = draw();
    using testsupport::colourNear;
    // The opaque base fills its rectangle shifted one row down: rows 21..120,
    // columns 20..299.
    for (int x : {baseLeft, baseLeft + 1, 150, baseRight - 1}) {
        EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), baseTop), kClear, 0)) << x;
        EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), baseTop + 1), kBase, 0)) << x;
        EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), baseBottom), kBase, 0)) << x;
        EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), baseBottom + 1), kClear, 0)) << x;
    }
    for (int y : {baseTop + 1, 60, baseBottom}) {
        EXPECT_TRUE(colourNear(pixelAt(pixels, baseLeft - 1, UINT(y)), kClear, 0)) << y;
        EXPECT_TRUE(colourNear(pixelAt(pixels, baseLeft, UINT(y)), kBase, 0)) << y;
        EXPECT_TRUE(colourNear(pixelAt(pixels, baseRight - 1, UINT(y)), kBase, 0)) << y;
        EXPECT_TRUE(colourNear(pixelAt(pixels, baseRight, UINT(y)), kClear, 0)) << y;
    }

    // Opacity 128 over the base: 128/255 of the layer, 127/255 of the base.
    const std::uint32_t half = channels((200 * 127 + 127) / 255, (100 * 127 + 127) / 255, (255 * 128 + 50 * 127 + 127) / 255);
    for (auto [x, y] : {std::pair{halfLeft, halfTop + 1}, std::pair{halfRight - 1, halfBottom}, std::pair{70, 60}})
        EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), UINT(y)), half, 1)) << x << "," << y;
    EXPECT_TRUE(colourNear(pixelAt(pixels, halfLeft - 1, 60), kBase, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, halfRight, 60), kBase, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 70, halfTop), kBase, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 70, halfBottom + 1), kBase, 0));

    // The hidden layer draws nothing.
    for (int x = hiddenLeft; x < hiddenRight; x += 7)
        for (int y = halfTop; y <= halfBottom; y += 5)
            ASSERT_TRUE(colourNear(pixelAt(pixels, UINT(x), UINT(y)), kBase, 0)) << x << "," << y;

    // Multiply: the destination times the layer's colour / 255.
    const std::uint32_t shaded = channels(200 * 128 / 255, 100 * 64 / 255, 50);
    for (auto [x, y] : {std::pair{shadeLeft, halfTop + 1}, std::pair{shadeRight - 1, halfBottom}, std::pair{200, 60}})
        EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), UINT(y)), shaded, 1)) << x << "," << y;
    EXPECT_TRUE(colourNear(pixelAt(pixels, shadeLeft - 1, 60), kBase, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, shadeRight, 60), kBase, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, 200, halfTop), kBase, 0));

    // The multiply sheet drew with a private copy of the shared material.
    auto* shade = dynamic_cast<Brak::JPictureSheet*>(scene->namedNodes.at("shade").get());
    auto* base = dynamic_cast<Brak::JPictureSheet*>(scene->namedNodes.at("base").get());
    ASSERT_TRUE(shade && base);
    EXPECT_EQ(shade->getMaterial()->getModeWord(Brak::JMaterial2::BlendMode), 3u);
    EXPECT_EQ(base->getMaterial()->getModeWord(Brak::JMaterial2::BlendMode), 0u);
}

// A 4 x 4 layer at the image's origin, every texel its own colour. The
// quad spans x -0.5 .. 3.5 and y 0.5 .. 4.5 in pixel space, which the
// image's root maps straight onto the screen; with Direct3D's pixel centres
// on whole coordinates and its top-left rule, columns 0-3 and rows 1-4 are
// covered, texel for pixel: the sheet sits one row down.
TEST_F(SheetDraw, AFourByFourSheetAtTheOriginCoversColumns0To3AndRows1To4)
{
    auto texel = [](int column, int row) { return channels(40 + 50 * column, 40 + 50 * row, 200); };
    psdgen::Layer layer = psdgen::solidLayer("corner", 0, 0, 4, 4, 0, 0, 0, 255);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            const std::size_t i = std::size_t(row) * 4 + std::size_t(column);
            // Channels: transparency, red, green, blue.
            layer.channels[1].plane[i] = std::uint8_t(red(texel(column, row)));
            layer.channels[2].plane[i] = std::uint8_t(green(texel(column, row)));
            layer.channels[3].plane[i] = std::uint8_t(blue(texel(column, row)));
        }
    }
    psdgen::Document document;
    document.layers = {layer};
    scene = load(document);
    const auto pixels = draw();
    using testsupport::colourNear;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(column), UINT(row + 1)), texel(column, row), 0))
                << "texel " << column << "," << row;
    // Nothing above, below or to the right of it.
    for (int x = 0; x <= 4; ++x) {
        EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), 0), kClear, 0)) << x;
        EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), 5), kClear, 0)) << x;
    }
    for (int y = 0; y <= 5; ++y)
        EXPECT_TRUE(colourNear(pixelAt(pixels, 4, UINT(y)), kClear, 0)) << y;
}

TEST_F(SheetDraw, TheWholeImageMatchesItsReference)
{
    const auto pixels = draw();
    writeReference("layers.png");
    const auto expected = reference("layers.png");
    ASSERT_EQ(expected.size(), pixels.size()) << "tests/data/ui/sheets/layers.png is missing";
    int differing = 0, worst = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const int d = std::max({std::abs(red(pixels[i]) - red(expected[i])), std::abs(green(pixels[i]) - green(expected[i])),
            std::abs(blue(pixels[i]) - blue(expected[i]))});
        worst = std::max(worst, d);
        differing += d > 2;
    }
    EXPECT_EQ(differing, 0) << "worst channel difference " << worst;
    // The text is there: the label's colour shows inside its line.
    int textPixels = 0;
    for (int y = 160; y < 200; ++y)
        for (int x = 30; x < 250; ++x)
            textPixels += testsupport::colourNear(pixelAt(pixels, UINT(x), UINT(y)), 0xFFE200, 8) ? 1 : 0;
    EXPECT_GT(textPixels, 100);
}

TEST_F(SheetDraw, StatesLeftByAnotherDrawChangeNothing)
{
    const auto expected = draw();
    // What a model pass can leave behind: no blending, an alpha test that
    // would drop the half-transparent layer and the text's edges.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetRenderState(D3DRS_ALPHAREF, 200);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    D3DMATRIX view{};
    view._11 = view._22 = view._33 = view._44 = 0.5f;
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &view);
    EXPECT_EQ(draw(), expected);
    // The states are back as they were.
    DWORD value = 0;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, DWORD(FALSE));
    device->GetRenderState(D3DRS_ALPHATESTENABLE, &value);
    EXPECT_EQ(value, DWORD(TRUE));
    D3DMATRIX m{};
    device->GetTransform(D3DTS_VIEW, &m);
    EXPECT_EQ(m._11, 0.5f);
}

TEST_F(SheetDraw, LostAndNewDevicesDrawTheSame)
{
    const auto expected = draw();
    auto* base = dynamic_cast<Brak::JPictureSheet*>(scene->namedNodes.at("base").get());
    ASSERT_TRUE(base);
    IDirect3DTexture9* texture = base->getImage()->getTiles().at(0).texture;

    Brak::restoreDevice(false);
    Brak::restoreDevice(true);
    EXPECT_EQ(base->getImage()->getTiles().at(0).texture.GetInterfacePtr(), texture);
    EXPECT_EQ(draw(), expected);

    recreateDevice();
    EXPECT_EQ(draw(), expected);
    EXPECT_TRUE(base->getImage()->isFilled());
}

TEST_F(SheetDraw, SheetsWithoutImageOrDeviceDrawNothing)
{
    // A text sheet whose text is blank has a 0x0 image: nothing is drawn.
    CRefPtr<Brak::JTextSheetImage> blank = new Brak::JTextSheetImage();
    CRefPtr<Brak::JTextSheet> sheet = new Brak::JTextSheet(blank.get());
    scene->insertChildAt(sheet.get(), 0);
    CRefPtr<Brak::JPictureSheet> empty = new Brak::JPictureSheet(nullptr);
    scene->insertChildAt(empty.get(), 0);
    const auto pixels = draw();
    EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, 0, 0), kClear, 0));
    EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, 150, 60), kBase, 0));
    EXPECT_EQ(sheet->getImage().get(), blank.get());

    // Without a device the frame draws nothing and raises nothing.
    Brak::setDevice(nullptr);
    Brak::IRenderContext plain;
    scene->render(true, plain);
}

} // namespace
