// The built HUD drawn over the 3D view on a headless 320x240 device: a HUD
// layer lands on its pixels after a flight viewport has left its camera
// current, and the bomb view draws the terrain through its own camera
// inside the "bombview" rectangle only, with "bombview_frame" over it. The
// demo main image is edited so that its rectangles fall on whole device
// pixels (1024 x 768 image pixels of 3.2 each).
#include "render_gl/core/RenderFixture.h"

#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scenefile/ResourceCaches.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/RenderDevice.h"
#include "engine/render/core/ScreenSpace.h"
#include "engine/render/core/Viewport.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/shell/GlobalSettings.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/LayeredImageLoader.h"
#include "engine/world/terra/Terra.h"
#include "game/frontend/hud/HudText.h"
#include "game/frontend/hud/IngameUI.h"
#include "game/frontend/hud/MessageManager.h"
#include "game/mission/settings/GameSettings.h"
#include "game/mission/settings/QuickFlight.h"
#include "game/mission/world/WorldLoader.h"
#include "game/support/FakeAircraftInfo.h"
#include "game/support/FakeGameWorld.h"
#include "game/support/FakeHudImages.h"
#include "platform/d3dx9/D3DXTex.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Brak::CMatrix;
using Brak::CRefPtr;
using V3 = Brak::CVector3<float>;

namespace {

constexpr std::uint32_t kClear = 0x404040;
constexpr std::uint32_t kGround = 0x20C040;
constexpr std::uint32_t kFrame = 0x96A0AA;
constexpr std::uint32_t kProbe = 0xC81E28;

// The terrain as the bomb view sees it: a quad of its own frame, the half
// space x < 0 at z = 10, drawn with the current camera; each drawing notes
// the camera and its world matrix. No tiles: a group's validation and
// update.
class CTerrainStandIn : public Brak::JTerra {
public:
    void update() override { Brak::JGroup::update(); }
    void validate() override { Brak::JGroup::validate(); }
    void render(bool, Brak::IRenderContext&) override
    {
        cameras.push_back(Brak::getCurrentCamera());
        worlds.push_back(getWorldMatrix());
        IDirect3DDevice9* device = Brak::getDevice();
        struct Vertex {
            float x, y, z;
            D3DCOLOR colour;
        };
        const D3DCOLOR c = 0xFF000000u | kGround;
        const Vertex quad[4] = {{-100, 100, 10, c}, {0, 100, 10, c}, {-100, -100, 10, c}, {0, -100, 10, c}};
        const DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), 0, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, quad, sizeof(quad));
        vb->Unlock();
        // Its frame's camera-space matrix.
        Brak::applyWorldTransform(this);
        device->SetTexture(0, nullptr);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        device->SetFVF(fvf);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }
    std::vector<Brak::JCamera*> cameras;
    std::vector<CMatrix> worlds;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("no " + from);
    return text.replace(at, from.size(), to);
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // inclusive
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << "[" << b.x0 << ".." << b.x1 << "] x [" << b.y0 << ".." << b.y1 << "]";
}

class HudScreenSpace : public rendertest::RenderFixture {
protected:
    void SetUp() override
    {
        RenderFixture::SetUp();
        Brak::registerRenderSceneTypes();
        Brak::UI::installLayeredImageLoader();
        dir.write("Shaders/ui.fx", readFile(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/ui.fx"));
        gametest::writeHudImages([this](const std::string& path, const std::string& bytes) { dir.write(path, bytes); });
        // The bomb view 384 image pixels square at (320, 192): device
        // columns 100-219, rows 60-179; its frame the left 16 columns of it;
        // a probe layer at (768, 448) to (896, 512): columns 240-279, rows
        // 141-160.
        std::string main = gametest::hudImageDescription("gameinterface");
        main = replaced(main, "layer bombview\n  rect 184 312 584 712", "layer bombview\n  rect 192 320 576 704");
        main = replaced(main, "layer bombview_frame\n  rect 180 308 188 716",
                        "layer bombview_frame\n  rect 192 320 576 336");
        main += "layer probe\n  rect 448 768 512 896\n  fill 200 30 40\nend\n";
        dir.write("ui/game/gameinterface.psd", gametest::hudImageBytes(main, "gameinterface"));
        ASSERT_TRUE(Brak::mountResourceComponent(dir.path().string().c_str()));
        startDevice();
        CStructuredDataText reader;
        reader.initFromText("finalText \"The end\" outOfMissionText \"Go back\" Recovering \"R\" Ready \"R\"");
        getLocaleStrings().clear();
        getLocaleStrings().load(reader);
        getGameSettings() = CGameSettings();
        getQuickFlightSettings() = CQuickFlightSettings();
        Brak::getProgramGlobals() = Brak::CProgramGlobals();
        // The terrain under a group 5 to the right.
        holder = new Brak::JGroup(CMatrix::createTranslation(V3(5, 0, 0)));
        terrain = new CTerrainStandIn();
        holder->addChild(terrain.get());
        holder->attachChild(*terrain);
        setWorldTerrain(terrain.get());
    }
    void TearDown() override
    {
        if (hud)
            hud->setInvalid(true);
        hud = nullptr;
        releaseHudFonts();
        setWorldTerrain(nullptr);
        terrain = nullptr;
        holder = nullptr;
        getQuickFlightSettings() = CQuickFlightSettings();
        Brak::getProgramGlobals() = Brak::CProgramGlobals();
        getLocaleStrings().clear();
        JMessageManager::dropSharedFadePath();
        Brak::setDevice(nullptr);
        Brak::clearResourceCaches();
        Brak::shutdownResourceSystem();
        Brak::setSceneFileTypes(nullptr);
        Brak::setLayeredImageLoader(nullptr);
        RenderFixture::TearDown();
    }

    // One frame: the flight viewport when given, then the HUD.
    std::vector<std::uint32_t> draw(Brak::JViewport* flight)
    {
        const D3DMATRIX identity = CMatrix::identity();
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &identity);
        Brak::detail::setCurrentCamera(nullptr, CMatrix::identity());
        Brak::advanceRenderFrame();
        Brak::forgetWorldTransform();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        EXPECT_EQ(Brak::beginScene(), D3D_OK);
        Brak::IRenderContext plain;
        if (flight) {
            flight->update();
            flight->render(true, plain);
            EXPECT_NE(Brak::getCurrentCamera(), nullptr) << "the flight's camera stays current";
        }
        hud->render(false, plain);
        Brak::endScene();
        return readBack();
    }

    // The bounding box of the pixels of one colour.
    Box where(const std::vector<std::uint32_t>& pixels, std::uint32_t colour) const
    {
        Box b;
        for (int y = 0; y < int(kHeight); ++y)
            for (int x = 0; x < int(kWidth); ++x)
                if (testsupport::colourNear(pixelAt(pixels, UINT(x), UINT(y)), colour, 2)) {
                    b.x0 = std::min(b.x0, x);
                    b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x);
                    b.y1 = std::max(b.y1, y);
                }
        return b;
    }
    // The colour on the edge rows and columns of b (and their middles), and
    // not just outside them.
    void expectEdges(const std::vector<std::uint32_t>& pixels, const Box& b, std::uint32_t colour,
                     const std::string& what) const
    {
        const auto near = [&](int x, int y) { return testsupport::colourNear(pixelAt(pixels, UINT(x), UINT(y)), colour, 2); };
        for (int x : {b.x0, (b.x0 + b.x1) / 2, b.x1}) {
            EXPECT_TRUE(near(x, b.y0)) << what << " x " << x;
            EXPECT_TRUE(near(x, b.y1)) << what << " x " << x;
            EXPECT_FALSE(near(x, b.y0 - 1)) << what << " x " << x;
            EXPECT_FALSE(near(x, b.y1 + 1)) << what << " x " << x;
        }
        for (int y : {b.y0, (b.y0 + b.y1) / 2, b.y1}) {
            EXPECT_TRUE(near(b.x0, y)) << what << " y " << y;
            EXPECT_TRUE(near(b.x1, y)) << what << " y " << y;
            EXPECT_FALSE(near(b.x0 - 1, y)) << what << " y " << y;
            EXPECT_FALSE(near(b.x1 + 1, y)) << what << " y " << y;
        }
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
    gametest::FakeGameWorld world;
    gametest::FakeAircraftInfo info;
    CRefPtr<Brak::JGroup> holder;
    CRefPtr<CTerrainStandIn> terrain;
    CRefPtr<JIngameUI> hud;
};

TEST_F(HudScreenSpace, AfterTheFlightViewportTheHudAndTheBombViewLandOnTheirPixels)
{
    hud = new JIngameUI();
    hud->onGameStart(&info);
    hud->showBombView(true);
    // The black overlay is up until the flight fades it out.
    hud->blackOverlay->setVisible(false);
    // Its aim and the target marker stand in the middle of the view; out
    // of the way here.
    for (std::size_t i = 0; i < hud->bombView->getChildCount(); ++i)
        if (hud->bombView->getChild(i)->getName() == "bombview_aim")
            hud->bombView->getChild(i)->setVisible(false);
    hud->targetMarker->setVisible(false);
    // The bomb camera 5 to the right, looking along +z: the terrain's half
    // space x < 0 (x < 5 in the world) fills the view's left half.
    CRefPtr<Brak::JCamera> bombCamera(new Brak::JCamera(1.5707964f, 1.0f, 1000.0f));
    bombCamera->setTransform(CMatrix::createTranslation(V3(5, 0, 0)));
    hud->bombViewport->setCamera(bombCamera.get());
    // The flight: a camera looking away from the terrain, a plain group.
    CRefPtr<Brak::JViewport> flight(new Brak::JViewport());
    CRefPtr<Brak::JCamera> flightCamera(new Brak::JCamera(0.8f, 1.0f, 1000.0f));
    flightCamera->setTransform(CMatrix::createTranslation(V3(0, 0, 500)));
    flight->setCamera(flightCamera.get());
    const CMatrix terrainWorld = terrain->getWorldMatrix();

    for (const bool afterFlight : {false, true}) {
        SCOPED_TRACE(afterFlight ? "after the flight viewport" : "alone");
        terrain->cameras.clear();
        terrain->worlds.clear();
        const std::vector<std::uint32_t> pixels = draw(afterFlight ? flight.get() : nullptr);
        writeShot(afterFlight ? "hud_after_flight.png" : "hud_alone.png");

        const Box probe = where(pixels, kProbe);
        EXPECT_EQ(probe, (Box{240, 141, 279, 160}));
        if (probe.x1 >= 0)
            expectEdges(pixels, probe, kProbe, "probe");

        // The terrain once, through the bomb camera, in its own frame.
        ASSERT_EQ(terrain->cameras.size(), 1u);
        EXPECT_EQ(terrain->cameras[0], bombCamera.get());
        EXPECT_EQ(terrain->worlds[0], terrainWorld);
        // The view is columns 100-219, rows 60-179; the terrain fills its
        // left half; the frame, a layered image one row down as every one,
        // covers columns 100-104, rows 61-180, over it.
        struct Pixel {
            int x, y;
            std::uint32_t colour;
            bool is = true;
        } const expected[] = {
            {105, 60, kGround}, {130, 60, kGround}, {159, 60, kGround},          // top row
            {105, 59, kClear}, {130, 59, kClear}, {159, 59, kClear},             // above
            {105, 179, kGround}, {130, 179, kGround}, {159, 179, kGround},       // bottom row
            {130, 180, kClear}, {159, 180, kClear},                              // below
            {159, 61, kGround}, {159, 90, kGround}, {159, 150, kGround},         // the middle
            {160, 61, kClear}, {160, 90, kClear}, {160, 150, kClear}, {160, 179, kClear},
            {219, 90, kClear}, {219, 150, kClear},
            {100, 60, kGround}, {104, 60, kGround},                              // above the frame
            {100, 61, kFrame}, {104, 61, kFrame}, {100, 120, kFrame},             // the frame
            {104, 179, kFrame}, {100, 180, kFrame}, {104, 180, kFrame},
            {105, 61, kGround}, {105, 120, kGround}, {105, 180, kGround, false},
            {99, 61, kClear}, {99, 120, kClear}, {100, 181, kFrame, false}, {104, 181, kFrame, false},
        };
        for (const Pixel& p : expected)
            EXPECT_EQ(bool(testsupport::colourNear(pixelAt(pixels, UINT(p.x), UINT(p.y)), p.colour, 2)), p.is)
                << "at " << p.x << ", " << p.y << ": " << std::hex << pixelAt(pixels, UINT(p.x), UINT(p.y));
    }
    EXPECT_EQ(terrain->getParent(), holder.get());
    EXPECT_EQ(terrain->getWorldMatrix(), terrainWorld);
    EXPECT_EQ(terrainWorld._41, 5.0f);
}

} // namespace
