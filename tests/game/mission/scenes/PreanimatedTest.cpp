// Pre-animated scenes: the table's grammar, camera names, and a cut-scene
// written with the engine's scene writer played through a viewport.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/scenefile/RenderSceneWriter.h"
#include "game/mission/scenes/Preanimated.h"
#include "game/support/FakePlayerHud.h"
#include "support/ErrorMessage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Brak::CRefPtr;

// Parses into a table that is thrown away; only the reported error matters to the caller.
std::string readError(const std::string& text)
{
    CPreanimatedTable table;
    return testsupport::readError(text, [&](CStructuredDataText& reader) { readPreanimatedTable(reader, table); });
}

TEST(PreanimatedTable, GrammarErrorsNameLineAndColumn)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // The column in a message is the one just past the last token read: in the first case "x"
    // fills columns 3 to 5 and the error names 6. In the second, scene fills 2 to 6 of its line
    // and the error names 7.
    const Case cases[] = {
        {"a \"x\"", "line 1, column 6 - Section is expected"},
        {"a {\n scene \"x\" }", "line 2, column 7 - Expected \"sceneFile\", got \"scene\""},
        {"a { sceneFile \"x\" extra }", "line 1, column 24 - Attempt to leave section before all data is read"},
        {"a { sceneFile \"x\" particles { n { } 1 } }", "Opening section while data is expected"},
        {"a { sceneFile \"x\" sounds { n s x } }", "Float expected"},
        {"a { sceneFile \"x\" sounds { n s 1 } particles { n e 2 } }", "Attempt to leave section before all data is read"},
        {"{ sceneFile \"x\" }", "line 1, column 2 - Opening section while data is expected"},
    };
    // Searches for a part of the message, so the cases given without a position check the wording
    // alone.
    for (const Case& c : cases)
        EXPECT_NE(readError(c.text).find(c.message), std::string::npos) << c.text << "\n" << readError(c.text);
}

TEST(PreanimatedTable, LaterEntriesReplaceAndNamesKeepTheirCase)
{
    CStructuredDataText reader;
    reader.initFromText("a { sceneFile \"one\" particles { p e 1.5 } sounds { s airHit 0.5 q w 2 } }\n"
                        "A { sceneFile \"upper\" }\n"
                        "a { sceneFile \"two\" }");
    CPreanimatedTable table;
    readPreanimatedTable(reader, table);
    // Three entries but two keys: "a" and "A" differ by case, and the second "a" takes the place
    // of the first.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("a").sceneFile, "two");
    EXPECT_TRUE(table.at("a").particles.empty()) << "replaced as a whole";
    EXPECT_EQ(table.at("A").sceneFile, "upper");

    // Read alone, since the later "a" above wiped the lists. Each list is a run of triples: a
    // node, an effect or sound name, then seconds. Six tokens under sounds therefore make two
    // entries.
    CStructuredDataText full;
    full.initFromText("a { sceneFile \"one\" particles { p e 1.5 } sounds { s airHit 0.5 q w 2 } }");
    CPreanimatedTable one;
    readPreanimatedTable(full, one);
    const CPreanimatedDesc& d = one.at("a");
    ASSERT_EQ(d.particles.size(), 1u);
    EXPECT_EQ(d.particles[0].node, "p");
    EXPECT_EQ(d.particles[0].effect, "e");
    EXPECT_EQ(d.particles[0].seconds, 1.5f);
    ASSERT_EQ(d.sounds.size(), 2u);
    EXPECT_EQ(d.sounds[1].node, "q");
    EXPECT_EQ(d.sounds[1].seconds, 2.0f);
}

TEST(PreanimatedTable, CameraNamesStartWithTheirSecond)
{
    struct Case {
        const char* name;
        bool cue;
        float seconds;
    };
    // A cue name starts with an unsigned decimal that has at least one digit, before or after the
    // point. Reading stops at the first character that doesn't fit: "1e3cam" gives 1 because no
    // exponent is read, and "1.2.3" gives 1.2. A sign or a lone point makes it no cue.
    const Case cases[] = {{"0cam", true, 0}, {".5cam", true, 0.5f}, {"2.5x", true, 2.5f}, {"1e3cam", true, 1},
                          {"12", true, 12}, {"3.", true, 3}, {"1.2.3", true, 1.2f}, {"x2", false, 0},
                          {".cam", false, 0}, {"", false, 0}, {"-1cam", false, 0}};
    for (const Case& c : cases) {
        // A value no case expects, so a cue that leaves the output unwritten fails. For names that
        // are no cue the output isn't checked.
        float s = -7;
        EXPECT_EQ(cameraCueSeconds(c.name, s), c.cue) << c.name;
        if (c.cue) {
            EXPECT_FLOAT_EQ(s, c.seconds) << c.name;
        }
    }
}

// Each test gets real scene files and a table in a temporary directory, mounted as a resource
// component. A viewport showing the flight camera and a fake HUD let it see what a cut-scene takes
// over and gives back.
class PreanimatedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Caches and mounted resources are global, so anything left by an earlier test goes before
        // new files with the same names are written.
        reset();
        Brak::registerRenderSceneTypes();
        Brak::registerRenderSceneWriter();
        // The names are out of time order, so the cues have to be sorted, and "x2" has no leading
        // number, so it must not become a cue.
        writeScene("Scenes/cut.scn", {"2cam", "0cam", ".5x", "x2"}, true);
        // A camera without a second in its name: this scene loads but has no cue to play.
        writeScene("Scenes/still.scn", {"cam"}, true);
        // Has a valid cue camera but no alpha, which makes loading it fail.
        writeScene("Scenes/frozen.scn", {"0cam"}, false);
        // "lost" asks for a particle node that cut.scn doesn't have. "other" shares the file with
        // "cut", which gives two table names that both play.
        dir.write("scenario/preanimated.txt", "cut { sceneFile \"Scenes/cut.scn\" }\n"
                                              "still { sceneFile \"Scenes/still.scn\" }\n"
                                              "frozen { sceneFile \"Scenes/frozen.scn\" }\n"
                                              "lost { sceneFile \"Scenes/cut.scn\" particles { nowhere e 1 } }\n"
                                              "other { sceneFile \"Scenes/cut.scn\" }\n");
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        viewport = new Brak::JViewport();
        flightCamera = new Brak::JCamera(0.8f, 3, 2000);
        viewport->setCamera(flightCamera.get());
        // The viewport is set globally for all pre-animated scenes, so TearDown must take it back
        // before the fixture's viewport goes.
        setPreanimatedViewport(viewport.get());
        // Starts shown, so that a scene hiding it, or wrongly leaving it alone, can be seen.
        hud.wideScreen = true;
    }
    void TearDown() override
    {
        setPreanimatedViewport(nullptr);
        clearPreanimatedTable();
        reset();
        Brak::setSceneFileTypes(nullptr);
    }
    static void reset()
    {
        // The caches are emptied first, while the resource system is still up.
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
    }
    // A 4 s scene with cameras of the given names.
    void writeScene(const std::string& name, const std::vector<std::string>& cameras, bool withAlpha)
    {
        CRefPtr<Brak::JScene> scene(new Brak::JScene());
        // 4000 ms in all, so a camera's second divided by 4 is its place on the alpha.
        if (withAlpha)
            scene->alpha = new Brak::JAlpha(1, 4000, 0);
        for (const std::string& c : cameras) {
            CRefPtr<Brak::JCamera> camera(new Brak::JCamera(0.8f, 3, 2000));
            camera->setName(c);
            scene->addChild(camera.get());
            scene->namedNodes[c] = camera;
        }
        std::ostringstream bytes(std::ios::binary);
        Brak::saveSceneFile(*scene, bytes, {}, name);
        dir.write(name, bytes.str());
    }
    Brak::JCamera* viewCamera() const { return viewport->getCamera(); }
    // Builds a scene only to catch what its constructor throws. An empty result means the scene
    // loaded; the reference then frees it at once.
    static std::string error(const std::string& entry)
    {
        try {
            CRefPtr<JPreanimated> s(new JPreanimated(entry));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    testsupport::TempDir dir;
    CRefPtr<Brak::JViewport> viewport;
    CRefPtr<Brak::JCamera> flightCamera;
    gametest::FakePlayerHud hud;
};

TEST_F(PreanimatedTest, NumberedCamerasBecomeSortedCues)
{
    CRefPtr<JPreanimated> scene(new JPreanimated("cut"));
    const auto& cues = scene->getCameraCues();
    // Four cameras, three cues: "x2" is left out.
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues[0].camera->getName(), "0cam");
    EXPECT_EQ(cues[1].camera->getName(), ".5x");
    EXPECT_EQ(cues[2].camera->getName(), "2cam");
    // 0.5 s of 4 s is 0.125, and 2 s of 4 s is 0.5.
    EXPECT_FLOAT_EQ(cues[1].alphaTime, 0.125f);
    EXPECT_FLOAT_EQ(cues[2].alphaTime, 0.5f);
    for (const auto& cue : cues) {
        // The cameras were written with planes at 3 and 2000. Loading puts the cut-scene's own
        // range in their place.
        EXPECT_EQ(*cue.camera->getNearPlane(), 0.5f);
        EXPECT_EQ(*cue.camera->getFarPlane(), 40000.0f);
    }
    // A loaded scene stands at its beginning with the alpha stopped until start() is called.
    EXPECT_EQ(scene->getAlpha()->getTime(), 0);
    EXPECT_FALSE(scene->getAlpha()->isRunning());
    EXPECT_EQ(scene->getChild(0), scene->getInstance());
}

TEST_F(PreanimatedTest, PlaysThroughItsCamerasAndGivesTheViewBack)
{
    CRefPtr<JPreanimated> scene(new JPreanimated("cut"));
    scene->start();
    EXPECT_TRUE(scene->isPlaying());
    EXPECT_EQ(JPreanimated::getPlaying(), scene.get());
    // The cue at 0 s takes the view within start(), with no update needed.
    EXPECT_EQ(viewCamera()->getName(), "0cam");
    Brak::advanceClock(1000); // alpha 0.25: past ".5x" already
    // The clock only moves time on; the camera changes and the end is noticed in update().
    scene->update();
    EXPECT_EQ(viewCamera()->getName(), ".5x");
    Brak::advanceClock(1000); // 0.5
    scene->update();
    EXPECT_EQ(viewCamera()->getName(), "2cam");
    Brak::advanceClock(2000); // 1
    // 4000 ms have passed, so this update ends the scene by itself: the flight camera returns, the
    // letterbox goes and no scene counts as playing.
    scene->update();
    EXPECT_FALSE(scene->isPlaying());
    EXPECT_EQ(viewCamera(), flightCamera.get());
    EXPECT_FALSE(hud.wideScreen) << "the letterbox goes";
    EXPECT_EQ(JPreanimated::getPlaying(), nullptr);
    // The alpha stays at its end, which is also what keeps the scene from playing again below.
    EXPECT_EQ(scene->getAlpha()->getTime(), 4000);

    // It plays once.
    scene->start();
    EXPECT_FALSE(scene->isPlaying());
    EXPECT_EQ(viewCamera(), flightCamera.get());
}

TEST_F(PreanimatedTest, StartingAJumpSkipsCamerasAlreadyPassed)
{
    CRefPtr<JPreanimated> scene(new JPreanimated("cut"));
    scene->start();
    Brak::advanceClock(3000);
    // 3000 of 4000 ms is 0.75, past the cues at 0.125 and 0.5. One update goes straight to the
    // last of them, index 2 in the sorted list.
    scene->update();
    EXPECT_EQ(viewCamera()->getName(), "2cam");
    EXPECT_EQ(scene->getCameraIndex(), 2);
}

TEST_F(PreanimatedTest, EarlyStopsAndSecondScenesLeaveTheFlightView)
{
    CRefPtr<JPreanimated> never(new JPreanimated("cut"));
    // Stopping ends a scene only while it plays. Were this treated as an end, the letterbox from
    // SetUp would be hidden and the alpha moved off 0.
    never->stop(); // never started: nothing
    EXPECT_EQ(viewCamera(), flightCamera.get());
    EXPECT_TRUE(hud.wideScreen);
    EXPECT_EQ(never->getAlpha()->getTime(), 0);

    CRefPtr<JPreanimated> first(new JPreanimated("cut"));
    CRefPtr<JPreanimated> second(new JPreanimated("other"));
    first->start();
    second->start(); // stops the first, which gives the flight camera back
    EXPECT_FALSE(first->isPlaying());
    EXPECT_EQ(JPreanimated::getPlaying(), second.get());
    second->stop();
    // The view must return to the flight camera and not to a camera of the first scene, which was
    // showing when the second started.
    EXPECT_EQ(viewCamera(), flightCamera.get());
    second->start();
    EXPECT_FALSE(second->isPlaying()) << "skipped to its end";
}

TEST_F(PreanimatedTest, TheLetterboxComesWithEachPlayAndGoesAtItsEnd)
{
    using Calls = std::vector<std::string>;
    // Hidden from the beginning here, so each show and hide in the list of calls comes from a
    // scene.
    hud.wideScreen = false;
    CRefPtr<JPreanimated> still(new JPreanimated("still"));
    still->start();
    // Without cues start() plays nothing, so stop() has nothing to end and makes no call to the
    // HUD.
    still->stop();
    EXPECT_EQ(hud.wideScreenCalls, Calls{}) << "a scene that never plays leaves the letterbox alone";

    CRefPtr<JPreanimated> scene(new JPreanimated("cut"));
    scene->start();
    EXPECT_EQ(hud.wideScreenCalls, Calls{"show true"});
    EXPECT_TRUE(hud.wideScreen);
    Brak::advanceClock(2000);
    scene->update();
    // A camera change halfway, at 2 s, must not show the letterbox again.
    EXPECT_EQ(hud.wideScreenCalls, Calls{"show true"});
    Brak::advanceClock(2000);
    scene->update();
    EXPECT_EQ(hud.wideScreenCalls, (Calls{"show true", "hide"}));
    EXPECT_FALSE(hud.wideScreen);
    scene->stop();
    scene->start();
    EXPECT_EQ(hud.wideScreenCalls, (Calls{"show true", "hide"})) << "ended: no second play";

    // A second scene ends the first one's letterbox before putting up its own.
    hud.wideScreenCalls.clear();
    CRefPtr<JPreanimated> first(new JPreanimated("cut"));
    CRefPtr<JPreanimated> second(new JPreanimated("other"));
    first->start();
    second->start();
    // The hide has to come between the two shows. If the first scene were ended after the second
    // had started, its hide would take away the second one's letterbox.
    EXPECT_EQ(hud.wideScreenCalls, (Calls{"show true", "hide", "show true"}));
    second->stop();
    EXPECT_EQ(hud.wideScreenCalls, (Calls{"show true", "hide", "show true", "hide"}));
    EXPECT_FALSE(hud.wideScreen);
}

TEST_F(PreanimatedTest, ScenesThatCannotPlay)
{
    CRefPtr<JPreanimated> still(new JPreanimated("still"));
    still->start();
    // The only camera is called "cam", so there is no cue and start() leaves the view as it was.
    EXPECT_FALSE(still->isPlaying());
    EXPECT_EQ(viewCamera(), flightCamera.get());

    // A name the table lacks names the table's file.
    for (const char* name : {"missing", "Cut"}) {
        // "Cut" fails just as "missing" does, because table names are compared with their case.
        const std::string text = error(name);
        // Searching backwards from position 0 can match only there, so this checks that the
        // message begins with the file.
        EXPECT_EQ(text.rfind("File \"", 0), 0u) << text;
        EXPECT_NE(text.find("preanimated.txt\" - No such pre-animated scene - \"" + std::string(name) + "\""),
                  std::string::npos)
            << text;
    }
    // Nodes named under particles are looked up while the scene is built, so a wrong name fails at
    // loading and not during play.
    EXPECT_EQ(error("lost"), "No such object - \"nowhere\"");
    EXPECT_EQ(error("frozen"), "Pre-animated scene \"frozen\": \"Scenes/frozen.scn\" has no animation alpha");
}

} // namespace
