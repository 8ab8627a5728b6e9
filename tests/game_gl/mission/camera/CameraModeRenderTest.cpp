// The camera modes drawn at 160 x 120 from the built demo game: the demo
// bomber (it has gun towers) 100 above a flat green ground under a sky-blue
// clear colour, seen through the main viewport's camera of each mode. With
// BRAK_SHOT_DIR set each mode's picture is written there as
// "camera_mode<N>.png", the shaken chase view as "camera_shake.png".
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/values/Clock.h"
#include "engine/render/core/Frame.h"
#include "engine/render/core/Sorters.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/shell/GlobalSettings.h"
#include "game/mission/camera/CameraValues.h"
#include "game/mission/control/GameControl.h"
#include "game/mission/input/Bindings.h"
#include "game/mission/input/InputDevices.h"
#include "game/mission/settings/GameSettings.h"
#include "game/objects/aircraft/Aircraft.h"
#include "game/objects/aircraft/AircraftParameters.h"
#include "game/objects/effects/SharedEffects.h"
#include "game/objects/sound/SoundTable.h"
#include "game/objects/weapons/EquipmentTable.h"
#include "game/support/FakeFlight.h"
#include "game/support/FakeMission.h"
#include "game/support/FakeTerrain.h"
#include "platform/d3dx9/D3DXTex.h"
#include "tools/demodata/DemoModels.h"
#include "tools/scn/ScnDump.h"

#include <cmath>
#include <cstdlib>
#include <string>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::CVector3;

namespace {

// The window, the back buffer, the engine's viewport size and the pixel loops all use this one
// size, so every pixel a test looks at lies inside the picture.
constexpr UINT kShotWidth = 160;
constexpr UINT kShotHeight = 120;
// Each channel is the fraction times 255, rounded: 0.45 gives 115 (0x73), 0.55 gives 140 (0x8C)
// and 0.7 gives 179 (0xB3). The clear colour set in SetUp has to stay the same, or empty sky would
// count as aircraft.
constexpr std::uint32_t kSky = 0xFF738CB3u;    // (0.45, 0.55, 0.7)
constexpr std::uint32_t kGround = 0xFF338033u; // (0.2, 0.5, 0.2), lit by white ambient light
constexpr float kAltitude = 100.0f;

// Puts a real aircraft, a ground slab and the player control's camera rig under one scene root, so
// that a test only picks a camera mode, calls draw() and examines the pixels. The engine's tables,
// caches and settings are shared by the whole process, hence the long TearDown.
class CameraModeRender : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        SDL_SetWindowSize(window, int(kShotWidth), int(kShotHeight));
        params.BackBufferWidth = kShotWidth;
        params.BackBufferHeight = kShotHeight;
        width = kShotWidth;
        // The reset comes before any model or shader of this fixture is loaded, so none of them
        // has to survive it. A failed assertion here skips the test body, but TearDown still runs.
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        Brak::setViewportSize(kShotWidth, kShotHeight);
        startDevice();
        Brak::registerRenderSceneTypes();
        ASSERT_TRUE(scn::mountGameFolder(BRAK_GAME_DIR)) << "the demo game folder is not built";
        setGameWorld(&mission.world);
        loadSoundTable();
        loadEquipment();
        loadAircraftParameters();
        resetInputDevices();
        // Bindings and settings are shared state, so both go back to their defaults whatever ran
        // earlier.
        getBindings() = CBindings();
        getGameSettings() = CGameSettings();
        Brak::getProgramGlobals().viewerEnable = false;

        control = new JGameControl(0, 0.5f);
        JGameControl::resetCameraValues();
        plane = new JAircraft(record(), true);
        // The aircraft gets a clone of the loaded scene, so it does not share its parts with the
        // template.
        CRefPtr<Brak::JSceneGraphObject> copy;
        Brak::cloneTemplate(Brak::loadScene("Models/Aircrafts/demo_bomber.scn", nullptr).get(), copy, nullptr);
        plane->setUpParts(static_cast<Brak::JScene*>(copy.get()));
        mission.world.addObject(plane.get());
        plane->position = {0.0f, kAltitude, 0.0f};
        // The node's matrix is set by hand along with the position, because draw() steps only the
        // clock and the control, not the aircraft.
        plane->setTransform(CMatrix::createTranslation(plane->position));
        plane->lifeState = LifeState::Active;
        // Born: shown, at full detail.
        plane->setVisible(true);
        plane->setLodLevel(0);
        mission.user = plane.get();
        control->setUserAircraft(plane.get());
        // The rig is built for the finished aircraft: its parts, place and life state are all set
        // above.
        control->buildCameraRig(plane.get());

        viewport().setClearColour(Brak::CVector4<float>(0.45f, 0.55f, 0.7f, 1.0f));
        viewport().setClearDepth(1.0f);
        viewport().setRenderMode(Brak::JViewport::StateSorted);
        // world is the root of everything drawn. The next two inserts both go to index 0, so the
        // ground ends as child 0 and the mission's group as child 1.
        viewport().insertChildAt(world.get(), 0);
        world->insertChildAt(mission.world.group(), 0);
        world->insertChildAt(ground().get(), 0);
        // White ambient light alone: the ground is one colour.
        light = new Brak::JDirectionalLight(CVector3<float>(1, 1, 1), CVector3<float>(0, 0, 0), CVector3<float>(0, 0, 0));
        // Lighting the root covers the ground and the aircraft alike. White ambient light times
        // the slab's colour leaves (0.2, 0.5, 0.2), which is kGround.
        light->addLitNode(*world);
    }
    void TearDown() override
    {
        // control is still null when SetUp stopped at an assertion.
        if (control)
            control->releaseCameraRig();
        control = nullptr;
        light = nullptr;
        world = nullptr;
        flight.viewport = nullptr;
        plane = nullptr;
        // The group belongs to mission, which lives until the fixture is destroyed, so its
        // children are taken out here, last one first, while the engine is still up.
        while (mission.world.group()->getChildCount())
            mission.world.group()->removeChildAt(mission.world.group()->getChildCount() - 1);
        // The global must not keep pointing at mission.world, which goes away with the fixture.
        setGameWorld(nullptr);
        resetInputDevices();
        getBindings() = CBindings();
        clearAircraftParameters();
        clearEquipmentTable();
        releaseAllSharedEffects();
        resetSoundTable();
        Brak::setDevice(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        Brak::resetFrameState();
        // The base fixture goes down last, after the models, caches and shared effects that were
        // made on its device.
        RenderFixture::TearDown();
    }

    static CAircraftPilotRecord record()
    {
        CAircraftPilotRecord r;
        r.objectName = "player";
        r.country = "britain";
        r.aircraftType = "demo_bomber";
        return r;
    }
    // A green slab 20 km wide whose top is the ground at height 0.
    static CRefPtr<Brak::JScene> ground()
    {
        CRefPtr<JMappedMemory> file;
        Brak::openResourceFile(file, "Shaders/default.fx", nullptr);
        CRefPtr<Brak::JMappedShader> effect(new Brak::JMappedShader(file.get(), ""));
        CRefPtr<Brak::JScene> scene(new Brak::JScene());
        // The slab's colour must match kGround, and its top must stay at y = 0 for kAltitude to be
        // the height above ground.
        demodata::addBoxModel(*scene, effect.get(), "Ground", {{{-10000, -1, -10000}, {10000, 0, 10000}, 0}},
                              {{0.2f, 0.5f, 0.2f}});
        return scene;
    }

    // Usable only between SetUp and TearDown, which clears the pointer; the cast relies on
    // FakeFlight holding a JViewport.
    Brak::JViewport& viewport() { return static_cast<Brak::JViewport&>(*flight.viewport); }

    // One frame: the clock moved on by ms, the rig's step, the main
    // viewport drawn; the pixels.
    std::vector<std::uint32_t> draw(int ms = 0)
    {
        // The shared clock and the control's tick get the same step, and both come before the
        // render, so the picture shows the rig after the step. draw(1000) is one long step, not a
        // second of frames.
        Brak::advanceClock(std::uint32_t(ms));
        control->tick(ms);
        Brak::advanceRenderFrame();
        D3DVIEWPORT9 whole{0, 0, kShotWidth, kShotHeight, 0, 1};
        device->SetViewport(&whole);
        Brak::beginScene();
        Brak::IRenderContext plain;
        viewport().render(true, plain);
        Brak::endScene();
        return readBack();
    }
    // The picture written as name into BRAK_SHOT_DIR when it is set.
    void writeShot(const std::string& name)
    {
        const char* folder = std::getenv("BRAK_SHOT_DIR");
        if (!folder || !*folder)
            return;
        IDirect3DSurface9* back = nullptr;
        // A failed ASSERT leaves only this helper and the calling test goes on. The save below
        // uses EXPECT instead, so that Release still gives back the reference GetBackBuffer added.
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        EXPECT_EQ(D3DXSaveSurfaceToFileA((std::string(folder) + "/" + name).c_str(), D3DXIFF_PNG, back, nullptr, nullptr),
                  D3D_OK);
        back->Release();
    }

    // Pixels of the aircraft: neither sky nor ground.
    struct CFound {
        // The box starts inside out, so the first pixel found replaces all four bounds, which are
        // inclusive. With no pixel found its middle is (160 - 1) / 2 = 79.5, which would pass for
        // centred, so the count has to be checked as well.
        int count = 0;
        int x0 = int(kShotWidth), y0 = int(kShotHeight), x1 = -1, y1 = -1;
    };
    CFound aircraftPixels(const std::vector<std::uint32_t>& pixels) const
    {
        CFound f;
        for (UINT y = 0; y < kShotHeight; ++y)
            for (UINT x = 0; x < kShotWidth; ++x) {
                const std::uint32_t c = pixelAt(pixels, x, y);
                // Aircraft pixels that happen to come within 2 levels of the sky or ground colour
                // are not counted, so the count is a lower bound.
                if (testsupport::colourNear(c, kSky, 2) || testsupport::colourNear(c, kGround, 2))
                    continue;
                ++f.count;
                f.x0 = std::min(f.x0, int(x));
                f.y0 = std::min(f.y0, int(y));
                f.x1 = std::max(f.x1, int(x));
                f.y1 = std::max(f.y1, int(y));
            }
        return f;
    }

    // Sky along the top row and ground along the bottom one, edge to edge:
    // a level view, no part of the aircraft at the picture's edges.
    void expectLevelEdges(const std::vector<std::uint32_t>& pixels)
    {
        using testsupport::colourNear;
        for (UINT x = 0; x < kShotWidth; ++x) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, x, 0), kSky, 2)) << "top row at " << x;
            EXPECT_TRUE(colourNear(pixelAt(pixels, x, kShotHeight - 1), kGround, 2)) << "bottom row at " << x;
        }
        for (UINT y : {0u, kShotHeight - 1}) {
            const std::uint32_t expected = y == 0 ? kSky : kGround;
            EXPECT_TRUE(colourNear(pixelAt(pixels, 0, y), expected, 2)) << "left column at " << y;
            EXPECT_TRUE(colourNear(pixelAt(pixels, kShotWidth - 1, y), expected, 2)) << "right column at " << y;
        }
    }

    gametest::FakeMission mission;
    gametest::FakeFlight flight;
    gametest::FakeTerrain terrain;
    CRefPtr<JGameControl> control;
    CRefPtr<JAircraft> plane;
    // Created with the fixture rather than in SetUp, so it is there when the viewport and the
    // light need it.
    CRefPtr<Brak::JGroup> world{new Brak::JGroup(CMatrix::identity())};
    CRefPtr<Brak::JDirectionalLight> light;
};

TEST_F(CameraModeRender, EachModeDrawsThroughItsCamera)
{
    // One expectation per mode: whether any aircraft pixel may show, and whether the picture must
    // have sky along its top and ground along its bottom.
    struct CRow {
        int mode;
        bool showsAircraft;
        bool level;
    };
    // Mode 3 looks out over the turret, mode 4 over the tail fin.
    for (const CRow& row : {CRow{0, false, true}, CRow{1, true, true}, CRow{2, true, true}, CRow{3, true, false},
                            CRow{4, true, false}, CRow{5, false, true}, CRow{6, true, true}}) {
        SCOPED_TRACE(row.mode);
        // Setting the mode only requests it; applyCameraMode makes it the applied one, which the
        // assertion compares before anything is drawn.
        control->setCameraMode(row.mode);
        control->applyCameraMode();
        ASSERT_EQ(control->getAppliedMode(), cameraModeFrom(row.mode));
        const std::vector<std::uint32_t> pixels = draw(16);
        writeShot("camera_mode" + std::to_string(row.mode) + ".png");
        if (row.level)
            expectLevelEdges(pixels);
        // The gunner sees out over the turret: sky across the upper half.
        if (cameraModeFrom(row.mode) == CameraMode::Tower) {
            // Samples row 120 / 3 = 40 at columns 0, 40, 80, 120 and 159.
            for (UINT x : {0u, kShotWidth / 4, kShotWidth / 2, kShotWidth * 3 / 4, kShotWidth - 1}) {
                EXPECT_TRUE(testsupport::colourNear(pixelAt(pixels, x, kShotHeight / 3), kSky, 2)) << "x " << x;
            }
        }
        const CFound f = aircraftPixels(pixels);
        if (!row.showsAircraft) {
            // Modes 0 and 5 must not show a single pixel of the aircraft they belong to.
            EXPECT_EQ(f.count, 0);
            continue;
        }
        EXPECT_GT(f.count, 20);
        if (cameraModeFrom(row.mode) == CameraMode::Chase) {
            // The chase view: the aircraft in the middle of the picture.
            EXPECT_NEAR((f.x0 + f.x1) * 0.5f, kShotWidth * 0.5f, 4.0f);
            // The box's middle must lie in columns 76 to 84 and rows 48 to 72, and the box must
            // span less than 60 rows, so the aircraft is framed whole and not too close.
            EXPECT_NEAR((f.y0 + f.y1) * 0.5f, kShotHeight * 0.5f, 12.0f);
            EXPECT_LT(f.y1 - f.y0, int(kShotHeight) / 2);
        }
    }
    // The point camera 60 behind the aircraft and a little above it.
    control->setPointCamera(plane->position, 0, 60.0f, 0.2f);
    control->applyCameraMode();
    // No setCameraMode call is needed: setPointCamera brings its own mode.
    ASSERT_EQ(control->getCameraMode(), 9);
    std::vector<std::uint32_t> pixels = draw(16);
    writeShot("camera_mode9.png");
    const CFound point = aircraftPixels(pixels);
    EXPECT_GT(point.count, 20);
    EXPECT_NEAR((point.x0 + point.x1) * 0.5f, kShotWidth * 0.5f, 4.0f);
    EXPECT_NEAR((point.y0 + point.y1) * 0.5f, kShotHeight * 0.5f, 6.0f);
    // The target camera on the aircraft.
    control->setTargetCamera(plane.get(), 0, 400.0f, 40.0f);
    control->applyCameraMode();
    ASSERT_EQ(control->getAppliedMode(), CameraMode::Target);
    pixels = draw(16);
    writeShot("camera_mode10.png");
    // Only visibility is checked here, not where in the picture the aircraft lies.
    EXPECT_GT(aircraftPixels(pixels).count, 20);
}

TEST_F(CameraModeRender, AShakeMovesThePictureAndIsGoneASecondLater)
{
    control->setCameraMode(2);
    control->applyCameraMode();
    // The first frame after the mode change is thrown away; the second is the still picture that
    // later ones are compared with.
    draw(16);
    const std::vector<std::uint32_t> still = draw(16);
    Brak::JCamera* camera = viewport().getCamera();
    ASSERT_EQ(camera, control->getRigCamera());
    // A copy, not a reference, since the same camera object is moved by the shake and read again
    // afterwards.
    const CMatrix unshaken = camera->getWorldMatrix();

    // Differing pixels: any channel more than 8 levels away.
    const auto differing = [&](const std::vector<std::uint32_t>& pixels) {
        int n = 0;
        // Pixels are compared index by index, so both pictures must have the same size, as all
        // from draw() do.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            n += testsupport::colourNear(pixels[i], still[i], 8) ? 0 : 1;
        return n;
    };
    control->shakeCamera(1.0f);
    const std::vector<std::uint32_t> shaken = draw(16);
    writeShot("camera_shake.png");
    // The threshold is 19200 / 100 = 192 pixels.
    EXPECT_GT(differing(shaken), int(kShotWidth * kShotHeight) / 100) << "a shake of amplitude 1 moves the picture";

    // A single step of 1000 ms, 1016 ms after the shake began, must be enough to end it.
    const std::vector<std::uint32_t> after = draw(1000);
    const CMatrix settled = camera->getWorldMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(settled.m[r][c], unshaken.m[r][c], 1e-5f) << "row " << r << " column " << c;
    // The matrix has to return within 1e-5, while the picture may still differ in up to 19200 /
    // 200 = 96 pixels.
    EXPECT_LE(differing(after), int(kShotWidth * kShotHeight) / 200) << "at most 0.5 % of the pixels";
}

} // namespace
