// scn view and scn shot against the built demo game folder and small game
// folders of their own: the demo's reference pictures, byte-identical
// shots, the mouse on the orbit camera, the keys and the bad inputs.
//
// The reference pictures beside this file are the demo scene at 160 x 120,
// made by the test itself when BRAK_WRITE_REFERENCE is set in its
// environment (then checked by eye):
//   BRAK_WRITE_REFERENCE=1 ctest --test-dir build-test -R ScnView
#include "core/scenefile/SceneBytes.h"
#include "support/PngPicture.h"
#include "support/TempDir.h"
#include "tools/scn/ScnView.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/framework/FrameTiming.h"
#include "engine/render/framework/Framework.h"
#include "engine/render/sound/SoundLayer.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace Brak;
using CPicture = testsupport::PngPicture;
using testsupport::readPng;

struct CResult {
    int code;
    std::string out;
    std::string err;
};

CResult runScn(std::vector<std::string> words)
{
    words.insert(words.begin(), "scn");
    std::vector<const char*> argv;
    for (const auto& w : words)
        argv.push_back(w.c_str());
    std::ostringstream out, err;
    const int argc = static_cast<int>(argv.size());
    const int code = words[1] == "view" ? scn::view(argc, argv.data(), out, err) : scn::shot(argc, argv.data(), out, err);
    return {code, out.str(), err.str()};
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The viewport's clear colour (0.45, 0.6, 0.8) as the device stores it.
constexpr std::uint8_t kSky[3] = {115, 153, 204};

bool isSky(const std::uint8_t* c)
{
    return std::abs(c[0] - kSky[0]) <= 1 && std::abs(c[1] - kSky[1]) <= 1 && std::abs(c[2] - kSky[2]) <= 1;
}

// A game folder with one scene file under Media/Scenes.
std::filesystem::path sceneFolder(const testsupport::TempDir& dir, const std::string& name, JScene& scene)
{
    std::ostringstream bytes(std::ios::binary);
    saveSceneFile(scene, bytes, {}, name);
    dir.write("Media/Scenes/" + name, bytes.str());
    return dir.path();
}

// A scene of a node and a camera named "Camera" 10 units back.
CRefPtr<JScene> sceneWithCamera()
{
    CRefPtr<JScene> scene(new JScene());
    CRefPtr<JGroup> world(new JGroup(CMatrix::identity()));
    scene->addChild(world.get());
    CRefPtr<JCamera> camera(new JCamera(0.8f, 1.0f, 100.0f));
    camera->setName("Camera");
    camera->setTransform(CMatrix::createTranslation(CVector3<float>(0, 0, -10)));
    world->addChild(camera.get());
    world->addChild(new JNode(CMatrix::identity()));
    scene->namedNodes["Camera"] = camera;
    return scene;
}

scn::CViewerOptions viewerOptions(const std::string& folder, const std::string& scene, unsigned width, unsigned height)
{
    scn::CViewerOptions options;
    options.folder = folder;
    options.scene = scene;
    options.width = width;
    options.height = height;
    return options;
}

class ScnView : public ::testing::Test {
protected:
    void TearDown() override { resetFrameState(); }
    const std::string game = BRAK_GAME_DIR;
};

TEST_F(ScnView, DemoShotsMatchTheReferencePictures)
{
    testsupport::TempDir dir;
    // At 0.5 s: the propeller at 225 degrees, the yellow banner on the fin,
    // the fire young, the first smoke, the trail's source an eighth of the
    // way round, its ribbon short. At 1.5 s: the propeller at 315 degrees,
    // the banner at the same point of its one-second swing, smoke rising
    // past the flare, the trail curving behind the aircraft.
    for (const char* time : {"0.5", "1.5"}) {
        SCOPED_TRACE(time);
        const std::string name = std::string("demo_") + (time[0] == '0' ? "0_5" : "1_5") + ".png";
        const std::filesystem::path shot = dir.path() / name;
        const CResult r = runScn({"shot", game, "Scenes/demo.scn", "--size", "160x120", "--time", time, "--out", shot.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::filesystem::path reference = std::filesystem::path(BRAK_SCN_REFERENCE_DIR) / name;
        if (std::getenv("BRAK_WRITE_REFERENCE"))
            std::filesystem::copy_file(shot, reference, std::filesystem::copy_options::overwrite_existing);
        const CPicture got = readPng(shot), want = readPng(reference);
        ASSERT_EQ(got.width, 160u);
        ASSERT_EQ(got.height, 120u);
        ASSERT_EQ(want.width, 160u) << reference;
        ASSERT_EQ(want.height, 120u) << reference;

        // The sky around: the bottom row and the left column stay clear.
        for (unsigned x = 0; x < got.width; ++x)
            EXPECT_TRUE(isSky(got.at(x, got.height - 1))) << "bottom row at " << x;
        for (unsigned y = 0; y < got.height; ++y)
            EXPECT_TRUE(isSky(got.at(0, y))) << "left column at " << y;
        // Something covers a good part of the middle.
        int drawn = 0;
        for (unsigned y = 30; y < 90; ++y)
            for (unsigned x = 40; x < 120; ++x)
                drawn += isSky(got.at(x, y)) ? 0 : 1;
        EXPECT_GT(drawn, 800);

        // The fire on the left wing burns warm: orange to yellow pixels
        // (red well above green, green well above blue), which neither the
        // red wing nor the yellow banner beside it has.
        int warm = 0;
        for (unsigned y = 42; y <= 64; ++y)
            for (unsigned x = 94; x <= 114; ++x) {
                const std::uint8_t* c = got.at(x, y);
                warm += c[0] >= 160 && c[0] - c[1] >= 40 && c[1] - c[2] >= 40 ? 1 : 0;
            }
        EXPECT_GE(warm, 40) << "warm pixels in the fire";

        int off = 0;
        for (std::size_t i = 0; i < got.rgb.size(); ++i)
            off += std::abs(int(got.rgb[i]) - int(want.rgb[i])) > 3 ? 1 : 0;
        EXPECT_EQ(off, 0) << "channels more than 3 off the reference";
    }
}

TEST_F(ScnView, TwoShotsAreTheSameFileAndASequenceNamesEachPicture)
{
    testsupport::TempDir dir;
    const std::string a = (dir.path() / "a.png").string(), b = (dir.path() / "b.png").string();
    ASSERT_EQ(runScn({"shot", game, "Scenes/demo.scn", "--size", "160x120", "--time", "0.7", "--out", a}).code, 0);
    ASSERT_EQ(runScn({"shot", game, "Scenes/demo.scn", "--size", "160x120", "--time", "0.7", "--out", b}).code, 0);
    EXPECT_EQ(readFile(a), readFile(b));

    // Three pictures up to 0.6 s at 20 ms frames: 0.2, 0.4, 0.6 s; the
    // middle one is the single shot at 0.4 s, the last the one at 0.6 s.
    // The run says so in one line.
    const std::string seq = (dir.path() / "seq.png").string();
    const CResult r = runScn({"shot", game, "Scenes/demo.scn", "--size", "160x120", "--time", "0.6", "--frames", "3", "--out", seq});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "wrote 3 pictures, \"" + (dir.path() / "seq-1.png").string() + "\" to \"" +
                         (dir.path() / "seq-3.png").string() + "\" (time 0.2 s to 0.6 s)\n");
    for (const auto& [time, picture] : {std::pair{"0.4", "seq-2.png"}, std::pair{"0.6", "seq-3.png"}}) {
        const std::string single = (dir.path() / "single.png").string();
        ASSERT_EQ(runScn({"shot", game, "Scenes/demo.scn", "--size", "160x120", "--time", time, "--out", single}).code, 0);
        EXPECT_EQ(readFile(dir.path() / picture), readFile(single)) << picture;
    }
    EXPECT_NE(readFile(dir.path() / "seq-1.png"), readFile(dir.path() / "seq-2.png"));
    EXPECT_EQ(scn::pictureNames("out/x.png", 2), (std::vector<std::string>{"out/x-1.png", "out/x-2.png"}));
}

TEST_F(ScnView, ViewRunsItsFramesAndQuits)
{
    const CResult r = runScn({"view", game, "Scenes/demo.scn", "--size", "160x120", "--frames", "3"});
    EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(ScnView, AShotOpensNoSoundDeviceAndAViewDoes)
{
    // Both ways round: the order of the two viewers does not matter.
    for (const bool first : {false, true}) {
        for (const bool window : {first, !first}) {
            SCOPED_TRACE(window ? "view" : "shot");
            scn::CSceneViewer viewer(viewerOptions(game, "Scenes/demo.scn", 64, 48), window);
            EXPECT_EQ(getDirectSound() != nullptr, window);
            viewer.stepFixed(10);
            EXPECT_EQ(getDirectSound() != nullptr, window);
        }
        EXPECT_TRUE(isSoundDeviceWanted()) << "the viewer puts the framework back";
    }
}

SDL_Event mouseButton(Uint32 type, Uint8 button, int x, int y)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event mouseMotion(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

CVector3<float> position(const CMatrix& m) { return {m._41, m._42, m._43}; }

TEST_F(ScnView, DragTurnsAndTheWheelZoomsTheOrbitCamera)
{
    scn::CSceneViewer viewer(viewerOptions(game, "Scenes/demo.scn", 160, 120), true);
    JOrbitController* orbit = viewer.getOrbit();
    ASSERT_NE(orbit, nullptr) << "the demo has no camera of its own";
    viewer.runFrame();
    const CVector3<float> target = orbit->target;
    const float yaw = orbit->yaw, pitch = orbit->pitch;
    const CMatrix before = getViewMatrix();
    const float distance = (position(viewer.getCamera().getWorldMatrix()) - target).getLength();
    EXPECT_NEAR(distance, -orbit->offset.z, 1e-3f);

    // A left drag of a quarter of the width to the right: yaw + 0.5.
    handleEvent(mouseMotion(80, 60));
    viewer.runFrame();
    handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 80, 60));
    viewer.runFrame();
    handleEvent(mouseMotion(120, 60));
    viewer.runFrame();
    handleEvent(mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 120, 60));
    viewer.runFrame();
    EXPECT_NEAR(orbit->yaw, yaw + 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(orbit->pitch, pitch);
    const CMatrix turned = getViewMatrix();
    EXPECT_GT(std::fabs(turned._11 - before._11) + std::fabs(turned._13 - before._13), 0.1f) << "the view turned";
    // The camera went round the target, at the same distance, looking at it.
    const CMatrix& world = viewer.getCamera().getWorldMatrix();
    EXPECT_NEAR((position(world) - target).getLength(), distance, 1e-3f);
    const CVector3<float> forward(world._31, world._32, world._33);
    const CVector3<float> toTarget = (target - position(world)).getNormalized();
    EXPECT_NEAR(forward.x * toTarget.x + forward.y * toTarget.y + forward.z * toTarget.z, 1.0f, 1e-4f);

    // Two notches away from the user: 0.9 x 0.9 of the distance.
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 2;
    handleEvent(wheel);
    viewer.runFrame();
    EXPECT_NEAR((position(viewer.getCamera().getWorldMatrix()) - target).getLength(), distance * 0.81f, 1e-3f);
    EXPECT_EQ(viewer.getFramesMoved(), 6);
}

TEST_F(ScnView, EscapeAndACloseRequestQuitWithZero)
{
    testsupport::TempDir dir;
    const auto folder = sceneFolder(dir, "cam.scn", *sceneWithCamera());
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.keysym.sym = SDLK_ESCAPE;
    SDL_Event close{};
    close.type = SDL_QUIT;
    for (const SDL_Event& event : {escape, close}) {
        scn::CSceneViewer viewer(viewerOptions(folder.string(), "Scenes/cam.scn", 64, 48), true);
        viewer.runFrame();
        ASSERT_FALSE(isQuitPosted());
        SDL_PushEvent(const_cast<SDL_Event*>(&event));
        EXPECT_EQ(viewer.run(), 0);
    }
}

TEST_F(ScnView, SpaceStopsAndRestartsTheSceneClock)
{
    scn::CSceneViewer viewer(viewerOptions(game, "Scenes/demo.scn", 64, 48), true);
    SDL_Event space{};
    space.type = SDL_TEXTINPUT;
    space.text.text[0] = ' ';
    handleEvent(space);
    // The frame time is the median of the last six: six frames of nothing
    // later it is 0, and the scene stands.
    for (int i = 0; i < 8; ++i)
        viewer.runFrame();
    EXPECT_EQ(getFrameTime(), 0.0);
    const std::uint32_t stopped = getClock().getTime();
    for (int i = 0; i < 3; ++i)
        viewer.runFrame();
    EXPECT_EQ(getClock().getTime(), stopped);
    // Running again: four moving frames of the six make the median move.
    handleEvent(space);
    for (int i = 0; i < 5; ++i) {
        SDL_Delay(20);
        viewer.runFrame();
    }
    EXPECT_GT(getClock().getTime(), stopped);
}

TEST_F(ScnView, RecordedDrawsLeaveThePictureAlone)
{
    testsupport::TempDir dir;
    scn::CSceneViewer viewer(viewerOptions(game, "Scenes/demo.scn", 64, 48), false);
    viewer.stepFixed(20);
    viewer.savePicture((dir.path() / "drawn.png").string());
    const int before = getRenderStats().drawCalls;
    d3d9test::setRecordDraws(true);
    viewer.stepFixed(20);
    const int recorded = d3d9test::getRecordedDraws();
    d3d9test::setRecordDraws(false);
    EXPECT_GT(getRenderStats().drawCalls, before) << "the engine drew";
    // Its draws and the viewport's clear, and none reached the picture.
    EXPECT_GE(recorded, getRenderStats().drawCalls - before + 1);
    viewer.savePicture((dir.path() / "recorded.png").string());
    EXPECT_EQ(readFile(dir.path() / "drawn.png"), readFile(dir.path() / "recorded.png"));
}

TEST_F(ScnView, ASceneCameraIsUsedAndWithoutOneTheOrbitFramesTheScene)
{
    testsupport::TempDir dir;
    const auto folder = sceneFolder(dir, "cam.scn", *sceneWithCamera());
    {
        scn::CSceneViewer viewer(viewerOptions(folder.string(), "Scenes/cam.scn", 64, 48), false);
        EXPECT_EQ(viewer.getOrbit(), nullptr);
        EXPECT_EQ(viewer.getCamera().getName(), "Camera");
    }
    {
        // A named camera of the scene, even where the scene has no "Camera".
        scn::CViewerOptions options = viewerOptions(game, "Models/Aircrafts/demo_fighter.scn", 64, 48);
        options.camera = "Camera0";
        scn::CSceneViewer viewer(options, false);
        EXPECT_EQ(viewer.getOrbit(), nullptr);
        EXPECT_EQ(&viewer.getCamera(), viewer.getScene().namedNodes.at("Camera0").get());
    }
    // The demo: every corner of its box lies inside the picture.
    scn::CSceneViewer viewer(viewerOptions(game, "Scenes/demo.scn", 160, 120), false);
    ASSERT_NE(viewer.getOrbit(), nullptr);
    viewer.stepFixed(0);
    CBoundingBox<float> box;
    viewer.getScene().getBoundingBox(box);
    const CMatrix toScreen = getViewMatrix() * viewer.getCamera().getProjectionMatrix();
    for (int i = 0; i < 8; ++i) {
        const CVector3<float> corner(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z);
        const CVector3<float> p = corner.transformCoord(toScreen);
        EXPECT_LT(std::fabs(p.x), 1.0f) << i;
        EXPECT_LT(std::fabs(p.y), 1.0f) << i;
    }
}

// A model file brings no light: the viewer lights it, where a scene with a
// light of its own (the demo scene above) keeps its picture.
TEST_F(ScnView, AModelWithoutLightsIsLitByTheViewer)
{
    testsupport::TempDir dir;
    const std::filesystem::path shot = dir.path() / "fighter.png";
    const CResult r = runScn({"shot", game, "Models/Aircrafts/demo_fighter.scn", "--camera", "Camera0", "--size",
                              "160x120", "--out", shot.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const CPicture got = readPng(shot);
    int drawn = 0, lit = 0;
    for (unsigned y = 0; y < got.height; ++y)
        for (unsigned x = 0; x < got.width; ++x) {
            const std::uint8_t* c = got.at(x, y);
            if (isSky(c))
                continue;
            ++drawn;
            lit += std::max({c[0], c[1], c[2]}) >= 100 ? 1 : 0;
        }
    EXPECT_GT(drawn, 1000) << "the aircraft from behind";
    EXPECT_GT(lit, drawn * 2 / 3) << "pixels with some light of " << drawn;
}

TEST_F(ScnView, BadInputGetsOneLineNamingTheFileAndStatusOne)
{
    testsupport::TempDir dir;
    CRefPtr<JScene> empty(new JScene());
    sceneFolder(dir, "empty.scn", *empty);
    sceneFolder(dir, "cam.scn", *sceneWithCamera());
    dir.write("Media/Scenes/corrupt.scn", std::string("\x10\0\0\0garbage!", 12));
    const std::string folder = dir.path().string();
    const std::string out = (dir.path() / "x.png").string();
    const std::string unwritable = (dir.path() / "no such folder" / "x.png").string();
    struct Case {
        std::vector<std::string> args;
        std::string named;
        std::string says;
    };
    const Case cases[] = {
        {{"shot", folder, "Scenes/missing.scn", "--out", out}, "Scenes/missing.scn", ""},
        {{"shot", folder, "Scenes/corrupt.scn", "--out", out}, "corrupt.scn", ""},
        {{"view", folder, "Scenes/empty.scn", "--frames", "1"}, "Scenes/empty.scn", "nothing to show"},
        {{"shot", folder, "Scenes/cam.scn", "--size", "0x0", "--out", out}, "Scenes/cam.scn", "0x0"},
        {{"shot", folder, "Scenes/cam.scn", "--camera", "Camera7", "--out", out}, "Scenes/cam.scn", "\"Camera7\""},
        {{"shot", folder, "Scenes/cam.scn", "--size", "9000x100", "--out", out}, "Scenes/cam.scn", "8192"},
        {{"view", folder, "Scenes/cam.scn", "--size", "100x100000", "--frames", "1"}, "Scenes/cam.scn", "100x100000"},
        {{"shot", folder, "Scenes/cam.scn", "--size", "64x48", "--out", unwritable}, unwritable, "can't write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2] + " " + c.args[3]);
        const CResult r = runScn(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.find("scn: "), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no such folder"));
    // Wrong command lines: the usage, status 2.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"shot", folder, "Scenes/cam.scn"}, {"view", folder}, {"shot", folder, "Scenes/cam.scn", "--out", out, "--size", "12"},
             {"shot", folder, "Scenes/cam.scn", "--out", out, "--time", "-1"}}) {
        const CResult r = runScn(args);
        EXPECT_EQ(r.code, 2) << args.back();
        EXPECT_FALSE(r.err.empty());
    }
}

} // namespace
