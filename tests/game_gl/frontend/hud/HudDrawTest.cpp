// HUD layers drawn on a headless 320x240 device with the game's interface
// effect: a layer's colour animation through its "color", a live text in
// its place and colour, and the message lines over their shadows. The
// 320x240 image maps pixel for pixel, one row down as every layered image.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/ScreenSpace.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/LayeredImageReader.h"
#include "game/frontend/hud/HudColour.h"
#include "game/frontend/hud/HudText.h"
#include "game/frontend/hud/MessageManager.h"
#include "platform/d3dx9/D3DXTex.h"
#include "support/TempDir.h"
#include "tools/psdgen/ByteBlock.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

using Brak::CRefPtr;
using Brak::CVector4;
using testsupport::colourNear;

namespace {

constexpr std::uint32_t kClear = 0x404040;
// The box layer on the screen: columns [100, 200), rows [151, 190].
constexpr int boxLeft = 100, boxRight = 200, boxTop = 151, boxBottom = 190;
constexpr int titleX = 160;

const char* const kImage = R"(image 320 240
path text_back
  closed
  knot 20 20
  knot 300 20
  knot 300 120
  knot 20 120
end
layer box
  rect 150 100 190 200
  fill 255 255 255
end
text Qwerty_shadow
  rect 21 21 51 301
  at 41 51
  face 1 "Tahoma" "Bold"
  style 1 1 20
  line 0 1 "Qwerty"
  colour rgb 0 0 0
end
text Qwerty
  rect 20 20 50 300
  at 40 50
  face 1 "Tahoma" "Bold"
  style 1 1 20
  line 0 1 "Qwerty"
  colour rgb 1 1 1
end
text title
  rect 200 20 235 300
  at 160 225
  face 1 "Tahoma" "Bold"
  style 1 1 30
  line 1 1 "Title"
  colour rgb 1 0 0
end
)";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::uint32_t channels(int r, int g, int b) { return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b); }
int red(std::uint32_t c) { return int(c >> 16 & 0xFF); }
int green(std::uint32_t c) { return int(c >> 8 & 0xFF); }
int blue(std::uint32_t c) { return int(c & 0xFF); }

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // inclusive
    bool empty() const { return x1 < 0; }
};

class HudDraw : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        Brak::registerRenderSceneTypes();
        dir.write("Shaders/ui.fx", readFile(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/ui.fx"));
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        previous = Brak::UI::setFatalFileErrorHandler([](const std::string& text) { throw std::runtime_error(text); });
        startDevice();
        createHudFonts();
        JMessageManager::dropSharedFadePath();
        CRefPtr<JMappedMemory> file(
            new psdgen::JByteBlock(psdgen::write(psdgen::parseDescription(kImage, "hud.psdgen")), "ui/hud.psd"));
        Brak::loadLayeredImage(scene, file);
        box = scene->namedNodes.at("box");
    }
    void TearDown() override
    {
        manager = nullptr;
        box = nullptr;
        scene = nullptr;
        JMessageManager::dropSharedFadePath();
        releaseHudFonts();
        Brak::UI::setFatalFileErrorHandler(previous);
        Brak::setDevice(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        RenderFixture::TearDown();
    }

    // The image, then the message lines when there are any, over the clear
    // colour; read back.
    std::vector<std::uint32_t> draw()
    {
        const D3DMATRIX identity = Brak::CMatrix::identity();
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &identity);
        // A new drawn frame, as the frame render starts one: camera-space
        // matrices are built again.
        Brak::advanceRenderFrame();
        Brak::forgetWorldTransform();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        EXPECT_EQ(Brak::beginScene(), D3D_OK);
        Brak::IRenderContext plain;
        scene->update();
        scene->render(true, plain);
        if (manager) {
            manager->update();
            manager->render(true, plain);
        }
        Brak::endScene();
        return readBack();
    }

    // The box in one colour at its edge rows and columns, the clear colour
    // just outside them.
    void expectBox(const std::vector<std::uint32_t>& pixels, std::uint32_t colour, int tolerance,
                          const std::string& what) const
    {
        for (int x : {boxLeft, (boxLeft + boxRight) / 2, boxRight - 1}) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), boxTop - 1), kClear, 0)) << what << " x " << x;
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), boxTop), colour, tolerance)) << what << " x " << x;
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), boxBottom), colour, tolerance)) << what << " x " << x;
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), boxBottom + 1), kClear, 0)) << what << " x " << x;
        }
        for (int y : {boxTop, (boxTop + boxBottom) / 2, boxBottom}) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, boxLeft - 1, UINT(y)), kClear, 0)) << what << " y " << y;
            EXPECT_TRUE(colourNear(pixelAt(pixels, boxLeft, UINT(y)), colour, tolerance)) << what << " y " << y;
            EXPECT_TRUE(colourNear(pixelAt(pixels, boxRight - 1, UINT(y)), colour, tolerance)) << what << " y " << y;
            EXPECT_TRUE(colourNear(pixelAt(pixels, boxRight, UINT(y)), kClear, 0)) << what << " y " << y;
        }
    }

    // The bounding box of the pixels that pass the test, within the rows
    // [top, bottom).
    static Box where(const std::vector<std::uint32_t>& pixels, const std::function<bool(std::uint32_t)>& test,
                     int top = 0, int bottom = int(kHeight))
    {
        Box found;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < int(kWidth); ++x)
                if (test(pixels[std::size_t(y) * kWidth + std::size_t(x)] & 0xFFFFFF)) {
                    found.x0 = std::min(found.x0, x);
                    found.y0 = std::min(found.y0, y);
                    found.x1 = std::max(found.x1, x);
                    found.y1 = std::max(found.y1, y);
                }
        return found;
    }

    void writeShot(const std::string& name)
    {
        const char* folder = std::getenv("BRAK_WRITE_SHOTS");
        if (!folder)
            return;
        IDirect3DSurface9* back = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        D3DXSaveSurfaceToFileA((std::string(folder) + "/" + name).c_str(), D3DXIFF_PNG, back, nullptr, nullptr);
        back->Release();
    }

    testsupport::TempDir dir;
    Brak::UI::FatalFileErrorHandler previous = nullptr;
    CRefPtr<Brak::JScene> scene;
    CRefPtr<Brak::JNode> box;
    CRefPtr<JMessageManager> manager;
};

TEST_F(HudDraw, HalfAlphaBlendsTheLayerOverWhatLiesBelow)
{
    expectBox(draw(), 0xFFFFFF, 0, "opaque");

    // Alpha 0.5 packs as 128: 128/255 of white over 127/255 of the clear
    // colour.
    const int c = red(kClear);
    const int half = (255 * 128 + c * 127 + 127) / 255;
    setNodeAlpha(*box, 0.5f);
    expectBox(draw(), channels(half, half, half), 1, "alpha 0.5");

    // The fade out, drawn from the frame it starts in (its timer counts
    // from its first use), reaches the same colour at half time and draws
    // nothing at its end.
    setNodeAlpha(*box, 1.0f);
    CRefPtr<Brak::JAbstractValue<bool>> shown = fadeNode(*box, true, false, 2000);
    expectBox(draw(), 0xFFFFFF, 0, "fade at its start");
    Brak::advanceClock(1000);
    expectBox(draw(), channels(half, half, half), 1, "fade at half time");
    Brak::advanceClock(1000);
    expectBox(draw(), kClear, 0, "fade at its end");
}

TEST_F(HudDraw, AFlashDrawsItsFlashColourAtItsPeakAndTheBaseAfter)
{
    const CVector4<float> white(1, 1, 1, 1), flash(1, 0.5f, 0, 1);
    CRefPtr<Brak::JAbstractValue<bool>> held = blinkNode(*box, white, flash, 1, 1000);
    expectBox(draw(), 0xFFFFFF, 0, "start");
    Brak::advanceClock(500);
    // 0.5 packs as 128.
    expectBox(draw(), channels(255, 128, 0), 0, "peak");
    Brak::advanceClock(500);
    expectBox(draw(), 0xFFFFFF, 0, "end");
}

TEST_F(HudDraw, ALiveTextDrawsCentredInItsColourWhereItsSheetWas)
{
    for (const char* other : {"box", "Qwerty", "Qwerty_shadow"})
        scene->namedNodes.at(other)->setVisible(false);
    const auto lit = [](std::uint32_t c) { return c != kClear; };
    const auto count = [](const std::vector<std::uint32_t>& pixels, const std::function<bool(std::uint32_t)>& test) {
        return std::count_if(pixels.begin(), pixels.end(), [&](std::uint32_t c) { return test(c & 0xFFFFFF); });
    };
    const auto isRed = [](std::uint32_t c) { return red(c) > 160 && green(c) < 40 && blue(c) < 40; };
    const auto isGreen = [](std::uint32_t c) { return green(c) > 160 && red(c) < 40 && blue(c) < 40; };
    const Box sheetText = where(draw(), lit);
    ASSERT_FALSE(sheetText.empty()) << "the sheet draws its sample line";

    CRefPtr<Brak::JText2D> title = getText2D(*scene, "title");
    title->setText("Mission");
    auto pixels = draw();
    writeShot("title.png");
    const Box text = where(pixels, lit);
    ASSERT_FALSE(text.empty());
    EXPECT_GT(count(pixels, isRed), 50) << "drawn in the sheet's red";
    // Centred on the sheet's anchor, on the sheet's line.
    EXPECT_NEAR((text.x0 + text.x1) / 2.0, titleX, 2.0);
    EXPECT_NEAR(text.y1, sheetText.y1, 2);
    EXPECT_NEAR(text.y0, sheetText.y0, 2);
    EXPECT_GT(text.x1 - text.x0, sheetText.x1 - sheetText.x0) << "\"Mission\" is wider than \"Title\"";
    // Edge rows and columns of the text are lit, those around them clear.
    const auto litIn = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if ((pixelAt(pixels, UINT(x), UINT(y)) & 0xFFFFFF) != kClear)
                    return true;
        return false;
    };
    EXPECT_TRUE(litIn(text.x0, text.y0, text.x0, text.y1));
    EXPECT_TRUE(litIn(text.x1, text.y0, text.x1, text.y1));
    EXPECT_TRUE(litIn(text.x0, text.y0, text.x1, text.y0));
    EXPECT_TRUE(litIn(text.x0, text.y1, text.x1, text.y1));
    EXPECT_FALSE(litIn(text.x0 - 1, 0, text.x0 - 1, int(kHeight) - 1));
    EXPECT_FALSE(litIn(text.x1 + 1, 0, text.x1 + 1, int(kHeight) - 1));
    EXPECT_FALSE(litIn(0, text.y0 - 1, int(kWidth) - 1, text.y0 - 1));
    EXPECT_FALSE(litIn(0, text.y1 + 1, int(kWidth) - 1, text.y1 + 1));

    // A new colour draws the same glyphs in it.
    title->setColour(0xFF00FF00u);
    pixels = draw();
    EXPECT_EQ(count(pixels, isRed), 0);
    EXPECT_GT(count(pixels, isGreen), 50);
    const Box green = where(pixels, lit);
    EXPECT_EQ(green.x0, text.x0);
    EXPECT_EQ(green.x1, text.x1);
    EXPECT_EQ(green.y0, text.y0);
    EXPECT_EQ(green.y1, text.y1);
}

TEST_F(HudDraw, AMessageLineDrawsOverItsShadowAndFades)
{
    box->setVisible(false);
    scene->namedNodes.at("title")->setVisible(false);
    manager = new JMessageManager(*scene);
    const auto empty = draw();
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](std::uint32_t c) { return (c & 0xFFFFFF) == kClear; }))
        << "no message: nothing drawn";

    manager->showMessage("HUD", 0xFFFFFF00u);
    const auto pixels = draw();
    writeShot("message.png");
    const auto isText = [](std::uint32_t c) { return red(c) > 200 && green(c) > 200 && blue(c) < 40; };
    const auto isShadow = [](std::uint32_t c) { return red(c) < 8 && green(c) < 8 && blue(c) < 8; };
    const auto lit = [](std::uint32_t c) { return c != kClear; };
    const Box text = where(pixels, isText);
    const Box shadow = where(pixels, isShadow);
    const Box all = where(pixels, lit);
    ASSERT_FALSE(text.empty());
    ASSERT_FALSE(shadow.empty());
    // The shadow one pixel right of and below the text, under it.
    EXPECT_EQ(shadow.x1, text.x1 + 1);
    EXPECT_EQ(shadow.y1, text.y1 + 1);
    EXPECT_GT(shadow.x0, text.x0);
    EXPECT_GT(shadow.y0, text.y0);
    // Beyond them only the glyphs' blended edges.
    EXPECT_GE(all.x0, text.x0 - 1);
    EXPECT_GE(all.y0, text.y0 - 1);
    EXPECT_LE(all.x1, shadow.x1 + 1);
    EXPECT_LE(all.y1, shadow.y1 + 1);
    // The first line stands on the template's baseline at its left edge.
    EXPECT_NEAR(text.x0, 40, 3);
    EXPECT_LE(text.y1, 51);
    EXPECT_GE(text.y1, 48);

    // Fully faded: nothing drawn.
    Brak::advanceClock(JMessageManager::kLineTime);
    const auto faded = draw();
    EXPECT_TRUE(where(faded, lit).empty());
}

// With a "message_plate" layer (the plate of row 0, one line high: drawn on
// rows 31..51, columns 10..309) each shown line has a copy of it one line
// height further down per row; no line, no plate.
TEST_F(HudDraw, APlateShowsUnderEachShownLineOnly)
{
    const std::string description = std::string(kImage) + "layer message_plate\n"
                                                          "  rect 30 10 51 310\n"
                                                          "  fill 20 24 30 150\n"
                                                          "end\n";
    CRefPtr<JMappedMemory> file(
        new psdgen::JByteBlock(psdgen::write(psdgen::parseDescription(description, "hud.psdgen")), "ui/plate.psd"));
    Brak::loadLayeredImage(scene, file);
    for (const char* other : {"box", "title"})
        scene->namedNodes.at(other)->setVisible(false);
    manager = new JMessageManager(*scene);
    const int lineHeight = manager->getCharSize().cy;
    ASSERT_GE(lineHeight, 21) << "plates of neighbouring rows do not overlap";

    // The plate's colour at alpha 150 over the clear colour.
    const auto over = [](int c) { return (c * 150 + red(kClear) * 105 + 127) / 255; };
    const std::uint32_t plate = channels(over(20), over(24), over(30));
    // Edge rows and columns of the plates of rows [0, shown), clear just
    // outside them; rows below them clear.
    const auto expectPlates = [&](const std::vector<std::uint32_t>& pixels, int shown, const std::string& what) {
        for (int row = 0; row < 4; ++row) {
            const int top = 31 + row * lineHeight, bottom = 51 + row * lineHeight;
            const std::uint32_t colour = row < shown ? plate : kClear;
            for (int y : {top, (top + bottom) / 2, bottom}) {
                EXPECT_TRUE(colourNear(pixelAt(pixels, 9, UINT(y)), kClear, 0)) << what << " y " << y;
                EXPECT_TRUE(colourNear(pixelAt(pixels, 10, UINT(y)), colour, 1))
                    << what << " row " << row << " y " << y;
                EXPECT_TRUE(colourNear(pixelAt(pixels, 309, UINT(y)), colour, 1))
                    << what << " row " << row << " y " << y;
                EXPECT_TRUE(colourNear(pixelAt(pixels, 310, UINT(y)), kClear, 0)) << what << " y " << y;
            }
        }
        for (int x : {10, 160, 309}) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), 30), kClear, 0)) << what << " above, x " << x;
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), UINT(31 + shown * lineHeight)), kClear, 0))
                << what << " below, x " << x;
        }
    };
    const auto lit = [](std::uint32_t c) { return c != kClear; };
    EXPECT_TRUE(where(draw(), lit).empty()) << "no message: no plate";

    manager->showMessage("HUD", 0xFFFFFF00u);
    expectPlates(draw(), 1, "one line");
    manager->showMessage("One\nTwo", 0xFFFFFF00u);
    auto pixels = draw();
    writeShot("plates.png");
    expectPlates(pixels, 3, "three lines");
    // The text stands on its plate.
    const auto isText = [](std::uint32_t c) { return red(c) > 200 && green(c) > 200 && blue(c) < 40; };
    const Box text = where(pixels, isText, 31, 52);
    ASSERT_FALSE(text.empty());
    EXPECT_GE(text.y0, 31);

    // Hidden or faded lines take their plates with them.
    manager->hideAll();
    EXPECT_TRUE(where(draw(), lit).empty()) << "every line hidden";
    manager->showMessage("HUD", 0xFFFFFF00u);
    expectPlates(draw(), 1, "one line again");
    Brak::advanceClock(JMessageManager::kLineTime);
    EXPECT_TRUE(where(draw(), lit).empty()) << "faded";
}

} // namespace

namespace {

// After a viewport's 3D draw its camera stays current; HUD layers and live
// texts drawn inside the no-camera scope land where they land with no
// camera, and the next 3D draw is as before.
TEST_F(HudDraw, InsideTheScopeAfterAViewportTheHudDrawsAsWithNoCamera)
{
    // The HUD: the live title only. The 3D content: a copy of the image
    // with only its box, seen by a camera a quarter screen to the right.
    for (const char* other : {"box", "Qwerty", "Qwerty_shadow"})
        scene->namedNodes.at(other)->setVisible(false);
    CRefPtr<Brak::JText2D> title = getText2D(*scene, "title");
    title->setText("Mission");
    CRefPtr<Brak::JScene> world;
    CRefPtr<JMappedMemory> file(
        new psdgen::JByteBlock(psdgen::write(psdgen::parseDescription(kImage, "world.psdgen")), "ui/world.psd"));
    Brak::loadLayeredImage(world, file);
    for (const char* other : {"Qwerty", "Qwerty_shadow", "title"})
        world->namedNodes.at(other)->setVisible(false);
    CRefPtr<Brak::JViewport> viewport(new Brak::JViewport());
    CRefPtr<Brak::JCamera> camera(new Brak::JCamera(0.8f, 0.001f, 100.0f));
    camera->setTransform(Brak::CMatrix::createTranslation(Brak::CVector3<float>(0.25f, 0, 0)));
    viewport->setCamera(camera.get());
    viewport->addChild(world.get());
    viewport->attachChild(*world);

    Brak::detail::setCurrentCamera(nullptr, Brak::CMatrix::identity());
    const auto alone = draw();
    const auto lit = [](std::uint32_t c) { return c != kClear; };
    const Box text = where(alone, lit);
    ASSERT_FALSE(text.empty());

    enum class Hud { None, Plain, Scoped };
    const auto frame = [&](Hud hud) {
        Brak::detail::setCurrentCamera(nullptr, Brak::CMatrix::identity());
        const D3DMATRIX identity = Brak::CMatrix::identity();
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &identity);
        Brak::forgetWorldTransform();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        EXPECT_EQ(Brak::beginScene(), D3D_OK);
        Brak::IRenderContext plain;
        viewport->update();
        viewport->render(true, plain);
        EXPECT_EQ(Brak::getCurrentCamera(), camera.get()) << "the viewport leaves its camera current";
        scene->update();
        if (hud == Hud::Scoped) {
            Brak::CNoCameraScope scope;
            scene->render(true, plain);
        } else if (hud == Hud::Plain) {
            scene->render(true, plain);
        }
        EXPECT_EQ(Brak::getCurrentCamera(), camera.get());
        Brak::endScene();
        return readBack();
    };
    const auto only3d = frame(Hud::None);
    const Box box3d = where(only3d, lit);
    ASSERT_FALSE(box3d.empty()) << "the 3D box is drawn";
    EXPECT_NE(box3d.x0, boxLeft) << "the camera moves the 3D box";

    const auto scoped = frame(Hud::Scoped);
    writeShot("scoped.png");
    // Every pixel is the 3D frame's or the lone HUD's.
    int hudPixels = 0, mismatched = 0;
    for (std::size_t i = 0; i < scoped.size(); ++i) {
        const std::uint32_t want = (alone[i] & 0xFFFFFF) != kClear ? alone[i] : only3d[i];
        hudPixels += (alone[i] & 0xFFFFFF) != kClear;
        mismatched += (scoped[i] & 0xFFFFFF) != (want & 0xFFFFFF);
    }
    EXPECT_GT(hudPixels, 50);
    EXPECT_EQ(mismatched, 0);

    // Without the scope the title goes elsewhere (or nowhere).
    const auto plain = frame(Hud::Plain);
    int differing = 0;
    for (std::size_t i = 0; i < plain.size(); ++i)
        differing += (plain[i] & 0xFFFFFF) != (scoped[i] & 0xFFFFFF);
    EXPECT_GT(differing, 50);

    // A 3D draw after the scoped frame matches the first.
    frame(Hud::Scoped);
    EXPECT_EQ(frame(Hud::None), only3d);
}

} // namespace
