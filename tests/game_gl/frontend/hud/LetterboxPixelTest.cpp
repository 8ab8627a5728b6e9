// The letterbox drawn on a headless 320x240 device with the game's
// interface effect: the bars out of view before the slide, half-way in at
// f = 0.5 and where the image puts them at f = 0. The 320x240 image maps
// pixel for pixel, one row down as every layered image.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/PictureSheet.h"
#include "game/frontend/hud/WideScreen.h"
#include "platform/gdi/GlyphSource.h"
#include "support/TempDir.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

using Brak::CRefPtr;
using testsupport::colourNear;

namespace {

constexpr std::uint32_t kClear = 0x404040;
constexpr std::uint32_t kBar = 0x102030;

// Bars 40 rows high; the subtitle stays empty and hidden.
const char* const kImage = R"(image 320 240
layer top_black
  rect 0 0 40 320
  fill 16 32 48
end
layer bot_black
  rect 200 0 240 320
  fill 16 32 48
end
text subtitle
  rect 170 20 190 300
  at 160 185
  face 1 "Tahoma" "Bold"
  style 1 1 20
  line 1 1 "Subtitle"
  colour rgb 1 1 1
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

class LetterboxPixels : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        Brak::registerRenderSceneTypes();
        Brak::gditest::useFixedGlyphs(&glyphs);
        dir.write("Shaders/ui.fx", readFile(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/ui.fx"));
        const psdgen::Bytes bytes = psdgen::write(psdgen::parseDescription(kImage, "widescreen.psdgen"));
        dir.write("ui/game/widescreen.psd", std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        Brak::UI::installLayeredImageLoader();
        previous = Brak::UI::setFatalFileErrorHandler([](const std::string& text) { throw std::runtime_error(text); });
        startDevice();
        letterbox = new JWideScreen();
        Brak::setSceneRoot(letterbox.get());
    }
    void TearDown() override
    {
        Brak::setSceneRoot(nullptr);
        letterbox = nullptr;
        Brak::UI::setFatalFileErrorHandler(previous);
        Brak::setDevice(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        Brak::setLayeredImageLoader(nullptr);
        Brak::gditest::useFixedGlyphs(nullptr);
        RenderFixture::TearDown();
    }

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
        letterbox->render(true, plain);
        Brak::endScene();
        return readBack();
    }

    // The bar colour in rows [first, last] on the edge and middle columns,
    // the clear colour in the rows just outside them.
    void expectBar(const std::vector<std::uint32_t>& pixels, int first, int last, const std::string& what) const
    {
        for (UINT x : {0u, kWidth / 2, kWidth - 1}) {
            if (first > 0) {
                EXPECT_TRUE(colourNear(pixelAt(pixels, x, UINT(first - 1)), kClear, 0)) << what << " x " << x;
            }
            EXPECT_TRUE(colourNear(pixelAt(pixels, x, UINT(first)), kBar, 0)) << what << " x " << x;
            EXPECT_TRUE(colourNear(pixelAt(pixels, x, UINT(last)), kBar, 0)) << what << " x " << x;
            if (last + 1 < int(kHeight)) {
                EXPECT_TRUE(colourNear(pixelAt(pixels, x, UINT(last + 1)), kClear, 0)) << what << " x " << x;
            }
        }
    }

    Brak::gdi::CFixedGlyphs glyphs;
    testsupport::TempDir dir;
    Brak::UI::FatalFileErrorHandler previous = nullptr;
    CRefPtr<JWideScreen> letterbox;
};

TEST_F(LetterboxPixels, TheBarsStandOutsideHalfWayAndIn)
{
    letterbox->start(false);
    Brak::frameMove(0);
    // f = 1: each bar moved out by its own height; the top one keeps the
    // row the image's shift leaves at the top.
    std::vector<std::uint32_t> pixels = draw();
    expectBar(pixels, 0, 0, "top, f = 1");
    for (UINT y : {2u, 40u, 41u, 120u, 200u, 201u, kHeight - 1})
        for (UINT x : {0u, kWidth / 2, kWidth - 1})
            EXPECT_TRUE(colourNear(pixelAt(pixels, x, y), kClear, 0)) << "f = 1, x " << x << " y " << y;

    // f = 0.5: half of each bar shows at its edge.
    Brak::frameMove(250);
    ASSERT_EQ(letterbox->getPosition(), 250);
    pixels = draw();
    expectBar(pixels, 0, 20, "top, f = 0.5");
    expectBar(pixels, 221, int(kHeight) - 1, "bottom, f = 0.5");
    EXPECT_TRUE(colourNear(pixelAt(pixels, kWidth / 2, 120), kClear, 0));

    // f = 0: where the image puts them.
    Brak::frameMove(250);
    ASSERT_TRUE(letterbox->isShown());
    pixels = draw();
    expectBar(pixels, 1, 40, "top, f = 0");
    expectBar(pixels, 201, int(kHeight) - 1, "bottom, f = 0");
    EXPECT_TRUE(colourNear(pixelAt(pixels, kWidth / 2, 120), kClear, 0));
}

} // namespace
