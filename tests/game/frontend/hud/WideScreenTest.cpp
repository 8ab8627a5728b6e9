// The cut-scene letterbox over the demo image: the slide in and out with
// 100 ms frames, its state event, stop and clearSubtitle in each state, the
// subtitle, the player's aircraft held on autopilot for a scene, and the
// flight manager's approach driven through it.
#include "game/mission/control/ControlFixture.h"

#include "engine/core/scenefile/SceneCache.h"
#include "engine/render/core/Frame.h"
#include "engine/render/framework/Framework.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/PictureSheet.h"
#include "engine/ui/image/TextSheet.h"
#include "engine/ui/image/TextSheetImage.h"
#include "game/frontend/hud/WideScreen.h"
#include "game/mission/flight/SimManager.h"
#include "platform/gdi/GlyphSource.h"
#include "tools/psdgen/Description.h"
#include "tools/psdgen/PsdGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

using Brak::CRefPtr;
using Brak::CVector3;

// Drives a real JWideScreen one frame at a time and checks its position, direction, bar offsets
// and events after the steps. The fixture turns a text description into a PSD, and make() builds
// the letterbox from it, installs it as the scene root so that frameMove reaches it, and records
// its event. The image must be written before make(), which SetUp does with the demo description.
// The position counts milliseconds within the current slide: up to 500 on the way in, from 1000
// back to 0 on the way out. Later tests add the player's autopilot and a flight manager joined
// through a HUD.
std::string demoFile(const std::string& name)
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An empty transform slot counts as an unmoved node, because the identity has 0 at this place.
// Direct3D matrices keep the translation in the fourth row, so _42 is its y part.
float translationY(Brak::JNode& node) { return node.getTransformSlot().getValueOr(Brak::CMatrix::identity())._42; }

// The glyph source, the fatal error handler, the scene root and the registered letterbox are
// global, so TearDown has to reset each of them or the next test would inherit it.
class WideScreen : public controltest::ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        Brak::gditest::useFixedGlyphs(&glyphs);
        dir.write("Shaders/ui.fx", "technique t {}");
        // The tests run on the demo layout itself, so a new bar height in that description also
        // changes the 96 pixels expected below.
        writeImage(demoFile("ui/game/widescreen.psdgen"));
        Brak::UI::installLayeredImageLoader();
        // Throwing turns a fatal file error into an ordinary test failure. The old handler is kept
        // so that TearDown can put it back.
        previousFatal = Brak::UI::setFatalFileErrorHandler([](const std::string& text) { throw std::runtime_error(text); });
    }
    void TearDown() override
    {
        // Both global pointers are cleared before the fixture drops its own reference, so neither
        // can still name the letterbox once it is gone.
        setWideScreen(nullptr);
        Brak::setSceneRoot(nullptr);
        letterbox = nullptr;
        Brak::clearResourceCaches();
        Brak::UI::setFatalFileErrorHandler(previousFatal);
        Brak::gditest::useFixedGlyphs(nullptr);
        ControlFixture::TearDown();
    }
    void writeImage(const std::string& description)
    {
        const psdgen::Bytes bytes = psdgen::write(psdgen::parseDescription(description, "widescreen.psdgen"));
        dir.write("ui/game/widescreen.psd", std::string(bytes.begin(), bytes.end()));
        // The path is the same for each description, so without this a letterbox built later could
        // still get the picture cached from the previous one.
        Brak::clearResourceCaches();
    }
    // The letterbox as the scene root, with a recorder of its event.
    JWideScreen& make()
    {
        letterbox = new JWideScreen();
        Brak::setSceneRoot(letterbox.get());
        // This handler is hooked before those a test adds, and handlers run newest first, so
        // events is filled after theirs.
        token = letterbox->onStateChanged.hook([this](bool on) { events.push_back(on); });
        return *letterbox;
    }
    // n frames of 100 ms.
    static void slide(int n)
    {
        for (int i = 0; i < n; ++i)
            Brak::frameMove(100);
    }
    // The bars' offsets are f times their heights (out of view at f = 1).
    void expectBarsAt(float f, const std::string& what) const
    {
        // The two bars leave in opposite directions: with f = 0.8 and bars of 96 pixels the top
        // one stands at -76.8 and the bottom one at 76.8.
        EXPECT_FLOAT_EQ(translationY(*letterbox->getTopBar()), -f * letterbox->getTopHeight()) << what;
        EXPECT_FLOAT_EQ(translationY(*letterbox->getBottomBar()), f * letterbox->getBottomHeight()) << what;
    }

    Brak::gdi::CFixedGlyphs glyphs;
    Brak::UI::FatalFileErrorHandler previousFatal = nullptr;
    CRefPtr<JWideScreen> letterbox;
    CHookToken token;
    // One entry for each raise of the event: true once the bars are fully in, false when the
    // letterbox ends. Tests that run several cases clear it between them.
    std::vector<bool> events;
};

// Construction alone must neither show the letterbox nor start a slide. The subtitle already has a
// text image at this point, only with empty text, so it can be read before the first setSubtitle.
TEST_F(WideScreen, BuildsHiddenAtRestWithTheBarHeightsAndAnEmptyHiddenSubtitle)
{
    JWideScreen& w = make();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isShown());
    EXPECT_EQ(w.getDirection(), 0);
    EXPECT_EQ(w.getPosition(), 0);
    EXPECT_TRUE(w.getLockPlayer());
    EXPECT_EQ(w.getSubtitleTime(), 0);
    // The demo bars are 96 pixels high.
    EXPECT_FLOAT_EQ(w.getTopHeight(), 96.0f);
    EXPECT_FLOAT_EQ(w.getBottomHeight(), 96.0f);
    EXPECT_FALSE(w.getSubtitle()->isVisible());
    ASSERT_TRUE(w.getSubtitle()->getTextImage());
    EXPECT_EQ(w.getSubtitle()->getTextImage()->text, "");
}

TEST_F(WideScreen, MissingOrMistypedLayersRaiseTheLookupErrors)
{
    const std::string bars = "image 64 64\nlayer top_black\n  rect 0 0 8 64\n  fill 0 0 0\nend\n";
    const std::string bottom = "layer bot_black\n  rect 56 0 64 64\n  fill 0 0 0\nend\n";
    const std::string text = "text subtitle\n  rect 20 0 40 64\n  at 32 30\n  face 1 \"Tahoma\" \"Bold\"\n"
                             "  style 1 1 20\n  line 1 1 \"S\"\nend\n";
    const std::string pictureSubtitle = "layer subtitle\n  rect 20 0 40 64\n  fill 0 0 0\nend\n";
    const std::string textBottom = "text bot_black\n  rect 56 0 64 64\n  at 32 60\n  face 1 \"Tahoma\" \"Bold\"\n"
                                   "  style 1 1 20\n  line 1 1 \"B\"\nend\n";
    // An empty message means that the image must build; otherwise it is the exact text of the
    // lookup error.
    struct Case {
        std::string image;
        std::string message;
    };
    // The last image builds although its bottom bar is a text layer: a bar may be of either layer
    // type, while the subtitle has to be a text sheet.
    const Case cases[] = {
        {bars + bottom, "HUD image \"ui/game/widescreen.psd\": No such object - \"subtitle\""},
        {bars + text, "HUD image \"ui/game/widescreen.psd\": No such object - \"bot_black\""},
        {bars + bottom + pictureSubtitle,
         "HUD image \"ui/game/widescreen.psd\": Can't cast object \"subtitle\" to \"Brak::JTextSheet\""},
        {bars + text + textBottom, ""},
    };
    for (const Case& c : cases) {
        writeImage(c.image);
        try {
            CRefPtr<JWideScreen> w(new JWideScreen());
            // Reached only when nothing was thrown, so this fails for a case that names an error.
            // The handler below fails in turn when the last case throws, as its message is empty.
            EXPECT_EQ(c.message, "") << "built";
        } catch (const Brak::JScene::exception& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST_F(WideScreen, SlidesInAfterFiveFramesAndOutAfterTenRaisingTrueThenFalseNewestHandlerFirst)
{
    JWideScreen& w = make();
    std::vector<std::string> order;
    // Both handlers write to one list, which shows the order of the calls and not just that each
    // was made.
    CHookToken older = w.onStateChanged.hook([&](bool on) { order.push_back(on ? "older true" : "older false"); });
    CHookToken newer = w.onStateChanged.hook([&](bool on) { order.push_back(on ? "newer true" : "newer false"); });
    w.setSubtitle("Over the field");

    w.start(false);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.getDirection(), 1);
    expectBarsAt(1.0f, "start");
    for (int frame = 1; frame <= 4; ++frame) {
        slide(1);
        EXPECT_EQ(w.getPosition(), frame * 100);
        // The slide-in takes 500 ms, so each frame brings the bars in by a fifth: after frame 2
        // the position is 200, f is 0.6 and the top bar stands at -57.6.
        expectBarsAt(1.0f - float(frame) / 5.0f, "in, frame " + std::to_string(frame));
        EXPECT_FALSE(w.isShown());
        EXPECT_FALSE(w.getSubtitle()->isVisible()) << "no subtitle before the bars are in";
    }
    EXPECT_TRUE(events.empty());
    // The fifth frame reaches 500, and only then do the shown state, the subtitle and the event
    // come, all within the same frame.
    slide(1);
    EXPECT_TRUE(w.isShown());
    EXPECT_EQ(w.getDirection(), 0);
    EXPECT_TRUE(w.getSubtitle()->isVisible());
    expectBarsAt(0.0f, "in");
    EXPECT_EQ(events, std::vector<bool>{true});
    EXPECT_EQ(order, (std::vector<std::string>{"newer true", "older true"}));
    // At rest nothing moves.
    slide(3);
    EXPECT_EQ(w.getPosition(), 500);

    // Clearing the subtitle is what starts the slide-out. The text goes at once, while the bars
    // start from their resting place and still count as visible.
    w.clearSubtitle();
    EXPECT_EQ(w.getSubtitleTime(), -1);
    EXPECT_FALSE(w.getSubtitle()->isVisible());
    EXPECT_EQ(w.getSubtitle()->getTextImage()->text, "");
    EXPECT_EQ(w.getDirection(), -1);
    expectBarsAt(0.0f, "out, start");
    for (int frame = 1; frame <= 9; ++frame) {
        slide(1);
        // The slide-out takes 1000 ms, twice the slide-in, so a frame moves the bars by a tenth: f
        // is 0.3 after frame 3.
        expectBarsAt(float(frame) / 10.0f, "out, frame " + std::to_string(frame));
    }
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(events, std::vector<bool>{true});
    // The false event belongs to the tenth frame, the one that hides the letterbox, and not to the
    // clearSubtitle call that began the slide.
    slide(1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isShown());
    EXPECT_EQ(w.getDirection(), 0);
    EXPECT_EQ(w.getPosition(), 0);
    expectBarsAt(1.0f, "out");
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
    EXPECT_EQ(order, (std::vector<std::string>{"newer true", "older true", "newer false", "older false"}));

    // A long frame is clamped to the slide.
    w.start(false);
    // 2000 ms is four times the slide-in. The position must stop at 500, or the bars would run
    // past their resting place.
    Brak::frameMove(2000);
    EXPECT_EQ(w.getPosition(), 500);
    EXPECT_TRUE(w.isShown());
    EXPECT_EQ(w.getSubtitleTime(), 0) << "a start sets the subtitle time back";
}

// Separates the two ways to end: stop() acts only on a fully shown letterbox and needs no frames,
// while clearSubtitle() needs its ten frames. Each end raises false once, however often it is
// asked for.
TEST_F(WideScreen, StopEndsOnlyAShownLetterboxAndASlideOutAtRestEndsNothing)
{
    JWideScreen& w = make();
    // At rest.
    w.stop();
    EXPECT_TRUE(events.empty());
    w.clearSubtitle();
    slide(10);
    EXPECT_TRUE(events.empty()) << "a slide-out at rest ends nothing";
    EXPECT_EQ(w.getDirection(), 0);

    // Sliding in: stop does nothing and the slide-in completes.
    w.start(false);
    slide(2);
    w.stop();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.getDirection(), 1);
    // Two frames before the stop and three after it make up the five of an undisturbed slide, so
    // the ignored stop cost no progress.
    slide(3);
    EXPECT_TRUE(w.isShown());
    EXPECT_EQ(events, std::vector<bool>{true});

    // Shown: at once.
    w.stop();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isShown());
    EXPECT_EQ(w.getDirection(), 0);
    EXPECT_EQ(w.getPosition(), 0);
    expectBarsAt(1.0f, "stopped");
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
    w.stop();
    EXPECT_EQ(events.size(), 2u);
}

// The player's skip ends the letterbox at once in every state but rest,
// the bars' slide-in included.
TEST_F(WideScreen, SkipEndsTheLetterboxAtOnceAlsoWhileTheBarsSlideIn)
{
    JWideScreen& w = make();
    w.skip();
    EXPECT_TRUE(events.empty()) << "at rest";

    // Each row brings the letterbox into one state: framesIn frames of sliding in, then, with
    // clear set, three frames of sliding out. A skip before the bars are in gives false with no
    // true before it, so a handler can't rely on the two coming in pairs.
    const struct {
        const char* state;
        int framesIn;
        bool clear;
        std::vector<bool> events;
    } cases[] = {
        {"sliding in", 2, false, {false}},
        {"shown", 5, false, {true, false}},
        {"sliding out", 5, true, {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // One letterbox serves all the rows, so this also checks that a skipped one can be started
        // again.
        events.clear();
        w.start(false);
        slide(c.framesIn);
        if (c.clear) {
            w.clearSubtitle();
            slide(3);
        }
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.isArriving(), c.framesIn < 5);
        w.skip();
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.isShown());
        EXPECT_FALSE(w.isArriving());
        EXPECT_EQ(w.getDirection(), 0);
        expectBarsAt(1.0f, "skipped");
        EXPECT_EQ(events, c.events);
        // Nothing is left to end later.
        slide(15);
        EXPECT_EQ(events, c.events);
    }
}

// The free function showSubtitle reaches a letterbox only after setWideScreen has registered it.
// Comparing image pointers shows whether the text was laid out again: the same text must keep the
// same object.
TEST_F(WideScreen, TheSameSubtitleBuildsNoNewTextImage)
{
    JWideScreen& w = make();
    showSubtitle("ignored without a letterbox");
    EXPECT_EQ(w.getSubtitle()->getTextImage()->text, "");
    setWideScreen(&w);
    showSubtitle("Bombers ahead");
    Brak::JTextSheetImage* image = w.getSubtitle()->getTextImage();
    EXPECT_EQ(image->text, "Bombers ahead");
    showSubtitle("Bombers ahead");
    EXPECT_EQ(w.getSubtitle()->getTextImage(), image) << "nothing to fill again";
    showSubtitle("Turn home");
    EXPECT_NE(w.getSubtitle()->getTextImage(), image);
    EXPECT_EQ(w.getSubtitle()->getTextImage()->text, "Turn home");
}

// While a held scene runs, the pilot's accepted level is 0 and its command flies level along the
// heading; the end of the scene restores level 15 and switches the autopilot off.
TEST_F(WideScreen, AHeldSceneFliesThePlayerLevelAlongItsHeadingAndGivesTheControlBack)
{
    make();
    JAircraft* a = player();
    JAutoPilot* pilot = a->getPilot();
    ASSERT_NE(pilot, nullptr);
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* what;
        CVector3<float> velocity;
        CVector3<float> nose;
        CVector3<float> heading;
    };
    // The heading is the velocity without its height, made unit length: (30, 50, 40) becomes (30,
    // 0, 40) / 50 = (0.6, 0, 0.8). With no horizontal velocity the nose is used in the same way,
    // and if that is vertical too, +z. Normalising a zero vector is thus avoided.
    const Case cases[] = {
        {"flying", {30, 50, 40}, {0, 0, 1}, {0.6f, 0, 0.8f}},
        {"standing", {0, 0, 0}, {s, s, 0}, {1, 0, 0}},
        {"climbing straight up", {0, 80, 0}, {-s, s, 0}, {-1, 0, 0}},
        {"vertical nose too", {0, -80, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        a->velocity = c.velocity;
        a->flight.nose = c.nose;
        // Set again for each case, so that the 0 after the start and the 15 after the stop are
        // both real changes.
        pilot->setAcceptedLevel(15);
        pilot->setAutopilot(false, 0);

        letterbox->start(true);
        EXPECT_EQ(pilot->getAcceptedLevel(), 0);
        const JAutoPilot::CCommand& command = pilot->getCommand();
        EXPECT_EQ(command.type, 1);
        EXPECT_EQ(command.throttleMode, 2);
        EXPECT_EQ(command.targetSpeed, 0.0f);
        EXPECT_EQ(command.last, 0);
        EXPECT_NEAR(command.vector.x, c.heading.x, 1e-6f);
        EXPECT_EQ(command.vector.y, 0.0f);
        EXPECT_NEAR(command.vector.z, c.heading.z, 1e-6f);
        EXPECT_TRUE(pilot->gearDown) << "autopilot on";

        slide(5);
        EXPECT_EQ(pilot->getAcceptedLevel(), 0) << "held while shown";
        letterbox->stop();
        EXPECT_EQ(pilot->getAcceptedLevel(), 15);
        EXPECT_FALSE(pilot->gearDown) << "autopilot off";
        EXPECT_FALSE(letterbox->getLockPlayer());
        EXPECT_EQ(events, (std::vector<bool>{true, false}));
    }

    // A scene that does not hold the player leaves the autopilot alone.
    letterbox->start(false);
    EXPECT_EQ(pilot->getAcceptedLevel(), 15);
    slide(5);
    // A level other than 15 shows that the stop leaves it alone; a wrongly restored 15 would
    // otherwise go unnoticed.
    pilot->setAcceptedLevel(7);
    letterbox->stop();
    EXPECT_EQ(pilot->getAcceptedLevel(), 7);
}

// The player must get the control back even when the bars never came in, so an interrupted
// slide-in has to end with the false event as well.
TEST_F(WideScreen, ASubtitleClearedBeforeTheBarsAreInStillEndsTheScene)
{
    make();
    JAircraft* a = player();
    a->velocity = CVector3<float>(0, 0, 100);
    JAutoPilot* pilot = a->getPilot();
    letterbox->start(true);
    slide(2);
    letterbox->clearSubtitle();
    // The slide-out starts at its full 1000 ms although the slide-in had reached only 200, so it
    // takes all ten frames and the player is held until the last.
    EXPECT_EQ(letterbox->getPosition(), 1000);
    slide(9);
    EXPECT_TRUE(letterbox->isVisible());
    EXPECT_EQ(pilot->getAcceptedLevel(), 0);
    slide(1);
    EXPECT_EQ(events, std::vector<bool>{false}) << "never in, but ended";
    EXPECT_FALSE(letterbox->isVisible());
    EXPECT_EQ(pilot->getAcceptedLevel(), 15);
    EXPECT_FALSE(pilot->gearDown);
    EXPECT_EQ(letterbox->getDirection(), 0);

    // Ended once: a second slide-out at rest ends nothing more.
    letterbox->clearSubtitle();
    slide(10);
    EXPECT_EQ(events, std::vector<bool>{false});
}

// The HUD the flight manager talks to, putting the letterbox up for real.
class LetterboxHud : public gametest::FakePlayerHud {
public:
    explicit LetterboxHud(JWideScreen& letterbox) : letterbox(letterbox) {}
    void showWideScreen(bool lockPlayer) override
    {
        // The base class records the lock flag in wideScreenStarts, which the test below counts;
        // the real letterbox starts after that.
        FakePlayerHud::showWideScreen(lockPlayer);
        letterbox.start(lockPlayer);
    }
    CNativeEvent<bool>* wideScreenStateEvent() override { return &letterbox.onStateChanged; }
    // Held by reference only, so the letterbox has to outlive this HUD.
    JWideScreen& letterbox;
};

// Control runs in a circle: lockUserControl() starts the letterbox through the HUD, the letterbox
// raises its event, and the hook passes it back to the manager, which lifts its lock on false and
// keeps it on true.
TEST_F(WideScreen, TheFlightsApproachStartsTheLetterboxOnceAndItsEndLiftsTheLock)
{
    JWideScreen& w = make();
    LetterboxHud letterboxHud(w);
    CRefPtr<JSimManager> manager(new JSimManager());
    CFlightHud hud;
    hud.hud = &letterboxHud;
    manager->setHud(hud);
    CHookToken hook = letterboxHud.wideScreenStateEvent()->hook([&](bool on) { manager->onWideScreenStateChanged(on); });

    manager->lockUserControl();
    EXPECT_TRUE(manager->isUserControlLocked());
    EXPECT_EQ(letterboxHud.wideScreenStarts, std::vector<bool>{false});
    EXPECT_EQ(w.getDirection(), 1);
    EXPECT_FALSE(w.getLockPlayer()) << "the approach steers the aircraft itself";
    slide(3);
    // Once per flight: the slide goes on.
    manager->lockUserControl();
    EXPECT_EQ(letterboxHud.wideScreenStarts.size(), 1u);
    // A second start would have set the slide back; 300 shows that the three frames so far still
    // count.
    EXPECT_EQ(w.getPosition(), 300);
    slide(2);
    EXPECT_TRUE(w.isShown());
    EXPECT_TRUE(manager->isUserControlLocked()) << "the bars coming in keep the lock";

    w.clearSubtitle();
    slide(10);
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
    EXPECT_FALSE(manager->isUserControlLocked());
    // The next approach acts again.
    manager->lockUserControl();
    EXPECT_EQ(letterboxHud.wideScreenStarts.size(), 2u);
    EXPECT_EQ(w.getDirection(), 1);
}

} // namespace
