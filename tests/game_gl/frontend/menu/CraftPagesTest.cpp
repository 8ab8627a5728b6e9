// The aircraft pages of the real start menu over the demo description:
// the briefing texts, "page_craft" with its viewer driven by scripted mouse
// frames and drawn at 1024 x 768, the flight start, a mission with no
// aircraft, the gallery, and the demo data the pages read.
#include "StartMenuFixture.h"

#include "engine/core/math/BoundingBox.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/ui/image/SheetText.h"
#include "engine/ui/widgets/TextScrollBox.h"
#include "game/frontend/menu/AircraftViewer.h"
#include "game/frontend/menu/CraftLists.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/Window.h"
#include "support/WaveFiles.h"
#include "platform/d3dx9/D3DXTex.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using menutest::StartMenuTest;
using menutest::startedFlights;
using StartMenu::J3DViewer;

// The "viewport" button of both aircraft pages, in pixels of the 1024 x 768
// page (the demo layout): columns 420..989, rows 170..669.
constexpr int kBoxX0 = 420, kBoxX1 = 990, kBoxY0 = 170, kBoxY1 = 670;

// One space goes between two non-empty pieces, and an empty line adds nothing, so {"Land on", "",
// "our field"} gives "Land on our field". The boxes hold wrapped lines, and joining them lets a
// phrase be found wherever the wrapping cut it.
std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += (out.empty() || line.empty() ? "" : " ") + line;
    return out;
}

// The aircraft pages draw their viewers on a headless 1024 x 768 device.
class CraftPages : public StartMenuTest {
protected:
    // The box constants above and the pixel positions in the tests are counted on a page of this
    // size, so changing the device's size means changing all of them.
    static constexpr UINT kWidth = 1024;
    static constexpr UINT kHeight = 768;

    // The engine gets its viewport size and device only once both exist, and a test may open the
    // menu only after that. A failed ASSERT here returns at once and the test body is skipped, but
    // TearDown still runs, which is why the three pointers start out null.
    void SetUp() override
    {
        StartMenuTest::SetUp();
        Brak::installRenderCore();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        // The window stays hidden, so nothing appears on the screen while the tests run. It must
        // live longer than the device that is created on it.
        window = Brak::d3d9::createWindow(
            "test", 0, 0, int(kWidth), int(kHeight), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        // The HWND field carries the SDL window pointer itself; no native handle is asked for.
        p.hDeviceWindow = reinterpret_cast<HWND>(window);
        p.Windowed = TRUE;
        // The device needs a depth buffer of its own: drawn() clears the depth along with the
        // colour, and that clear is valid only with a depth surface attached.
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        // Presenting does not wait for the display's refresh, which keeps tests of many frames
        // short.
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, p.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
        Brak::setViewportSize(kWidth, kHeight);
        Brak::setDevice(device);
        Brak::restoreDevice(true);
    }
    // The menu's fixture goes first, while the device still exists. The engine then drops its
    // device pointer before the device is released, and the window goes after the device that
    // draws into it. The null checks cover a SetUp that stopped half way.
    void TearDown() override
    {
        StartMenuTest::TearDown();
        Brak::setDevice(nullptr);
        Brak::resetRenderCore();
        if (device)
            device->Release();
        if (window)
            SDL_DestroyWindow(window);
        if (d3d)
            d3d->Release();
    }
    // The default pilot's campaign, its briefing, then the aircraft page.
    void openBriefing()
    {
        // A failed ASSERT in this helper returns from the helper alone. The calling test goes on,
        // and its own checks then run on whatever page is showing.
        openMenu();
        click("page_main", "campaign");
        ASSERT_TRUE(shown("page_campaign"));
        click("page_campaign", "next");
        ASSERT_TRUE(shown("page_brief"));
    }
    void openCraftPage()
    {
        openBriefing();
        click("page_brief", "next");
        ASSERT_TRUE(shown("page_craft"));
    }
    // Dereferences the fixture's menu, so it may be called only between openMenu() and the moment
    // a flight start takes the menu away.
    J3DViewer& craftViewer() const { return *menu->getCraftViewer(); }

    // The viewport button's rectangle in clip space, found as the viewer
    // finds it: the hit path's bounds through the button's frame matrix.
    void viewportRect(const std::string& page, float& left, float& right, float& bottom, float& top) const
    {
        const auto button = control<Brak::UI::JButton>(page, "viewport");
        Brak::CRefPtr<Brak::JNode> path;
        ASSERT_TRUE(button->getLayerNode(path));
        Brak::CBoundingBox<float> bounds;
        path->getBoundingBox(bounds);
        Brak::CMatrix frame;
        Brak::JNode::getFrameMatrix(frame, button.get(), nullptr);
        // Two opposite corners are enough for an upright rectangle. The frame matrix may turn an
        // axis round, so which corner ends up left or lower is decided by the min and max below,
        // not by the order of the bounds.
        D3DXVECTOR3 lo(bounds.min.x, bounds.min.y, 0), hi(bounds.max.x, bounds.max.y, 0), a, b;
        D3DXVec3TransformCoord(&a, &lo, &frame);
        D3DXVec3TransformCoord(&b, &hi, &frame);
        left = std::min(a.x, b.x);
        right = std::max(a.x, b.x);
        bottom = std::min(a.y, b.y);
        top = std::max(a.y, b.y);
    }

    IDirect3D9* d3d = nullptr;
    SDL_Window* window = nullptr;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(CraftPages, TheBriefingShowsTheMissionsTitleAndBriefing)
{
    openBriefing();
    EXPECT_EQ(sheetText("page_brief", "campaign_name"), getLocalizedString("Campaign"));
    EXPECT_EQ(sheetText("page_brief", "mission_name"), "Depot raid");
    const auto box = control<Brak::UI::JTextScrollBox>("page_brief", "brieftext");
    ASSERT_FALSE(box->getLines().empty());
    // rfind with position 0 looks at the start of the line alone, so a result of 0 means "begins
    // with".
    EXPECT_EQ(box->getLines()[0].rfind("Our scouts found a fuel depot", 0), 0u) << box->getLines()[0];
    // The sentence searched for may be broken over two lines of the box, so the search runs on the
    // joined text.
    const std::string text = joined(box->getLines());
    EXPECT_NE(text.find("Land on our field to repair and re-arm."), std::string::npos) << text;
}

TEST_F(CraftPages, TheAircraftPageOffersTheMissionsAircraft)
{
    openCraftPage();
    const auto table = control<Brak::UI::JScrollTable>("page_craft", "plane");
    ASSERT_EQ(table->getRowCount(), 2);
    EXPECT_EQ(table->getCellText(0, 0), "Fighter");
    EXPECT_EQ(table->getCellText(1, 0), "Jet fighter");
    // Nothing has been clicked on this page yet: the first row is selected by opening it, and the
    // viewer's entry has the same index as the table's row.
    EXPECT_EQ(table->selectedRow, 0);
    EXPECT_EQ(craftViewer().getCurrentEntry(), 0);
    EXPECT_EQ(sheetText("page_craft", "plane_name"), "Fighter");
    EXPECT_EQ(sheetText("page_craft", "plane_name_shadow"), "Fighter");
    // Kept to be compared after the other aircraft is selected. The test asks that the values text
    // changes, not what it says.
    const std::string fighter = sheetText("page_craft", "plane_value");
    EXPECT_FALSE(fighter.empty());

    select("page_craft", "plane", 1);
    EXPECT_EQ(craftViewer().getCurrentEntry(), 1);
    EXPECT_EQ(sheetText("page_craft", "plane_name"), "Jet fighter");
    EXPECT_NE(sheetText("page_craft", "plane_value"), fighter);
}

// The game's loop skips the frames of a page that nothing moves; the
// aircraft on its page turns in the viewer, so every frame is drawn there.
TEST_F(CraftPages, TheStillMainPageMaySkipFramesAndTheAircraftPageMayNot)
{
    openMenu();
    frames(2);
    // This first result is thrown away, so that the check below speaks for the one frame drawn
    // between the two calls.
    Brak::takeStillFrame();
    frame();
    EXPECT_TRUE(Brak::takeStillFrame());
    click("page_main", "campaign");
    click("page_campaign", "next");
    click("page_brief", "next");
    ASSERT_TRUE(shown("page_craft"));
    Brak::takeStillFrame();
    frame();
    EXPECT_FALSE(Brak::takeStillFrame());
}

// One drag: the cursor placed (a frame), the button pressed there (a
// frame), then moved by (dx, dy) in steps (a frame each) and released.
struct DragCase {
    const char* what;
    // Counted from the viewport's left edge at half its height: 0.02 clip units to the left of it,
    // exactly on it, or 0.02 to the right. On a page of 1024 columns 0.02 is about 10 pixels.
    enum { outside, onEdge, inside } start;
    bool right;
    float dx, dy; // clip units
    // The view expected after the release, as absolute values and not as changes.
    float yaw, pitch, zoom;
};

// Each case starts from this view with zoom 0, so a row that expects kYaw, kPitch and 0 says that
// the drag did nothing.
constexpr float kYaw = J3DViewer::startYaw;
constexpr float kPitch = J3DViewer::startPitch;

TEST_F(CraftPages, DragsOverTheViewportTurnAndZoom)
{
    // A left drag lowers the yaw by 2 for each clip unit to the right (2.0 gives -4.0, -0.25 gives
    // +0.5) and raises the pitch by 1 for each unit upwards, up to maxPitch either way. A right
    // drag changes only the zoom, by 1 for each unit upwards within minZoom and maxZoom, and
    // ignores dx. Where the button goes down decides: a press outside or exactly on the edge
    // starts nothing, even if the pointer then enters the box.
    const DragCase cases[] = {
        {"a press outside, then a drag into the box", DragCase::outside, false, 0.6f, 0.3f, kYaw, kPitch, 0.0f},
        {"a press exactly on the left edge", DragCase::onEdge, false, 0.5f, 0.2f, kYaw, kPitch, 0.0f},
        {"the full page width", DragCase::inside, false, 2.0f, 0.0f, kYaw - 4.0f, kPitch, 0.0f},
        {"far up: a quarter turn", DragCase::inside, false, 0.0f, 3.0f, kYaw, J3DViewer::maxPitch, 0.0f},
        {"far down: a quarter turn", DragCase::inside, false, 0.0f, -3.0f, kYaw, -J3DViewer::maxPitch, 0.0f},
        {"a left drag does not zoom", DragCase::inside, false, -0.25f, 0.2f, kYaw + 0.5f, kPitch + 0.2f, 0.0f},
        {"right, up: the nearest", DragCase::inside, true, 0.5f, 1.0f, kYaw, kPitch, J3DViewer::maxZoom},
        {"right, down: the farthest", DragCase::inside, true, 0.0f, -1.0f, kYaw, kPitch, J3DViewer::minZoom},
        {"right, a little", DragCase::inside, true, 0.0f, 0.25f, kYaw, kPitch, 0.25f},
        {"right, outside", DragCase::outside, true, 0.6f, 0.25f, kYaw, kPitch, 0.0f},
    };
    openCraftPage();
    float left = 0, right = 0, bottom = 0, top = 0;
    viewportRect("page_craft", left, right, bottom, top);
    // The layout's box in clip space.
    ASSERT_NEAR(left, 2.0f * kBoxX0 / 1024 - 1, 1e-5f);
    // Pixel rows count downwards while clip y runs upwards, hence the subtraction: row 170 gives 1
    // - 340/768, about 0.557, where column 420 gives 840/1024 - 1, about -0.180.
    ASSERT_NEAR(top, 1 - 2.0f * kBoxY0 / 768, 1e-5f);
    const float midY = 0.5f * (bottom + top);
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The arguments are pitch, yaw, zoom, while the case table lists yaw first. Without this
        // reset each case would start from the view the last one left.
        craftViewer().setViewAngles(kPitch, kYaw, 0.0f);
        const float x0 = c.start == DragCase::outside ? left - 0.02f : c.start == DragCase::onEdge ? left : left + 0.02f;
        // The jump from the last case's end point gets a frame of its own, with no button down, so
        // it cannot count as part of the drag.
        input.moveTo(x0, midY);
        frame();
        c.right ? input.pressRight() : input.press();
        frame();
        constexpr int kSteps = 8;
        for (int i = 1; i <= kSteps; ++i) {
            // Each position is worked out from the start, not added to the last one, so step 8
            // lands on the full (dx, dy) without gathered rounding. The long drags end beyond the
            // box and even the page: 2.0 from just inside the left edge ends near x = 1.84. The
            // drag must go on counting out there to reach the expected yaw.
            input.moveTo(x0 + c.dx * float(i) / kSteps, midY + c.dy * float(i) / kSteps);
            frame();
        }
        c.right ? input.releaseRight() : input.release();
        frame();
        // Moves with the buttons up change nothing.
        input.moveTo(x0, midY);
        frame();
        EXPECT_NEAR(craftViewer().getYaw(), c.yaw, 1e-4f);
        EXPECT_NEAR(craftViewer().getPitch(), c.pitch, 1e-4f);
        EXPECT_NEAR(craftViewer().getZoom(), c.zoom, 1e-4f);
        ASSERT_TRUE(shown("page_craft"));
    }
}

// The campaign's mission offers no aircraft.
class CraftPagesNoAircraft : public CraftPages {
protected:
    void writeFiles() override
    {
        dir.write("sounds/menu/switch.wav", testsupport::namedWave("switch.wav"));
        // The mission keeps its section and only the list in it is empty, so this is a mission
        // offering nothing rather than one the file does not name.
        dir.write("scenario/campaign.txt", "demo1 { availableCrafts { } }");
    }
};

TEST_F(CraftPagesNoAircraft, TheMenuShowsNothingToFlyAndStartDoesNothing)
{
    openCraftPage();
    EXPECT_EQ(control<Brak::UI::JScrollTable>("page_craft", "plane")->getRowCount(), 0);
    // Loaded entries count from 0 like the rows of the table; with nothing to load the viewer
    // stands at -2.
    EXPECT_EQ(craftViewer().getCurrentEntry(), -2);
    EXPECT_EQ(craftViewer().getChildCount(), 0u);
    EXPECT_EQ(craftViewer().getModel(), nullptr);
    EXPECT_EQ(sheetText("page_craft", "plane_value"), "");
    // Drags over the empty viewer and clicks on the empty list.
    input.moveToPixel(700, 400, 1024, 768).press();
    frame();
    // The right button goes down while the left is still held, and both points, (700, 400) and
    // (800, 300), lie inside the viewport's box. The empty viewer so gets both kinds of drag at
    // once.
    input.moveToPixel(800, 300, 1024, 768).pressRight();
    frame();
    input.release().releaseRight();
    frame();
    select("page_craft", "plane", 0);
    // Page switches play the switch too.
    const int plays = music->playsOf("switch.wav");
    click("page_craft", "start");
    // The count of plays was taken after the last page switch, so an equal count afterwards means
    // the click itself played nothing. The extra frames leave time for a start that takes effect
    // later than the click.
    frames(3);
    EXPECT_TRUE(shown("page_craft"));
    EXPECT_FALSE(storedExists("fly_Settings.txt"));
    EXPECT_TRUE(startedFlights().empty());
    EXPECT_EQ(music->playsOf("switch.wav"), plays);
}

// Adds only the sound whose plays are counted; the demo's own campaign file stays, and with it the
// mission's aircraft.
class CraftPagesSounds : public CraftPages {
protected:
    void writeFiles() override { dir.write("sounds/menu/switch.wav", testsupport::namedWave("switch.wav")); }
};

TEST_F(CraftPagesSounds, StartWritesTheQuickFlightFileRequestsTheFlightAndPlaysTheSwitch)
{
    openCraftPage();
    // The file must be missing before the click, or the comparison below could pass on an older
    // one.
    EXPECT_FALSE(storedExists("fly_Settings.txt"));
    // Page switches play the switch too.
    const int plays = music->playsOf("switch.wav");
    click("page_craft", "start");
    // The whole file is compared with a reference kept among the test data, so a change in its
    // layout or values needs the reference changed with it.
    EXPECT_EQ(stored("fly_Settings.txt"),
              menutest::readSource(std::string(BRAK_DEMO_DATA_DIR) +
                                   "/../../tests/data/game/frontend/player_files/fly_Settings.txt"));
    // Comparing the whole list also catches a second request from the same click.
    EXPECT_EQ(startedFlights(), std::vector<int>{0});
    EXPECT_EQ(music->playsOf("switch.wav"), plays + 1);
    // The menu is gone with the flight.
    EXPECT_FALSE(Brak::getSceneRoot());
    // The fixture has to let go of the menu as well once the scene root is gone. Nothing after
    // this may use it or craftViewer().
    menu = nullptr;
}

// The transport has no description.
class GalleryPage : public CraftPages {
protected:
    void writeFiles() override
    {
        std::string gallery = menutest::demoFile("locale/Gallery.txt");
        // Everything from the transport's path to the end of the text is cut, so an entry added
        // after it in the demo file would lose its description too. The check comes first because
        // erase() throws on npos.
        const std::size_t at = gallery.find("\"models/ships/transport.scn\"");
        ASSERT_NE(at, std::string::npos);
        gallery.erase(at);
        dir.write("Locale/Gallery.txt", gallery);
    }
    std::string description() const
    {
        return joined(control<Brak::UI::JTextScrollBox>("page_gallery", "gallery_desc")->getLines());
    }
};

TEST_F(GalleryPage, ListsEveryModelWithItsDescriptionAndResetsTheViewWhenShown)
{
    openMenu();
    click("page_main", "gallery");
    ASSERT_TRUE(shown("page_gallery"));
    J3DViewer& viewer = *menu->getGalleryViewer();
    const auto table = control<Brak::UI::JScrollTable>("page_gallery", "gallery");
    std::vector<std::string> names;
    for (int row = 0; row < table->getRowCount(); ++row)
        names.push_back(table->getCellText(row, 0));
    // The order counts as well as the names, and the transport is still listed although its
    // description has been cut.
    EXPECT_EQ(names, (std::vector<std::string>{"Fighter", "Enemy fighter", "Jet fighter", "Bomber", "Gunboat",
                                               "Transport ship"}));
    EXPECT_EQ(viewer.getCurrentEntry(), 0);
    EXPECT_EQ(sheetText("page_gallery", "plane_name"), "Fighter");

    // The transport comes between two models that have a description: on its row the box still
    // holds the gunboat's text and has to be emptied, and the next row has to fill it again.
    const struct {
        int row;
        const char* name;
        const char* description; // its start; "" for none
    } rows[] = {
        {4, "Gunboat", "A small coastal gunboat"},
        {5, "Transport ship", ""},
        {2, "Jet fighter", "An early jet fighter"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        select("page_gallery", "gallery", r.row);
        EXPECT_EQ(viewer.getCurrentEntry(), r.row);
        ASSERT_NE(viewer.getModel(), nullptr);
        EXPECT_EQ(sheetText("page_gallery", "plane_name"), r.name);
        EXPECT_EQ(sheetText("page_gallery", "plane_name_shadow"), r.name);
        // Every text begins with "", so the prefix check would pass on any description. A model
        // without one needs the comparison with the empty text.
        if (*r.description)
            EXPECT_EQ(description().rfind(r.description, 0), 0u) << description();
        else
            EXPECT_EQ(description(), "");
    }

    // A turn and a zoom, then the page left and shown again.
    viewer.setViewAngles(1.0f, 2.0f, 0.3f);
    // The viewer object outlives the page switch, as the same reference is read again below. The
    // angles set above would still be there if showing the page did not reset them.
    click("page_gallery", "back");
    ASSERT_TRUE(shown("page_main"));
    click("page_main", "gallery");
    ASSERT_TRUE(shown("page_gallery"));
    EXPECT_FLOAT_EQ(viewer.getPitch(), kPitch);
    EXPECT_FLOAT_EQ(viewer.getYaw(), kYaw);
    EXPECT_FLOAT_EQ(viewer.getZoom(), 0.0f);
}

// Every mission of the demo tree can be briefed and flown from the menu:
// its aircraft list, its six texts, and for every model a viewer may show
// a display name and a scene with geometry.
TEST_F(StartMenuTest, DemoDataGivesEveryMissionItsAircraftTextsAndModels)
{
    loadMissionTree(tree);
    std::vector<std::string> missions;
    // A group's own name counts as a mission alongside its entries, and the two may be the same,
    // as in "demo1 { 0 demo1 }".
    for (const auto& [group, entries] : tree.missionGroups) {
        missions.push_back(group);
        for (const CMissionTreeEntry& entry : entries)
            missions.push_back(entry.name);
    }
    // unique() drops only neighbouring duplicates, so the names have to be sorted first.
    std::sort(missions.begin(), missions.end());
    missions.erase(std::unique(missions.begin(), missions.end()), missions.end());
    ASSERT_FALSE(missions.empty());

    CLocaleStrings texts, names;
    // The pairs hold pointers, so each file is loaded into the outer table itself and not into a
    // copy. The mapped bytes stay referenced until the reader over them has filled its table.
    for (auto [table, file] : {std::pair{&texts, "Locale/Missions2.txt"}, std::pair{&names, "Locale/Assets.txt"}}) {
        Brak::CRefPtr<JMappedMemory> bytes;
        Brak::openResourceFile(bytes, file, nullptr);
        CStructuredDataText reader(bytes.get());
        table->load(reader);
    }

    std::vector<std::string> models;
    for (const std::string& mission : missions) {
        SCOPED_TRACE(mission);
        std::vector<std::string> crafts;
        // The name returned must be the mission asked for; a filled list under any other name
        // fails here.
        EXPECT_EQ(loadAvailableCrafts(mission, true, crafts), mission);
        EXPECT_FALSE(crafts.empty());
        models.insert(models.end(), crafts.begin(), crafts.end());
        const auto section = texts.getChildren().find(mission);
        // The loop below dereferences the section, so a mission without texts must end the test
        // here.
        ASSERT_NE(section, texts.getChildren().end());
        for (const char* key : {"ShortTitle", "Title", "Weather", "Objective", "Briefing", "Diary"})
            EXPECT_FALSE(section->second.get(key).empty()) << key;
    }
    loadAircraftModelPaths(models);
    loadGalleryObjectPaths(models);
    for (const std::string& model : models) {
        SCOPED_TRACE(model);
        EXPECT_FALSE(names.get(model).empty());
        const Brak::CRefPtr<Brak::JScene> scene = Brak::loadScene(model, nullptr);
        ASSERT_TRUE(scene);
        Brak::CBoundingBox<float> bounds;
        scene->getBoundingBox(bounds);
        // A scene file may load and still hold no geometry; its bounds are then empty.
        EXPECT_FALSE(bounds.isEmpty());
    }
}

// "page_craft" drawn with the demo interface effect and the demo fighter.
// With BRAK_WRITE_SHOTS set, frames are written there.
class CraftPageDraw : public CraftPages {
protected:
    void writeFiles() override { dir.write("Shaders/ui.fx", menutest::demoFile("Shaders/ui.fx")); }

    // Draws one frame and returns the back buffer as rows of kWidth pixels without gaps, colour
    // bits only, so that two shots can be compared pixel by pixel.
    std::vector<std::uint32_t> drawn()
    {
        // Each shot starts from the same colour and depth, so nothing left from an earlier frame
        // can pass for a difference.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FF00FF, 1.0f, 0);
        frame();
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        // The device was not asked for a lockable back buffer, so the picture is first copied to a
        // surface in system memory, which can be locked and must have the same size.
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight);
        // Rows are copied one at a time because the surface's pitch may be larger than the 4096
        // bytes of 1024 pixels.
        for (UINT y = 0; y < kHeight; ++y)
            std::memcpy(&pixels[std::size_t(y) * kWidth], static_cast<const BYTE*>(locked.pBits) + std::size_t(y) * locked.Pitch,
                        kWidth * 4);
        copy->UnlockRect();
        copy->Release();
        // GetBackBuffer added a reference to the surface; it has to be given back or the device
        // could not be freed in TearDown.
        back->Release();
        // The back buffer's format has no alpha, so the top byte means nothing and must not take
        // part in comparisons.
        for (std::uint32_t& pixel : pixels)
            pixel &= 0xFFFFFF;
        return pixels;
    }
    // Saves what the back buffer holds at the moment, so it is called straight after drawn().
    // Without the variable it does nothing, and a failed save does not fail the test.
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
    // There is no range check: x must be 0..1023 and y 0..767. Pixel (5, 2) is index 2 * 1024 + 5
    // = 2053.
    static std::uint32_t at(const std::vector<std::uint32_t>& pixels, int x, int y)
    {
        return pixels[std::size_t(y) * kWidth + std::size_t(x)];
    }
    static bool inBox(int x, int y) { return x >= kBoxX0 && x < kBoxX1 && y >= kBoxY0 && y < kBoxY1; }

};

TEST_F(CraftPageDraw, TheLitModelStaysInsideTheViewportAndLeavesTheRestOfThePageAsItIs)
{
    openCraftPage();
    // The pointer away from every control.
    input.moveToPixel(5, 5, 1024, 768);
    frames(2);
    const std::vector<std::uint32_t> shown = drawn();
    writeShot("craft_page.png");
    EXPECT_EQ(Brak::getCurrentCamera(), nullptr) << "no camera left current";
    // A pop-up's text drawn after the viewer, over the model's box.
    Brak::UI::showModal("popup_quit");
    frame();
    const std::vector<std::uint32_t> popup = drawn();
    writeShot("craft_popup.png");
    // The pop-up is closed again, so the plain shot below differs from the first one only by the
    // model.
    Brak::UI::modalReturn();

    // The same frames without the viewer's content.
    craftViewer().clearEntry();
    frames(2);
    const std::vector<std::uint32_t> plain = drawn();
    writeShot("craft_plain.png");
    Brak::UI::showModal("popup_quit");
    frame();
    const std::vector<std::uint32_t> popupPlain = drawn();

    // The extents start inside out, so the first differing pixel sets all four of them.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0, bright = 0;
    for (int y = 0; y < int(kHeight); ++y)
        for (int x = 0; x < int(kWidth); ++x) {
            // What differs from the page without the model counts as the model. A model pixel that
            // happens to have the page's colour is missed, so the count is a lower bound.
            const std::uint32_t c = at(shown, x, y);
            if (c == at(plain, x, y))
                continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            ++count;
            // The three channels together must exceed 360, an average above 120: (200, 100, 80)
            // counts with 380, (100, 100, 100) does not with 300.
            if ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF) > 3 * 120)
                ++bright;
        }
    // This has to stop the test when nothing differs: the untouched start values, 2^30 and -1,
    // would pass all four edge checks below.
    ASSERT_GT(count, 2000) << "the model is drawn";
    EXPECT_GE(x0, kBoxX0);
    EXPECT_LT(x1, kBoxX1);
    EXPECT_GE(y0, kBoxY0);
    EXPECT_LT(y1, kBoxY1);
    // Lit: some of it is brighter than the ambient light alone makes it.
    EXPECT_GT(bright, 50);
    // The rows and columns along the box, inside and out, are the page's.
    for (int x : {kBoxX0 - 1, kBoxX0, kBoxX1 - 1, kBoxX1})
        for (int y = 0; y < int(kHeight); ++y)
            ASSERT_EQ(at(shown, x, y), at(plain, x, y)) << x << "," << y;
    // Rows 169, 170, 669 and 670, after columns 419, 420, 989 and 990 above. This is stricter than
    // the extents: the model may not touch even the outermost pixels inside the box.
    for (int y : {kBoxY0 - 1, kBoxY0, kBoxY1 - 1, kBoxY1})
        for (int x = 0; x < int(kWidth); ++x)
            ASSERT_EQ(at(shown, x, y), at(plain, x, y)) << x << "," << y;

    // The pop-up's panel and title cover the model as they cover the page
    // without it; outside the box nothing differs at all.
    int panelInBox = 0;
    for (int y = 0; y < int(kHeight); ++y)
        for (int x = 0; x < int(kWidth); ++x) {
            // The panel is 400 x 200 pixels in the middle of the page: (1024 - 400) / 2 = 312 and
            // (768 - 200) / 2 = 284. Pixels in the box but beside the panel are left out, since
            // the model may show there.
            const bool onPanel = x >= 312 && x < 712 && y >= 284 && y < 484;
            if (onPanel || !inBox(x, y)) {
                ASSERT_EQ(at(popup, x, y), at(popupPlain, x, y)) << x << "," << y;
                panelInBox += onPanel && inBox(x, y);
            }
        }
    // Shows that the comparison covered the place where panel and model's box overlap: columns
    // 420..711 by rows 284..483, or 58400 pixels.
    EXPECT_GT(panelInBox, 10000);
}

} // namespace

// The debriefing's bonuses line with the largest counts the stocks hold
// stays on the page, inside the right edge of the statistics panel below
// it (columns 50..973 of the demo layout), on its own row.
TEST_F(CraftPageDraw, TheDebriefingBonusesLineFitsThePage)
{
    openMenu();
    Scores::CMissionResults& results = Scores::getMissionResults();
    results.beginMission();
    for (BonusKind kind : {BonusKind::PowerGun, BonusKind::PowerWeapon, BonusKind::Maneuver, BonusKind::SgMissile})
        results.setBonusStock(kind, 999);
    results.setState(Scores::ResultsState::Fulfilled);
    // The page is opened without a flight, so the results it shows have to be set before this.
    Brak::UI::goMenu("page_debrief");
    input.moveToPixel(5, 5, 1024, 768);
    frames(2);
    ASSERT_TRUE(shown("page_debrief"));
    const auto bonuses = control<Brak::JTextSheet>("page_debrief", "bonuses_0_1");
    const std::string text = sheetText("page_debrief", "bonuses_0_1");
    ASSERT_NE(text.find("999"), std::string::npos) << text;
    const std::vector<std::uint32_t> full = drawn();
    writeShot("debrief_bonuses.png");
    // Emptying this one sheet leaves the rest of the page alone, so the pixels that differ between
    // the two shots are the line itself.
    Brak::setSheetText(bonuses.get(), true, "");
    frame();
    const std::vector<std::uint32_t> empty = drawn();

    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
    for (int y = 0; y < int(kHeight); ++y)
        for (int x = 0; x < int(kWidth); ++x)
            if (at(full, x, y) != at(empty, x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                ++count;
            }
    // As with the model, an empty difference would pass the edge checks below.
    ASSERT_GT(count, 500) << "the line is drawn";
    EXPECT_GE(x0, 50);
    EXPECT_LT(x1, 974) << "the line ends at column " << x1;
    EXPECT_GE(y0, 160);
    EXPECT_LT(y1, 208) << "above the statistics panel";
}
