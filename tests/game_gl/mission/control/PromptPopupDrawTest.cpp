// The demo prompt pop-up drawn on a headless 320x240 device while the
// player control answers keys: the highlight follows the selection. The
// 640x480 image draws at half size, one row down as every layered image.
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/LayeredImageReader.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/settings/GameSettings.h"
#include "game/support/FakeFlight.h"
#include "game/support/FakePlayerHud.h"
#include "game/support/InputLayer.h"
#include "game/support/ManualGameClock.h"
#include "support/TempDir.h"
#include "tools/psdgen/ByteBlock.h"
#include "tools/psdgen/Description.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

using Brak::CRefPtr;

namespace {

// Also the colour draw() clears to, so a pixel of this colour means that nothing was drawn there.
constexpr std::uint32_t kClear = 0x000000;
constexpr std::uint32_t kPanel = 0x283450;
// An unselected button is its label on the panel.
constexpr std::uint32_t kButton = kPanel;
constexpr std::uint32_t kHighlight = 0xC8A028;
// On the screen: the buttons' columns [left, right) and rows (top, bottom].
constexpr int okLeft = 70, okRight = 120, restartLeft = 135, restartRight = 185, cancelLeft = 200, cancelRight = 250;
// The top row is left out and the bottom row counts, because of the shift by one: image rows 260
// to 299 halve to 130 to 149 and land on 131 to 150. Columns are not shifted, so their right end
// is the one left out.
constexpr int buttonTop = 130, buttonBottom = 150;
// The panel's columns [60, 260) and rows (80, 160].
constexpr int panelLeft = 60, panelRight = 260, panelTop = 80, panelBottom = 160;

// Reads a demo file whole, in binary mode so that no byte is changed. It throws on failure, since
// a function that returns a value cannot use ASSERT; the exception then fails the test.
std::string demoFile(const std::string& name)
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Links a real JGameControl to a pop-up built in memory from its text description, so that a key
// press travels through the input layer and the control to the pop-up's nodes and shows up in the
// pixels. No mission is needed.
class PromptPopupDraw : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        hud.services.clock = &clock;
        Brak::registerRenderSceneTypes();
        // The mounted folder is a temporary one that holds just this shader.
        dir.write("Shaders/ui.fx", demoFile("Shaders/ui.fx"));
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        // A broken image must fail the test through an exception. The handler is process-wide, so
        // the old one is kept and put back in TearDown.
        previous = Brak::UI::setFatalFileErrorHandler([](const std::string& text) { throw std::runtime_error(text); });
        startDevice();

        const std::string strings = demoFile("locale/strings.txt");
        CStructuredDataText reader;
        reader.initFromText(strings.c_str());
        getLocaleStrings().clear();
        getLocaleStrings().load(reader);
        // The description is turned into the image's bytes and handed over as a memory block, so
        // no image file has to exist on disk.
        CRefPtr<JMappedMemory> file(new psdgen::JByteBlock(
            psdgen::write(psdgen::parseDescription(demoFile("ui/game/popup_break.psdgen"), "popup_break.psdgen")),
            kPromptPopupName));
        Brak::loadLayeredImage(scene, file);
        // The pop-up is looked up in the loaded scene and starts hidden; from here on the control
        // decides when it shows.
        flight.popup = makePromptPopup(*scene, kPromptPopupName);
        flight.popup.root->setVisible(false);
        // Drawn as a child, as the HUD holds it: hidden means not drawn.
        holder->addChild(scene.get());
        holder->attachChild(*scene);

        Brak::dinput::setHapticBackend(&haptics);
        Brak::dinput::setTestSwitches({});
        platform::setForeground(true);
        resetInputDevices();
        getBindings() = CBindings();
        getGameSettings() = CGameSettings();
        // Created last, when the pop-up, the bindings and the settings are in place. The poll that
        // follows runs before any key is fed.
        control = new JGameControl(0, 0.5f);
        control->pollInput();
    }
    void TearDown() override
    {
        // The control goes first, while the pop-up it works on still exists; then the pop-up's
        // references are dropped, and after them the holder and the scene.
        control = nullptr;
        resetInputDevices();
        getBindings() = CBindings();
        Brak::dinput::setHapticBackend(nullptr);
        getLocaleStrings().clear();
        flight.popup = CPromptPopup();
        holder = nullptr;
        scene = nullptr;
        Brak::UI::setFatalFileErrorHandler(previous);
        Brak::setDevice(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        RenderFixture::TearDown();
    }

    // Both the press and the release are fed before the single poll, so the key must count from
    // its queued events: by the time of the poll it is already up again.
    void press(SDL_Scancode sc)
    {
        Brak::dinput::feedEvent(testsupport::keyEvent(sc, true));
        Brak::dinput::feedEvent(testsupport::keyEvent(sc, false));
        control->pollInput();
    }
    std::vector<std::uint32_t> draw()
    {
        // Each picture starts from a cleared target, so nothing of an earlier prompt state can
        // remain in it.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        Brak::IRenderContext plain;
        holder->render(true, plain);
        Brak::endScene();
        Brak::markInputShown();
        return readBack();
    }
    // The button's colour at its edge rows and columns, and the panel just
    // outside them.
    void expectButton(const std::vector<std::uint32_t>& pixels, int left, int right, std::uint32_t colour,
                      const char* name)
    {
        using testsupport::colourNear;
        // right is exclusive: for the ok button the columns tested are 70, (70 + 119) / 2 = 94 and
        // 119.
        const int last = right - 1;
        // Rows 130 and 151 must be panel and rows 131 and 150 the button's colour, which catches a
        // shift of a single row. With kButton all of these are the panel's colour, so the call
        // then shows that no highlight lies there.
        for (int x : {left, (left + last) / 2, last}) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), buttonTop), kPanel, 1)) << name << " x " << x;
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), buttonTop + 1), colour, 1)) << name << " x " << x;
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), buttonBottom), colour, 1)) << name << " x " << x;
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), buttonBottom + 1), kPanel, 1)) << name << " x " << x;
        }
        for (int y : {buttonTop + 1, buttonBottom}) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(left - 1), UINT(y)), kPanel, 1)) << name << " y " << y;
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(left), UINT(y)), colour, 1)) << name << " y " << y;
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(last), UINT(y)), colour, 1)) << name << " y " << y;
            EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(right), UINT(y)), kPanel, 1)) << name << " y " << y;
        }
    }

    Brak::UI::FatalFileErrorHandler previous = nullptr;
    testsupport::TempDir dir;
    Brak::dinput::CRecordingHaptics haptics;
    // hud holds a pointer to this clock. Being declared before hud, the clock is destroyed after
    // it.
    gametest::ManualGameClock clock;
    gametest::FakeFlight flight;
    gametest::FakePlayerHud hud;
    CRefPtr<Brak::JScene> scene;
    CRefPtr<Brak::JGroup> holder{new Brak::JGroup()};
    CRefPtr<JGameControl> control;
};

TEST_F(PromptPopupDraw, TheHighlightFollowsTheSelection)
{
    using testsupport::colourNear;
    // Closed: nothing drawn.
    auto pixels = draw();
    // The point (100, 140) lies inside both the panel and the ok button, so an open pop-up could
    // not leave it at the clear colour.
    EXPECT_TRUE(colourNear(pixelAt(pixels, 100, 140), kClear, 0));

    press(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(control->getPromptState(), JGameControl::PromptBreak);
    pixels = draw();
    // Checks the first and last rows, 81 and 160, at the panel's outermost columns, 60 and 259,
    // and the rows just beyond them.
    for (int x : {panelLeft, panelRight - 1}) {
        EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), panelTop), kClear, 0)) << x;
        EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), panelTop + 1), kPanel, 1)) << x;
        EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), panelBottom), kPanel, 1)) << x;
        EXPECT_TRUE(colourNear(pixelAt(pixels, UINT(x), panelBottom + 1), kClear, 0)) << x;
    }
    EXPECT_TRUE(colourNear(pixelAt(pixels, panelLeft - 1, 100), kClear, 0));
    EXPECT_TRUE(colourNear(pixelAt(pixels, panelRight, 100), kClear, 0));
    expectButton(pixels, okLeft, okRight, kButton, "ok");
    expectButton(pixels, restartLeft, restartRight, kButton, "restart");
    // The break prompt opens with cancel selected, so the two presses of the left key below walk
    // the highlight over restart to ok.
    expectButton(pixels, cancelLeft, cancelRight, kHighlight, "cancel");

    press(SDL_SCANCODE_LEFT);
    pixels = draw();
    expectButton(pixels, okLeft, okRight, kButton, "ok");
    expectButton(pixels, restartLeft, restartRight, kHighlight, "restart");
    expectButton(pixels, cancelLeft, cancelRight, kButton, "cancel");

    press(SDL_SCANCODE_LEFT);
    pixels = draw();
    expectButton(pixels, okLeft, okRight, kHighlight, "ok");
    expectButton(pixels, restartLeft, restartRight, kButton, "restart");
    expectButton(pixels, cancelLeft, cancelRight, kButton, "cancel");

    // A second Escape closes the prompt again, and the screen is as empty as at the start.
    press(SDL_SCANCODE_ESCAPE);
    pixels = draw();
    EXPECT_TRUE(colourNear(pixelAt(pixels, 100, 140), kClear, 0));
}

// The quit and restart prompts have two buttons: where the break prompt's
// middle one stands, only the panel shows.
TEST_F(PromptPopupDraw, TheTwoButtonPromptsShowNoMiddleButton)
{
    using testsupport::colourNear;
    for (int state : {JGameControl::PromptQuit, JGameControl::PromptRestart}) {
        SCOPED_TRACE(state);
        // The prompt is opened directly, without keys, so the highlight seen is the one each
        // prompt starts with: cancel for quit, ok for restart.
        control->setPromptState(state);
        ASSERT_EQ(control->getPromptState(), state);
        const auto pixels = draw();
        const std::uint32_t okColour = state == JGameControl::PromptRestart ? kHighlight : kButton;
        const std::uint32_t cancelColour = state == JGameControl::PromptQuit ? kHighlight : kButton;
        expectButton(pixels, okLeft, okRight, okColour, "ok");
        expectButton(pixels, cancelLeft, cancelRight, cancelColour, "cancel");
        // The whole middle button, label included, is panel.
        for (int x = restartLeft; x < restartRight; ++x)
            for (int y = buttonTop + 1; y <= buttonBottom; ++y)
                ASSERT_TRUE(colourNear(pixelAt(pixels, UINT(x), UINT(y)), kPanel, 1)) << x << ", " << y;
        // Closed again, so that the next prompt opens from the same state as the first.
        control->setPromptState(JGameControl::PromptNone);
    }
}

} // namespace
