// Two radar marks of one prototype, drawn headless at 320x240: each copy
// keeps its own alpha (the marks do not share their prototype's material).
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/ui/image/FatalFileError.h"
#include "game/frontend/hud/Radar.h"
#include "game/mission/flight/SimManager.h"
#include "game/mission/settings/GameSettings.h"
#include "game/support/FakeAircraft.h"
#include "game/support/FakeAircraftInfo.h"
#include "game/support/FakeGameWorld.h"
#include "support/TempDir.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

using Brak::CRefPtr;

namespace {

// The radar's layers on a 320x240 image: a black compass of 200 x 200
// pixels from (20, 20) (centre 119.5) and 8 x 8 white marks on its centre.
const char* const kRadarImage = R"(image 320 240
layer compass
  rect 20 20 220 220
  fill 0 0 0
end
layer zero
  rect 20 118 22 122
  fill 0 0 0
end
)";

// Each name becomes one more layer of the image, all with the same square and fill, so the place
// and opacity a drawn mark ends up with come from the radar and not from its layer.
const char* const kMarkNames[] = {"our", "our_main", "our_object", "home_target", "enemy", "enemy_main", "our_vanish",
                                  "enemy_vanish"};

std::string description()
{
    std::string text = kRadarImage;
    for (const char* name : kMarkNames)
        text += std::string("layer ") + name + "\n  rect 116 116 124 124\n  fill 255 255 255\nend\n";
    return text;
}

// A file that does not open throws here; otherwise the stream would just yield no text and the
// test would go on with an empty shader or image.
std::string demoFile(const std::string& name)
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns a text description into the bytes of a layered image, held in a string because that is
// what the temporary folder's write is given.
std::string psd(const std::string& text, const std::string& name)
{
    const psdgen::Bytes bytes = psdgen::write(psdgen::parseDescription(text, name));
    return std::string(bytes.begin(), bytes.end());
}

// Holds a HUD with fake aircraft data and a temporary resource folder; the test itself builds the
// radar and hangs it under holder, which draw() renders.
class RadarMarkPixels : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        Brak::registerRenderSceneTypes();
        Brak::UI::installLayeredImageLoader();
        dir.write("Shaders/ui.fx", demoFile("Shaders/ui.fx"));
        dir.write("ui/game/target.psd", psd(demoFile("ui/game/target.psdgen"), "target.psdgen"));
        dir.write("ui/game/radar.psd", psd(description(), "radar.psdgen"));
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        // Throwing turns a fatal image file error into a failure of this test alone; the earlier
        // handler is kept for TearDown.
        previous = Brak::UI::setFatalFileErrorHandler([](const std::string& text) { throw std::runtime_error(text); });
        startDevice();
        getGameSettings() = CGameSettings();
        getGameSettings().AimOn = false;
        hud = new JIngameUI();
        hud->aircraftInfo = &info;
        // The services get their HUD before the flight scope is opened on them.
        hudServices.hud.hud = hud.get();
        hudScope.emplace(hudServices);
    }
    void TearDown() override
    {
        // Undone in reverse: the scope ends first, then the services drop the HUD, and only then
        // is the fixture's own reference to it released. Resetting is harmless if SetUp stopped
        // early and the scope was never opened.
        hudScope.reset();
        hudServices.hud = CFlightHud();
        radar = nullptr;
        image = nullptr;
        hud = nullptr;
        world.list.clear();
        getGameSettings() = CGameSettings();
        Brak::UI::setFatalFileErrorHandler(previous);
        Brak::setDevice(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        Brak::setLayeredImageLoader(nullptr);
        RenderFixture::TearDown();
    }
    std::vector<std::uint32_t> draw()
    {
        // Cleared to the same black as the compass, so any pixel that is not black comes from a
        // mark.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x000000, 1.0f, 0);
        Brak::IRenderContext plain;
        holder->render(true, plain);
        Brak::endScene();
        return readBack();
    }

    Brak::UI::FatalFileErrorHandler previous = nullptr;
    testsupport::TempDir dir;
    gametest::FakeGameWorld world;
    gametest::FakeAircraftInfo info;
    CRefPtr<JIngameUI> hud;
    CFlightServices hudServices;
    // Optional, so that the scope can open at the end of SetUp and close at the start of TearDown
    // instead of living as long as the fixture.
    std::optional<CFlightScope> hudScope;
    CRefPtr<Brak::JScene> image;
    CRefPtr<JIngameUI::JRadar> radar;
    CRefPtr<Brak::JGroup> holder{new Brak::JGroup()};
};

TEST_F(RadarMarkPixels, MarksAtHalfAndTwoAndAHalfRangesDrawWithTheirOwnOpacity)
{
    using testsupport::colourNear;
    image = Brak::loadScene("ui/game/radar.psd", nullptr);
    radar = new JIngameUI::JRadar(*image);
    image->addChild(radar.get());
    image->attachChild(*radar);
    holder->addChild(image.get());
    holder->attachChild(*image);
    // East at 0.5 R (38 px right) and west at 2.5 R (on the rim, 75 px
    // left); the player looks north, so the radar is not turned.
    for (float x : {1000.0f, -5000.0f}) {
        CRefPtr<gametest::FakeAircraft> enemy(new gametest::FakeAircraft());
        enemy->position = Brak::CVector3<float>(x, 0, 0);
        enemy->country = Country::None;
        enemy->lifeState = LifeState::Active;
        enemy->visible = true;
        world.list.emplace_back(enemy.get());
    }
    // The one update before the frame, so both aircraft have to be in the list by now.
    radar->update();
    const auto pixels = draw();

    // White over black at opacity 0.4 gives 255 * 0.4 = 102, which is 0x66. If the two marks
    // shared one material they would come out equally bright, and one of the two colours would
    // fail.
    const std::uint32_t bright = 0xFFFFFF, dim = 0x666666, black = 0x000000;
    // The near mark: columns 154..161, rows 117..124 (the image draws one
    // row down); the far one: columns 41..48.
    struct Mark {
        UINT left, right;
        std::uint32_t colour;
    };
    // Half a range is 37.5 pixels, drawn as 38: 116 + 38 = 154. The far mark is held at the rim:
    // 116 - 75 = 41, not the 187.5 pixels that 2.5 ranges would give.
    for (const Mark& m : {Mark{154, 161, bright}, Mark{41, 48, dim}}) {
        // The first and last row of a mark, checked at its corner pixels and one column outside
        // them. Blended colours may be off by 2, while the black around them has to be exact.
        for (UINT y : {117u, 124u}) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, m.left, y), m.colour, 2)) << m.left << "," << y;
            EXPECT_TRUE(colourNear(pixelAt(pixels, m.right, y), m.colour, 2)) << m.right << "," << y;
            EXPECT_TRUE(colourNear(pixelAt(pixels, m.left - 1, y), black, 0)) << m.left - 1 << "," << y;
            EXPECT_TRUE(colourNear(pixelAt(pixels, m.right + 1, y), black, 0)) << m.right + 1 << "," << y;
        }
        // The rows just above and below; row 116 would be lit if the image were not drawn one row
        // down.
        for (UINT x : {m.left, m.right}) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, x, 116), black, 0)) << x << ",116";
            EXPECT_TRUE(colourNear(pixelAt(pixels, x, 125), black, 0)) << x << ",125";
        }
    }
    // The prototypes themselves stay hidden at the centre.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 120, 120), black, 0));
}

} // namespace
