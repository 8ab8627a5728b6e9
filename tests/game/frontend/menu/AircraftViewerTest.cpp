// The aircraft viewer without a device: the model's transform, the drags
// over its button, what showEntry builds from a scene file, and the scene
// cache behind its entries.
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/scene/Camera.h"
#include "engine/core/scene/Light.h"
#include "engine/core/scenefile/SceneCache.h"
#include "engine/core/scenefile/SceneWriter.h"
#include "engine/core/values/AlphaController.h"
#include "engine/render/model/ModelGroup.h"
#include "engine/render/scenefile/RenderSceneTypes.h"
#include "engine/render/scenefile/RenderSceneWriter.h"
#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/image/PSDPath.h"
#include "engine/ui/menu/Button.h"
#include "engine/ui/menu/UIState.h"
#include "game/frontend/menu/AircraftViewer.h"
#include "support/TempDir.h"
#include "tools/demodata/DemoModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using Brak::CBoundingBox;
using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::JNode;
using StartMenu::J3DViewer;
using V3 = Brak::CVector3<float>;

namespace {

// Tests J3DViewer at three levels: the pure function modelTransform, the drags fed in through a
// replaced input source, and the scenes showEntry builds. The input fixture lays out a small page
// so that cursor positions can be given in clip coordinates, and each frame() samples the input
// before it updates the viewer. The entry fixture writes real scene files into a mounted folder,
// so loading passes through the resource system and the scene cache. That cache and the viewer's
// drag flags are global, which is why the fixtures reset them.
D3DXVECTOR3 apply(const CMatrix& m, float x, float y, float z)
{
    D3DXVECTOR3 in(x, y, z), out;
    D3DXVec3TransformCoord(&out, &in, &m);
    return out;
}

// The tolerance leaves room for float rounding in the sines and cosines of the quarter turns.
void expectPoint(const D3DXVECTOR3& p, float x, float y, float z)
{
    EXPECT_NEAR(p.x, x, 1e-5f);
    EXPECT_NEAR(p.y, y, 1e-5f);
    EXPECT_NEAR(p.z, z, 1e-5f);
}

// The longest side decides the scale, so that a model of any size fits the same camera. Only x and
// z are centred: the height is scaled but still measured from the model's own zero.
TEST(AircraftViewerTransform, LongModelsAreScaledToOneAndCentredInXAndZ)
{
    // Extents (10, 1, 1), centre (7, 2.5, -3.5).
    const CBoundingBox<float> box(V3(2, 2, -4), V3(12, 3, -3));
    const CMatrix m = J3DViewer::modelTransform(box, 0, 0, 0);
    expectPoint(apply(m, 7, 2, -3.5f), 0, 0.2f, 0);   // height kept, scaled
    // The scale is 1 / 10, so x = (12 - 7) / 10 = 0.5, y = 3 / 10 = 0.3 and z = (-3 + 3.5) / 10 =
    // 0.05.
    expectPoint(apply(m, 12, 3, -3), 0.5f, 0.3f, 0.05f);
    expectPoint(apply(m, 2, 0, -4), -0.5f, 0, -0.05f);

    // No geometry, or all of it in one point: scale 1, no centring.
    for (const CBoundingBox<float>& b : {CBoundingBox<float>(), CBoundingBox<float>(V3(3, 4, 5), V3(3, 4, 5))}) {
        // Both boxes have no longest side to divide by, so the result must be exactly the identity
        // and not an infinite scale.
        const CMatrix n = J3DViewer::modelTransform(b, 0, 0, 0);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(n.m[i / 4][i % 4], CMatrix::identity().m[i / 4][i % 4]) << i;
    }
}

TEST(AircraftViewerTransform, YawThenPitchThenZoom)
{
    // The sides are 1 and the centre is the origin, so scale and centring drop out and only the
    // turns and the zoom are seen.
    const CBoundingBox<float> unit(V3(-0.5f, -0.5f, -0.5f), V3(0.5f, 0.5f, 0.5f));
    const float quarter = 1.5707964f;
    // Yaw turns +x to -z (row vectors, left-handed), pitch then turns -z to +y.
    expectPoint(apply(J3DViewer::modelTransform(unit, quarter, 0, 0), 1, 0, 0), 0, 0, -1);
    // This point tells the order of the turns: pitch alone leaves +x where it is, so pitch before
    // yaw would end at (0, 0, -1) and not at (0, 1, 0).
    expectPoint(apply(J3DViewer::modelTransform(unit, quarter, quarter, 0), 1, 0, 0), 0, 1, 0);
    // Zoom moves the model towards the camera at -z.
    expectPoint(apply(J3DViewer::modelTransform(unit, 0, 0, 0.4f), 0, 0, 0), 0, 0, -0.4f);
}

// A page 2 x 2 units on a 200 x 200 pixel frame (rows downwards) with the
// viewer's button over pixels (50, 50) .. (150, 150), clip -0.5 .. 0.5.
class AircraftViewerInput : public testing::Test {
protected:
    void SetUp() override
    {
        // Maps pixels to clip coordinates with y turned upwards: pixel (50, 50) becomes (50 * 0.01
        // - 1, 50 * -0.01 + 1) = (-0.5, 0.5), and (150, 150) becomes (0.5, -0.5).
        page = new Brak::JGroup(CMatrix::createScaling(V3(0.01f, -0.01f, 1)) * CMatrix::createTranslation(V3(-1, 1, 0)));
        button = new Brak::UI::JButton();
        CRefPtr<Brak::JPSDPath> path(new Brak::JPSDPath());
        path->beginSubpath(false);
        // Two opposite corners are enough here, since the tests need only the rectangle that the
        // button covers.
        path->addPoint(50, 50);
        path->addPoint(150, 150);
        button->setLayerNode(path.get());
        attach(*page, button.get());
        viewer = new J3DViewer();
        viewer->setArea(button.get());
        attach(*page, viewer.get());
        previous = Brak::UI::setInputSource(&source);
        // The drag flags are static members shared by all viewers, so a drag left over from an
        // earlier test would otherwise go on in this one.
        J3DViewer::leftDrag = J3DViewer::rightDrag = false;
        state() = {};
        last = {};
    }
    void TearDown() override { Brak::UI::setInputSource(previous); }

    // A node is both added to the child list and attached to its parent; the helper keeps the two
    // steps together.
    static void attach(Brak::JGroup& parent, JNode* child)
    {
        parent.addChild(child);
        parent.attachChild(*child);
    }
    // The input source is a plain function without access to the fixture, so the state it hands
    // out has to be static, and SetUp has to reset it.
    static Brak::UI::CInputState& state()
    {
        static Brak::UI::CInputState s;
        return s;
    }
    static void source(Brak::UI::CInputState& out) { out = state(); }

    // One frame with the cursor at (x, y) and the buttons as given.
    void frame(float x, float y, bool left, bool right = false)
    {
        state().mouseX = x;
        state().mouseY = y;
        state().leftDown = left;
        // The previous frame's button goes in as well, because a press is the change from up to
        // down and not the held button.
        state().leftWasDown = last.leftDown;
        state().rightDown = right;
        state().rightWasDown = last.rightDown;
        // The sample has to come before the update, which would otherwise work with the cursor and
        // buttons of the frame before.
        Brak::UI::sampleInput();
        viewer->update();
        last = state();
    }

    CRefPtr<Brak::JGroup> page;
    CRefPtr<Brak::UI::JButton> button;
    CRefPtr<J3DViewer> viewer;
    Brak::UI::InputSource previous = nullptr;
    // What the previous frame() call set, kept as the source of the next frame's leftWasDown and
    // rightWasDown.
    Brak::UI::CInputState last;
};

TEST_F(AircraftViewerInput, TheViewportCoversTheButton)
{
    viewer->ensureValid();
    const D3DVIEWPORT9 screen{0, 0, 200, 200, 0, 1};
    // The frames brought up to date first, as a frame's update does before
    // drawing: that validates the viewer again, turning its corners.
    const CMatrix transform = Brak::viewportCornerTransform(*viewer);
    // The clip range -0.5 .. 0.5 on 200 pixels starts at (-0.5 + 1) / 2 * 200 = 50 and is 100
    // wide.
    const auto r = Brak::viewportRectangle(screen, viewer->getMinCorner(), viewer->getMaxCorner(), transform);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->X, 50u);
    EXPECT_EQ(r->Y, 50u);
    EXPECT_EQ(r->Width, 100u);
    EXPECT_EQ(r->Height, 100u);
    EXPECT_EQ(viewer->getRenderMode(), Brak::JViewport::StateSorted);
}

TEST_F(AircraftViewerInput, LeftDragsTurnFromInsideTheButtonOnly)
{
    struct Step {
        float x, y;
        bool left;
    };
    // Each list starts with the button up, so that its second step is a fresh press. The expected
    // yaw and pitch are changes from the start angles.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        float yaw, pitch;
    } const cases[] = {
        {"press outside, drag in", {{-0.9f, 0, false}, {-0.9f, 0, true}, {0, 0.1f, true}, {0.2f, 0.2f, true}}, 0, 0},
        {"press on the edge", {{-0.5f, 0, false}, {-0.5f, 0, true}, {0.3f, 0, true}}, 0, 0},
        {"press on the top edge", {{0, 0.5f, false}, {0, 0.5f, true}, {0.3f, 0, true}}, 0, 0},
        {"press inside, drag across the page", {{-0.4f, 0, false}, {-0.4f, 0, true}, {1.6f, 0, true}}, -4, 0},
        {"press inside, drag up", {{0, 0, false}, {0, 0, true}, {0, 0.3f, true}}, 0, 0.3f},
        {"pitch stops at a quarter turn up", {{0, 0, false}, {0, 0, true}, {0, 5, true}}, 0, 1.5707964f + 0.4363323f},
        {"and down", {{0, 0, false}, {0, 0, true}, {0, -5, true}}, 0, -1.5707964f + 0.4363323f},
        {"released: no turn", {{0, 0, false}, {0, 0, true}, {0, 0, false}, {0.5f, 0.2f, false}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // setViewAngles takes the pitch before the yaw, the other way round from modelTransform.
        viewer->setViewAngles(J3DViewer::startPitch, J3DViewer::startYaw, 0);
        J3DViewer::leftDrag = false;
        for (const Step& s : c.steps)
            frame(s.x, s.y, s.left);
        EXPECT_NEAR(viewer->getYaw() - J3DViewer::startYaw, c.yaw, 1e-5f);
        EXPECT_NEAR(viewer->getPitch() - J3DViewer::startPitch, c.pitch, 1e-5f);
        EXPECT_EQ(viewer->getZoom(), 0.0f) << "the left drag does not zoom";
        // Releases the button, so that the next case doesn't begin in the middle of a drag.
        frame(0, 0, false);
    }
}

TEST_F(AircraftViewerInput, RightDragsZoomWithinTheirLimits)
{
    struct Case {
        float toY;
        // The zoom follows the height of the drag one to one and is held between -0.3 and 0.4: a
        // drag to 5 gives 0.4, one to -5 gives -0.3.
        float zoom;
    } const cases[] = {{0.2f, 0.2f}, {5, 0.4f}, {-5, -0.3f}, {-0.1f, -0.1f}};
    for (const Case& c : cases) {
        viewer->setViewAngles(J3DViewer::startPitch, J3DViewer::startYaw, 0);
        frame(0, 0, false, false);
        frame(0, 0, false, true);
        // The cursor also moves sideways by 0.3, which would show up in the yaw if the right
        // button turned the model.
        frame(0.3f, c.toY, false, true);
        EXPECT_NEAR(viewer->getZoom(), c.zoom, 1e-6f) << c.toY;
        EXPECT_EQ(viewer->getYaw(), J3DViewer::startYaw) << "the right drag does not turn";
        frame(0.3f, c.toY, false, false);
    }
    // Pressed outside: nothing.
    viewer->setViewAngles(0, 0, 0);
    frame(0.9f, 0, false, false);
    frame(0.9f, 0, false, true);
    frame(0, 0.3f, false, true);
    EXPECT_EQ(viewer->getZoom(), 0.0f);
}

// Scenes written into a mounted folder and read back through the cache.
class AircraftViewerEntries : public testing::Test {
protected:
    void SetUp() override
    {
        Brak::shutdownResourceSystem();
        // One test counts the cached scenes from 0, and models/a.scn is written anew by several,
        // so nothing may remain from an earlier test.
        Brak::clearSceneCache();
        // The render node types have to be known to the scene reader before a file that contains
        // them is loaded.
        Brak::registerRenderSceneTypes();
        Brak::mountResourceComponent(dir.path().string().c_str());
        CStructuredDataText reader;
        reader.initFromText("\"models/a.scn\" \"Plane A\" \"models/b.scn\" \"Plane B\"");
        names.load(reader);
    }
    void TearDown() override
    {
        Brak::clearSceneCache();
        Brak::shutdownResourceSystem();
    }

    // Takes a node fresh from new and returns it in a counted reference, which keeps it alive
    // until add() has given it a parent.
    static CRefPtr<JNode> named(JNode* node, const char* name)
    {
        node->setName(name);
        return CRefPtr<JNode>(node);
    }
    static void add(Brak::JScene& scene, Brak::JGroup& parent, JNode* node)
    {
        parent.addChild(node);
        parent.attachChild(*node);
        // The scene also finds nodes by name, so the name has to be set before add() is called.
        scene.namedNodes[node->getName()] = node;
    }
    // A box hull from (-1, 0, -2) to (3, 1, 2) with detail levels and
    // propellers, and an alpha.
    void writeModel(const std::string& name)
    {
        CRefPtr<Brak::JScene> scene(new Brak::JScene());
        CRefPtr<Brak::JModelGroup> hull(new Brak::JModelGroup(demodata::boxModel({{V3(-1, 0, -2), V3(3, 1, 2), 0}}, 1, 1.0f).get()));
        hull->setName("high");
        add(*scene, *scene, hull.get());
        add(*scene, *scene, named(new Brak::JGroup(), "low").get());
        CRefPtr<Brak::JGroup> inner(new Brak::JGroup());
        inner->setName("inner");
        // The inner group puts one detail level and one propeller a step deeper, to show which of
        // the two is looked for below the top.
        add(*scene, *scene, inner.get());
        add(*scene, *inner, named(new Brak::JGroup(), "medium").get());
        add(*scene, *inner, named(new Brak::JNode(), "Propeller_1").get());
        add(*scene, *scene, named(new Brak::JNode(), "PROPELLER_x").get());
        add(*scene, *scene, named(new Brak::JNode(), "propeller").get());
        // A running animation, which lets the test tell the viewer's stopped copy from the cached
        // scene.
        scene->alpha = new Brak::JAlpha(0, 1000, 0);
        Brak::registerRenderSceneWriter();
        std::ostringstream out(std::ios::binary);
        Brak::saveSceneFile(*scene, out, {}, name);
        // The file goes under the mounted folder, so the same name serves for writing it and for
        // loading it.
        dir.write(name, out.str());
    }
    // Sets the list only; no scene is loaded until showEntry or setInvalid asks for one.
    CRefPtr<J3DViewer> viewerOf(std::vector<std::string> entries)
    {
        CRefPtr<J3DViewer> v(new J3DViewer());
        v->getEntries() = std::move(entries);
        return v;
    }

    testsupport::TempDir dir;
    CLocaleStrings names;
};

// A node that the viewer removed keeps its entry in namedNodes, so being listed proves nothing: it
// must also have a parent and be held by the scene. A name that was never in the file makes at()
// throw.
bool has(const Brak::JScene& scene, const char* name)
{
    const JNode* node = scene.namedNodes.at(name).get();
    return node->getParent() && scene.holdsNode(node);
}

// The viewer changes what it shows, dropping nodes and stopping the animation, so it has to work
// on its own copy; the shared scene in the cache must stay as it was loaded.
TEST_F(AircraftViewerEntries, ShowEntryBuildsTheModelLightsAndCamera)
{
    writeModel("models/a.scn");
    CRefPtr<J3DViewer> viewer = viewerOf({"models/a.scn"});
    viewer->showEntry(0);
    EXPECT_EQ(viewer->getCurrentEntry(), 0);
    Brak::JScene* model = viewer->getModel();
    ASSERT_NE(model, nullptr);
    const CRefPtr<Brak::JScene> shared = Brak::loadScene("models/a.scn", nullptr);
    EXPECT_NE(model, shared.get()) << "our own copy";

    // Detail levels as direct children only; propellers by prefix.
    EXPECT_TRUE(has(*model, "high"));
    // "low" goes because it is a direct child, while "medium" stays because it sits under the
    // inner group. Propellers go at both depths and in any case, but only with the underscore:
    // plain "propeller" stays.
    EXPECT_FALSE(has(*model, "low"));
    EXPECT_TRUE(has(*model, "medium"));
    EXPECT_FALSE(has(*model, "Propeller_1"));
    EXPECT_FALSE(has(*model, "PROPELLER_x"));
    EXPECT_TRUE(has(*model, "propeller"));

    // The animation stands, the cached scene's runs on.
    auto* alpha = dynamic_cast<Brak::JAlpha*>(model->alpha.get());
    ASSERT_NE(alpha, nullptr);
    EXPECT_FALSE(alpha->isRunning());
    EXPECT_TRUE(static_cast<Brak::JAlpha*>(shared->alpha.get())->isRunning());

    // Holder: model, three lights, camera.
    ASSERT_EQ(viewer->getChildCount(), 1u);
    auto* holder = dynamic_cast<Brak::JModelGroup*>(viewer->getChild(0));
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(holder->getChildCount(), 5u);
    EXPECT_EQ(holder->getChild(0), model);
    // Yaw, pitch and roll of the three lights in radians: 45 and 45 degrees, 20 and -45, 60 and
    // 180, with no roll.
    const float angles[3][3] = {{0.7853982f, 0.7853982f, 0}, {0.3490658f, -0.7853982f, 0}, {1.0471976f, 3.1415927f, 0}};
    for (int i = 0; i < 3; ++i) {
        auto* light = dynamic_cast<Brak::JDirectionalLight*>(holder->getChild(std::size_t(1 + i)));
        ASSERT_NE(light, nullptr) << i;
        EXPECT_EQ(*light->getAmbient(), V3(0.1f, 0.1f, 0.1f));
        EXPECT_EQ(*light->getDiffuse(), V3(1, 1, 1));
        EXPECT_EQ(*light->getSpecular(), V3(1, 1, 1));
        // Each light has to list the model among the nodes it lights, besides being placed in the
        // holder.
        EXPECT_EQ(light->getLitNodes().count(model), 1u);
        CMatrix expected;
        D3DXMatrixRotationYawPitchRoll(&expected, angles[i][0], angles[i][1], angles[i][2]);
        const CMatrix& m = light->getTransformSlot().get()->getValue();
        for (int k = 0; k < 16; ++k)
            EXPECT_FLOAT_EQ(m.m[k / 4][k % 4], expected.m[k / 4][k % 4]) << i << " " << k;
    }
    auto* camera = dynamic_cast<Brak::JCamera*>(holder->getChild(4));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(viewer->getCamera(), camera);
    EXPECT_FLOAT_EQ(*camera->getFOV(), 0.5235988f);
    EXPECT_FLOAT_EQ(*camera->getNearPlane(), 0.01f);
    EXPECT_FLOAT_EQ(*camera->getFarPlane(), 3.0f);
    EXPECT_EQ(camera->getFOVMode(), Brak::JCamera::FovVertical);
    // The camera stands 1.5 units back on the z axis, looking at a model whose longest side is 1;
    // its field of view of 0.5235988 is 30 degrees.
    expectPoint(apply(camera->getTransformSlot().get()->getValue(), 0, 0, 0), 0, 0, -1.5f);

    // The bounds of what is left, and the model placed at once.
    EXPECT_EQ(viewer->getModelBounds().min, V3(-1, 0, -2));
    EXPECT_EQ(viewer->getModelBounds().max, V3(3, 1, 2));
    // No update() has run yet, so showEntry itself must have set the transform. The longest side
    // is 4 here, which gives a scale of 0.25.
    const CMatrix placed = J3DViewer::modelTransform(viewer->getModelBounds(), viewer->getYaw(), viewer->getPitch(), 0);
    const CMatrix& shown = model->getTransformSlot().get()->getValue();
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(shown.m[k / 4][k % 4], placed.m[k / 4][k % 4]) << k;
}

TEST_F(AircraftViewerEntries, AnIndexOutsideTheListEmptiesTheViewer)
{
    writeModel("models/a.scn");
    CRefPtr<J3DViewer> viewer = viewerOf({"models/a.scn"});
    // The first index past the end, a negative one and the largest int. Entry 0 is shown before
    // each, so that there is something to empty.
    for (int index : {1, -1, 0x7FFFFFFF}) {
        viewer->showEntry(0);
        viewer->showEntry(index);
        EXPECT_EQ(viewer->getChildCount(), 0u) << index;
        EXPECT_EQ(viewer->getModel(), nullptr);
        EXPECT_EQ(viewer->getCamera(), nullptr);
        // An emptied viewer reports -2 and not the index it was asked for.
        EXPECT_EQ(viewer->getCurrentEntry(), -2);
    }
    CRefPtr<J3DViewer> empty = viewerOf({});
    empty->showEntry(0);
    // An update without a model or camera has to pass without touching either.
    empty->update();
    EXPECT_EQ(empty->getChildCount(), 0u);
}

TEST_F(AircraftViewerEntries, ModelsWithoutGeometryKeepScaleOne)
{
    CRefPtr<Brak::JScene> scene(new Brak::JScene());
    add(*scene, *scene, named(new Brak::JGroup(), "empty").get());
    Brak::registerRenderSceneWriter();
    std::ostringstream out(std::ios::binary);
    Brak::saveSceneFile(*scene, out, {}, "models/none.scn");
    dir.write("models/none.scn", out.str());
    CRefPtr<J3DViewer> viewer = viewerOf({"models/none.scn"});
    viewer->showEntry(0);
    ASSERT_NE(viewer->getModel(), nullptr);
    EXPECT_TRUE(viewer->getModelBounds().isEmpty());
    const CMatrix& m = viewer->getModel()->getTransformSlot().get()->getValue();
    // Empty bounds give no length to divide by; a missing check for that would show up as infinity
    // or NaN in the matrix.
    for (int k = 0; k < 16; ++k)
        EXPECT_TRUE(std::isfinite(m.m[k / 4][k % 4])) << k;
}

// Validating the viewer loads its whole list in advance, although no entry has been shown.
TEST_F(AircraftViewerEntries, SetInvalidLoadsEveryEntryThroughTheCache)
{
    writeModel("models/a.scn");
    writeModel("models/b.scn");
    CRefPtr<J3DViewer> viewer = viewerOf({"models/a.scn", "models/b.scn"});
    EXPECT_EQ(Brak::getCachedSceneCount(), 0u);
    viewer->setInvalid(false);
    EXPECT_EQ(Brak::getCachedSceneCount(), 2u);
    const CRefPtr<Brak::JScene> a = Brak::loadScene("models/a.scn", nullptr);
    // The cached scene itself is made valid and not just read, so this work is already done when
    // an entry is shown.
    EXPECT_FALSE(a->isInvalid()) << "made ready with the viewer";
    // The cache ignores the case of a path: the other spelling returns the same object and adds no
    // third scene.
    EXPECT_EQ(Brak::loadScene("MODELS/A.scn", nullptr).get(), a.get());
    EXPECT_EQ(Brak::getCachedSceneCount(), 2u);
}

} // namespace
