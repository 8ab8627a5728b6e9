// A building of one grouped part drawn at 128 x 96 through the demo game's
// default effect, lit by ambient light alone so that every face shows its
// own colour: the red body while it stands, the blue ruin in its place
// once the destruction's two seconds have run.
#include "render_gl/material/MaterialFixture.h"

#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/SceneFileTypes.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/core/Frame.h"
#include "engine/core/files/MemoryStreamBlock.h"
#include "engine/render/material/MappedShader.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/scenefile/RenderSceneWriter.h"
#include "game/objects/base/HitRecord.h"
#include "game/objects/ground/Building.h"
#include "game/objects/ground/ObjectDescriptions.h"
#include "tools/demodata/DemoModels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace Brak;
using testsupport::colourNear;

namespace {

constexpr UINT kPictureWidth = 128;
constexpr UINT kPictureHeight = 96;
// Dark blue with no red or green, so a cleared pixel differs from both model colours and a
// vanished body can be told from a ruin drawn in its place.
constexpr std::uint32_t kBackground = 0xFF000040u;
// The channels are the paint values times 255: 0.8 gives 204 (CC), 0.1 gives 25.5, rounded up to
// 26 (1A), and 0.2 gives 51 (33). They must follow the paints in partScene.
constexpr std::uint32_t kRed = 0xFFCC1A1Au;  // (0.8, 0.1, 0.1)
constexpr std::uint32_t kBlue = 0xFF1A33CCu; // (0.1, 0.2, 0.8)

std::string demoEffect()
{
    // Binary mode keeps the effect's bytes unchanged. A file that cannot be opened yields an empty
    // string here, not an error.
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/Shaders/default.fx", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Both scene files go through here: the scene is saved into memory and its bytes returned, so that
// SetUp can write them into the test directory. Each external pairs an object of the scene with
// the path it is known by.
std::string sceneBytes(JScene& scene, const std::vector<CSceneExternal>& externals, const std::string& name)
{
    registerRenderSceneWriter();
    std::ostringstream bytes(std::ios::binary);
    saveSceneFile(scene, bytes, externals, name);
    return bytes.str();
}

// The part: body "!" a red box 4 wide and 3 high, its ruin "#" a blue
// slab 1 high, 6 wide.
std::string partScene()
{
    std::vector<CSceneExternal> externals;
    CRefPtr<JMemoryStreamBlock> empty(new JMemoryStreamBlock());
    // Built on an empty block, this effect has no source of its own. It serves as the one object
    // that both materials and the externals entry point at; the real text is written by SetUp at
    // the path named there.
    CRefPtr<JMappedShader> effect(new JMappedShader(empty.get(), ""));
    externals.push_back({effect.get(), "/Shaders/default.fx"});
    CRefPtr<JScene> scene(new JScene());
    const auto add = [&](const char* name, const CVector3<float>& lo, const CVector3<float>& hi, float r, float g,
                         float b) {
        CRefPtr<JModelGroup> model(new JModelGroup(demodata::boxModel({{lo, hi, 0}}, 1, 1.0f).get()));
        model->setName(name);
        model->changeMaterials() = {demodata::paint(effect.get(), r, g, b)};
        scene->addChild(model.get());
        // The model is entered under its name as well as added as a child, so "!" and "#" can be
        // looked up in the scene.
        scene->namedNodes[name] = model;
    };
    add("!", {-2, 0, -2}, {2, 3, 2}, 0.8f, 0.1f, 0.1f);
    add("#", {-3, 0, -2}, {3, 1, 2}, 0.1f, 0.2f, 0.8f);
    return sceneBytes(*scene, externals, "T/hall_part.scn");
}

std::string modelScene()
{
    std::vector<CSceneExternal> externals;
    CRefPtr<JScene> scene(new JScene());
    CRefPtr<JScene> copy(new JScene());
    copy->setName("hall01");
    copy->setTransform(CMatrix::identity());
    // This path must match the one under which SetUp writes partScene's bytes, since the copy made
    // here has no geometry of its own.
    externals.push_back({copy.get(), "T/hall_part.scn"});
    scene->addChild(copy.get());
    scene->namedNodes["hall01"] = copy;
    return sceneBytes(*scene, externals, "T/hall.scn");
}

class BuildingRender : public materialtest::MaterialFixture {
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        SDL_SetWindowSize(window, int(kPictureWidth), int(kPictureHeight));
        params.BackBufferWidth = kPictureWidth;
        params.BackBufferHeight = kPictureHeight;
        width = kPictureWidth;
        // A failed reset ends SetUp at this point; the test body is then skipped, but TearDown
        // still runs.
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        setViewportSize(kPictureWidth, kPictureHeight);
        startDevice();
        registerRenderSceneTypes();
        dir.write("Shaders/default.fx", demoEffect());
        dir.write("T/hall_part.scn", partScene());
        dir.write("T/hall.scn", modelScene());
        CStructuredDataText reader;
        reader.initFromText("\"T/hall.scn\" { { hall 10 0 } }\n");
        loadObjectDescriptionsFrom(reader);
        // The body (3 high at the origin) fills the middle of the picture.
        cameraHolder = new JGroup(CMatrix::createTranslation(CVector3<float>(0, 1.5f, -10)));
        // With a vertical view of 1 radian, the body's front face, 8 units away, gets 48 / (8 x
        // tan 0.5), about 11 pixels a unit. It covers roughly columns 42 to 86 and rows 31 to 64.
        camera = new JCamera(1.0f, 1.0f, 100.0f);
        cameraHolder->insertChildAt(camera.get(), 0);
        camera->makeCurrent();
    }
    void TearDown() override
    {
        // Clears the global state left by SetUp and the test: scene root, descriptions and
        // building tables.
        setSceneRoot(nullptr);
        clearObjectDescriptions();
        resetBuildingTables();
        // A Direct3D 9 device holds references to its bound buffers, so they are unbound before
        // the base fixture tears down.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        MaterialFixture::TearDown();
        setSceneFileTypes(nullptr);
    }

    // Renders the node into a cleared picture and returns its pixels. Whatever the nodes leave in
    // the sorter is drawn by the flush, which has to come before endScene.
    std::vector<std::uint32_t> draw(JNode& node)
    {
        advanceRenderFrame();
        D3DVIEWPORT9 viewport{0, 0, kPictureWidth, kPictureHeight, 0, 1};
        device->SetViewport(&viewport);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        // The device's global ambient term is zero, so the ambient light comes from the scene's
        // light alone.
        device->SetRenderState(D3DRS_AMBIENT, 0);
        CStateSorter sorter;
        setCurrentStateSorter(&sorter);
        beginScene();
        IRenderContext plain;
        node.render(true, plain);
        if (!sorter.isEmpty())
            sorter.flush();
        // The sorter is a local object, so the global pointer to it must be cleared before this
        // function returns.
        setCurrentStateSorter(nullptr);
        endScene();
        return readBack();
    }

    // Tolerance 0 demands the exact clear colour on the outermost rows and columns, which shows
    // that the model lies wholly inside the picture.
    void expectClearEdges(const std::vector<std::uint32_t>& pixels)
    {
        for (UINT x = 0; x < kPictureWidth; ++x) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, x, 0), kBackground, 0)) << "top row at " << x;
            EXPECT_TRUE(colourNear(pixelAt(pixels, x, kPictureHeight - 1), kBackground, 0)) << "bottom row at " << x;
        }
        for (UINT y = 0; y < kPictureHeight; ++y) {
            EXPECT_TRUE(colourNear(pixelAt(pixels, 0, y), kBackground, 0)) << "left column at " << y;
            EXPECT_TRUE(colourNear(pixelAt(pixels, kPictureWidth - 1, y), kBackground, 0)) << "right column at " << y;
        }
    }
};

} // namespace

TEST_F(BuildingRender, TheBodyStandsInItsColourAndTheRuinTakesItsPlaceTwoSecondsAfterItsDestruction)
{
    CRefPtr<JGroup> root(new JGroup(CMatrix::identity()));
    CRefPtr<JBuilding> building(new JBuilding("hall"));
    building->modelName = "T/hall.scn";
    root->insertChildAt(building.get(), 0);
    // White ambient light only: the lit colour is the model's own.
    CRefPtr<JDirectionalLight> light(
        new JDirectionalLight(CVector3<float>(1, 1, 1), CVector3<float>(0, 0, 0), CVector3<float>(0, 0, 0)));
    light->addLitNode(*root);
    building->tryBorn();
    building->ensureValid();
    building->setLodLevel(0);
    setSceneRoot(CRefPtr<JNode>(root.get()));
    // Fatal, because the next line takes the first part by index.
    ASSERT_EQ(building->getParts().size(), 1u);
    JBuildingInfo& part = *building->getParts()[0];

    // Points on the body's lower part (where the ruin will be) and its top.
    struct CPoint {
        UINT x, y;
    };
    // At about 11 pixels a unit around row 48, the ruin's front face spans rows 53 to 64, so the
    // low points hit body and ruin alike. The high points, rows 34 to 38, lie on the body but
    // above the ruin.
    const CPoint low[] = {{58, 62}, {64, 60}, {70, 62}};
    const CPoint high[] = {{58, 38}, {64, 34}, {70, 38}};
    std::vector<std::uint32_t> pixels = draw(*root);
    expectClearEdges(pixels);
    for (const CPoint& p : low)
        EXPECT_TRUE(colourNear(pixelAt(pixels, p.x, p.y), kRed)) << p.x << ", " << p.y;
    for (const CPoint& p : high)
        EXPECT_TRUE(colourNear(pixelAt(pixels, p.x, p.y), kRed)) << p.x << ", " << p.y;

    // The hit names the part's node as its target. The state changes to Destroyed at once, while
    // the picture keeps the body until the countdown ends.
    CHitRecord hit;
    hit.part = part.node;
    hit.damage = 100.0f;
    building->applyHit(hit);
    ASSERT_EQ(part.state, JBuildingInfo::Destroyed);
    // Two seconds less one frame: the body still stands.
    for (int frame = 0; frame < 199; ++frame)
        frameMove(10);
    // 199 frames of 10 ms make 1990 ms, just short of the change.
    pixels = draw(*root);
    for (const CPoint& p : high)
        EXPECT_TRUE(colourNear(pixelAt(pixels, p.x, p.y), kRed)) << "still standing at " << p.x << ", " << p.y;
    // Two seconds and two frames: the ruin.
    frameMove(10);
    frameMove(10);
    frameMove(10);
    // Three more frames bring the total to 2020 ms, past the two seconds.
    EXPECT_EQ(part.state, JBuildingInfo::Ruined);
    pixels = draw(*root);
    expectClearEdges(pixels);
    for (const CPoint& p : low)
        EXPECT_TRUE(colourNear(pixelAt(pixels, p.x, p.y), kBlue)) << p.x << ", " << p.y;
    // An exact match with the background proves that the body is no longer drawn, not merely that
    // the ruin has appeared.
    for (const CPoint& p : high)
        EXPECT_TRUE(colourNear(pixelAt(pixels, p.x, p.y), kBackground, 0)) << "gone at " << p.x << ", " << p.y;
}
