// The aircraft viewer drawn on a headless 320 x 240 device over a page
// image: the demo fighter of the built demo game, lit, inside the box of
// the page's "viewport" layer; the rest of the page, an image drawn after
// the viewer and the next frame as they are without it. With
// BRAK_WRITE_SHOTS set, the frame is written there as "viewer.png".
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/RenderCore.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Frame.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/image/LayeredImageReader.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/menu/Button.h"
#include "game/frontend/menu/AircraftViewer.h"
#include "platform/d3dx9/D3DXTex.h"
#include "tools/psdgen/ByteBlock.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"
#include "tools/scn/ScnDump.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

using Brak::CRefPtr;
using StartMenu::J3DViewer;

namespace {

// The back buffer (members: clang counts namespace constants read only in
// constant expressions as unused).
struct Size {
    static constexpr UINT kWidth = 320;
    static constexpr UINT kHeight = 240;
};
constexpr std::uint32_t kClear = 0x202020;

// The page: a grey ground, the viewer's box (a path, the hit area of a
// button, over pixels 80..239 x 60..179, and a lighter layer under it),
// a name text.
const char* const kPage = R"(image 320 240
layer back
  rect 0 0 240 320
  fill 64 64 64
end
path viewport
  closed
  knot 80 60
  knot 240 60
  knot 240 180
  knot 80 180
end
layer viewport_back
  rect 60 80 180 240
  fill 96 96 96
end
text plane_name
  rect 200 20 230 300
  at 160 222
  face 1 "Tahoma" "Bold"
  style 1 1 16
  line 1 1 "Name"
  colour rgb 1 1 1
end
)";

// Drawn after the viewer: a red label across the viewer's box.
const char* const kLabel = R"(image 320 240
layer label
  rect 100 40 120 280
  fill 255 0 0
end
)";

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // inclusive
    int count = 0;
};

class AircraftViewerDraw : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        SDL_SetWindowSize(window, int(Size::kWidth), int(Size::kHeight));
        params.BackBufferWidth = Size::kWidth;
        params.BackBufferHeight = Size::kHeight;
        width = Size::kWidth;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        Brak::setViewportSize(Size::kWidth, Size::kHeight);
        startDevice();
        Brak::registerRenderSceneTypes();
        ASSERT_TRUE(scn::mountGameFolder(BRAK_GAME_DIR)) << "the demo game folder is not built";
        previous = Brak::UI::setFatalFileErrorHandler([](const std::string& text) { throw std::runtime_error(text); });
        CStructuredDataText reader;
        reader.initFromText("\"models/aircrafts/demo_fighter.scn\" \"Fighter\"");
        names.load(reader);

        page = image(kPage, "ui/page.psd");
        label = image(kLabel, "ui/label.psd");
        root = new Brak::JGroup();
        attach(*root, page.get());
        attach(*root, label.get());
        button = new Brak::UI::JButton();
        button->setLayerNode(page->namedNodes.at("viewport").get());
        attach(*page, button.get());
    }
    void TearDown() override
    {
        Brak::setSceneRoot(nullptr);
        viewer = nullptr;
        button = nullptr;
        root = nullptr;
        page = nullptr;
        label = nullptr;
        Brak::UI::setFatalFileErrorHandler(previous);
        Brak::setDevice(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        RenderFixture::TearDown();
    }

    static void attach(Brak::JGroup& parent, Brak::JNode* child)
    {
        parent.addChild(child);
        parent.attachChild(*child);
    }
    static CRefPtr<Brak::JScene> image(const char* description, const char* name)
    {
        CRefPtr<JMappedMemory> file(
            new psdgen::JByteBlock(psdgen::write(psdgen::parseDescription(description, "page.psdgen")), name));
        CRefPtr<Brak::JScene> scene;
        Brak::loadLayeredImage(scene, file);
        return scene;
    }

    // The viewer on the page's box, showing the demo fighter.
    void addViewer()
    {
        viewer = new J3DViewer();
        viewer->setArea(button.get());
        viewer->setNameSheets(Brak::findTextSheet(*page, "plane_name").get(), nullptr, &names);
        viewer->getEntries() = {"models/aircrafts/demo_fighter.scn"};
        attach(*page, viewer.get());
        viewer->showEntry(0);
    }

    std::vector<std::uint32_t> frame(std::uint32_t ms = 16)
    {
        Brak::setSceneRoot(CRefPtr<Brak::JNode>(root.get()));
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        Brak::frameMove(ms);
        Brak::renderFrame();
        return readBack();
    }

    static Box differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
    {
        Box found;
        for (int y = 0; y < int(Size::kHeight); ++y)
            for (int x = 0; x < int(Size::kWidth); ++x) {
                const std::size_t i = std::size_t(y) * Size::kWidth + std::size_t(x);
                if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF)) {
                    found.x0 = std::min(found.x0, x);
                    found.y0 = std::min(found.y0, y);
                    found.x1 = std::max(found.x1, x);
                    found.y1 = std::max(found.y1, y);
                    ++found.count;
                }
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

    Brak::UI::FatalFileErrorHandler previous = nullptr;
    CLocaleStrings names;
    CRefPtr<Brak::JScene> page;
    CRefPtr<Brak::JScene> label;
    CRefPtr<Brak::JGroup> root;
    CRefPtr<Brak::UI::JButton> button;
    CRefPtr<J3DViewer> viewer;
};

TEST_F(AircraftViewerDraw, TheModelLiesInsideTheBoxAndTheRestOfThePageIsUntouched)
{
    const std::vector<std::uint32_t> plain = frame();

    addViewer();
    // The model's own animations (its gear) run their second out.
    frame(2000);
    const std::vector<std::uint32_t> shown = frame();
    writeShot("viewer.png");
    EXPECT_EQ(Brak::getCurrentCamera(), nullptr) << "no camera left current";

    // Above the name text, everything that changed lies inside the box;
    // the rows and columns just outside it are the page's.
    std::vector<std::uint32_t> upper(shown.begin(), shown.begin() + 200 * Size::kWidth);
    upper.resize(shown.size(), 0);
    std::vector<std::uint32_t> plainUpper(plain.begin(), plain.begin() + 200 * Size::kWidth);
    plainUpper.resize(plain.size(), 0);
    const Box model = differing(plainUpper, upper);
    ASSERT_GT(model.count, 200) << "the model is drawn";
    EXPECT_GE(model.x0, 80);
    EXPECT_LE(model.x1, 239);
    EXPECT_GE(model.y0, 60);
    EXPECT_LE(model.y1, 179);
    for (int x : {79, 240})
        for (int y = 0; y < int(Size::kHeight); ++y)
            ASSERT_EQ(pixelAt(shown, UINT(x), UINT(y)), pixelAt(plain, UINT(x), UINT(y))) << x << "," << y;
    for (int y : {59, 180})
        for (int x = 0; x < int(Size::kWidth); ++x)
            ASSERT_EQ(pixelAt(shown, UINT(x), UINT(y)), pixelAt(plain, UINT(x), UINT(y))) << x << "," << y;
    // The model is lit: some of it is brighter than the ambient light alone
    // would make it.
    int bright = 0;
    for (int y = model.y0; y <= model.y1; ++y)
        for (int x = model.x0; x <= model.x1; ++x) {
            const std::uint32_t c = pixelAt(shown, UINT(x), UINT(y));
            if (((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) > 3 * 120)
                ++bright;
        }
    EXPECT_GT(bright, 20);

    // The label drawn after the viewer covers the model where it crosses
    // it: rows 101..120 are the label's red from column 40 to 279.
    for (int y : {101, 120})
        for (int x : {40, 160, 279})
            EXPECT_EQ(pixelAt(shown, UINT(x), UINT(y)) & 0xFFFFFF, 0xFF0000u) << x << "," << y;

    // The next frame's page and label land where they did: outside the
    // box every pixel is the one of the frame without the viewer.
    const std::vector<std::uint32_t> again = frame();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < int(Size::kWidth); ++x) {
            const bool inBox = x >= 80 && x < 240 && y >= 60 && y < 180;
            const bool onLabel = y >= 101 && y <= 120 && x >= 40 && x < 280;
            if (!inBox && !onLabel) {
                ASSERT_EQ(pixelAt(again, UINT(x), UINT(y)), pixelAt(plain, UINT(x), UINT(y))) << x << "," << y;
            }
            if (onLabel) {
                ASSERT_EQ(pixelAt(again, UINT(x), UINT(y)) & 0xFFFFFF, 0xFF0000u) << x << "," << y;
            }
        }
}

TEST_F(AircraftViewerDraw, TheNameSheetGetsTheEntrysName)
{
    addViewer();
    EXPECT_EQ(Brak::findTextSheet(*page, "plane_name")->getTextImage()->text, "Fighter");
    viewer->getEntries().push_back("models/ships/gunboat.scn");
    try {
        viewer->showEntry(1);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Key \"models/ships/gunboat.scn\" is not found");
    }
}

} // namespace
