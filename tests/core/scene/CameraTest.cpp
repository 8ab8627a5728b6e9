/*
 * Tests the camera's projection, its cache and its cloning, then what making it current does to
 * the device view and to culling, and finally sectors, detail groups and the scene root. The
 * viewport size, current camera, frame stamp and scene root are shared state outside the objects,
 * so the tests set the parts they depend on. Projections are checked through the size of the near
 * plane or byte for byte against a matrix built directly, and drawing through the log that
 * recorder nodes fill.
 */
#include "SceneTestNodes.h"

#include "engine/core/scene/Camera.h"
#include "engine/core/scene/LODGroup.h"
#include "engine/core/scene/Sector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

using Brak::CMatrix;
using Brak::CRefPtr;
using Brak::JCamera;
using Brak::JGroup;
using Brak::JNode;
using Brak::JValue;
using scenetest::translation;

namespace {

struct CameraTest : scenetest::SceneFixture {};

constexpr float quarterTurn = std::numbers::pi_v<float> / 2;

// Width and height of the view volume at the near plane zn.
std::pair<float, float> nearSize(const CMatrix& p, float zn) { return {2 * zn / p._11, 2 * zn / p._22}; }

TEST_F(CameraTest, ProjectionModes)
{
    Brak::setViewportSize(800, 600);
    CRefPtr<JCamera> camera(new JCamera(quarterTurn, 1, 100, JCamera::FovHorizontal));
    auto [w, h] = nearSize(camera->getProjectionMatrix(), 1);
    // Half of the 90 degree angle has tangent 1, so the width at distance 1 is 2 * 1 * 1 = 2, and
    // the height is 2 * 600 / 800 = 1.5.
    EXPECT_FLOAT_EQ(w, 2);
    EXPECT_FLOAT_EQ(h, 1.5f);

    camera->setFOVMode(JCamera::FovVertical);
    const CMatrix expected = CMatrix::perspectiveFovLH(quarterTurn, 800.0f / 600.0f, 1, 100);
    EXPECT_EQ(std::memcmp(&camera->getProjectionMatrix(), &expected, sizeof expected), 0);

    // 2 is neither of the two modes, and the result is the identity rather than a projection.
    camera->setFOVMode(2);
    const CMatrix identity = CMatrix::identity();
    EXPECT_EQ(std::memcmp(&camera->getProjectionMatrix(), &identity, sizeof identity), 0);
}

TEST_F(CameraTest, AnEmptySlotReadsTheDefault)
{
    Brak::setViewportSize(800, 600);
    const struct {
        const char* slot;
        void (JCamera::*connect)(Brak::JAbstractValue<float>*);
        float fov, zn, zf; // what the projection must use
    } cases[] = {
        {"FOV", &JCamera::connectFOV, JCamera::defaultFOV, 1, 100},
        {"near", &JCamera::connectNearPlane, quarterTurn, JCamera::defaultNearPlane, 100},
        {"far", &JCamera::connectFarPlane, quarterTurn, 1, JCamera::defaultFarPlane},
    };
    for (const auto& c : cases) {
        // No mode is passed, and the expected matrix takes the angle as vertical, so this also
        // pins the default mode. Each case needs a new camera because the emptied slot stays
        // empty.
        CRefPtr<JCamera> camera(new JCamera(quarterTurn, 1, 100));
        ((*camera).*c.connect)(nullptr);
        const CMatrix expected = CMatrix::perspectiveFovLH(c.fov, 800.0f / 600.0f, c.zn, c.zf);
        EXPECT_EQ(std::memcmp(&camera->getProjectionMatrix(), &expected, sizeof expected), 0) << c.slot;
    }
}

TEST_F(CameraTest, AnEmptyViewportSideGivesAspectOne)
{
    for (auto [width, height] : {std::pair{640u, 0u}, {0u, 480u}, {0u, 0u}}) {
        Brak::setViewportSize(width, height);
        CRefPtr<JCamera> camera(new JCamera(quarterTurn, 1, 100, JCamera::FovHorizontal));
        auto [w, h] = nearSize(camera->getProjectionMatrix(), 1);
        EXPECT_FLOAT_EQ(h, w) << width << " x " << height;
        // This mode derives the width scale from the aspect ratio, so a ratio of 0 or infinity
        // would show up in _11.
        camera->setFOVMode(JCamera::FovVertical);
        EXPECT_TRUE(std::isfinite(camera->getProjectionMatrix()._11));
    }
    // Sizes convert as unsigned values.
    Brak::setViewportSize(0x80000000u, 0x40000000u);
    CRefPtr<JCamera> camera(new JCamera(quarterTurn, 1, 100, JCamera::FovHorizontal));
    EXPECT_FLOAT_EQ(nearSize(camera->getProjectionMatrix(), 1).second, 1);
}

TEST_F(CameraTest, ProjectionIsCachedUntilAnInputChanges)
{
    Brak::setViewportSize(400, 400);
    CRefPtr<JValue<float>> fov(new JValue<float>(quarterTurn));
    // The angle of 1 given here is replaced by the connected value below, so a later change of
    // that value must reach the camera's cache.
    CRefPtr<JCamera> camera(new JCamera(1, 1, 100, JCamera::FovHorizontal));
    camera->connectFOV(fov.get());
    camera->getProjectionMatrix();
    EXPECT_TRUE(camera->isProjectionCurrent());
    camera->getProjectionMatrix();
    EXPECT_TRUE(camera->isProjectionCurrent());

    // The mode entry sets the mode the camera already has, and that still drops the cache. The
    // viewport and the connected angle change without any call on the camera.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"far plane", [&] { camera->setFarPlane(200); }},
        {"near plane", [&] { camera->setNearPlane(2); }},
        {"connected FOV", [&] { fov->setValue(1.0f); }},
        {"mode", [&] { camera->setFOVMode(JCamera::FovHorizontal); }},
        {"viewport", [&] { Brak::setViewportSize(800, 400); }},
    };
    for (const auto& [what, change] : changes) {
        // Brings the cache up to date before each change; otherwise the previous change would
        // already have left it stale and the check would prove nothing.
        camera->getProjectionMatrix();
        change();
        EXPECT_FALSE(camera->isProjectionCurrent()) << what;
    }
    auto [w, h] = nearSize(camera->getProjectionMatrix(), 2);
    // The changes have added up: near plane 2, angle 1 and viewport 800 x 400. The width is 2 * 2
    // * tan(1 / 2), and the aspect ratio of 2 halves it for the height.
    EXPECT_FLOAT_EQ(w, 4 * std::tan(0.5f));
    EXPECT_FLOAT_EQ(h, w / 2);
}

// Covers the three outcomes for a slot: a value the camera owns is copied, a connected one is
// shared with the clone, and a connected one marked for duplication is copied with its current
// value.
TEST_F(CameraTest, CopiesOwnValuesAndSharesConnectedOnes)
{
    CRefPtr<JValue<float>> nearValue(new JValue<float>(0.5f));
    CRefPtr<JValue<float>> farValue(new JValue<float>(900));
    farValue->setDuplicateOnClone(true);
    CRefPtr<JCamera> camera(new JCamera(0.7f, 1, 100, 1));
    camera->connectNearPlane(nearValue.get());
    camera->connectFarPlane(farValue.get());

    CRefPtr<JCamera> copy;
    Brak::cloneObject<JCamera>(camera.get(), copy, nullptr);
    EXPECT_EQ(copy->getFOVMode(), 1u);
    EXPECT_NE(copy->getFOVSlot().get(), camera->getFOVSlot().get());
    EXPECT_FALSE(copy->getFOVSlot().isConnected());
    EXPECT_EQ(*copy->getFOV(), 0.7f);
    EXPECT_EQ(copy->getNearPlaneSlot().get(), nearValue.get());
    EXPECT_TRUE(copy->getNearPlaneSlot().isConnected());
    EXPECT_NE(copy->getFarPlaneSlot().get(), farValue.get());
    EXPECT_EQ(*copy->getFarPlane(), 900);
    EXPECT_FALSE(copy->hasTransform());
}

TEST_F(CameraTest, MakeCurrentSetsViewAndFrustum)
{
    // Stands in for the device: it counts the calls and keeps the last view matrix.
    struct Target : Brak::IDeviceTransforms {
        int calls = 0;
        CMatrix view;
        void setViewTransforms(const CMatrix& v, const CMatrix&) override
        {
            ++calls;
            view = v;
        }
    } target;
    Brak::setDeviceTransforms(&target);
    Brak::setViewportSize(100, 100);
    CRefPtr<JGroup> rig(new JGroup(translation(0, 0, -10)));
    auto* camera = add(*rig, new JCamera(quarterTurn, 1, 100));

    camera->makeCurrent();
    camera->makeCurrent();
    EXPECT_EQ(target.calls, 1) << "already current";
    EXPECT_EQ(Brak::getCurrentCamera(), camera);
    // The view matrix is the inverse of the camera's placement, so z = -10 becomes +10.
    EXPECT_FLOAT_EQ(target.view._43, 10);
    EXPECT_EQ(Brak::getViewFrustum().getPlanes().size(), 6u);

    // The camera at z = -10 looks along +z.
    scenetest::CNullContext context;
    CRefPtr<JGroup> scene(new JGroup(translation(0, 0, 20)));
    add(*scene, new scenetest::JRecorder("r"));
    // Culling goes by this box. At z = 20 it lies 29 to 31 units in front of the camera, between
    // the near plane at 1 and the far plane at 100.
    scene->setBoundingBox(Brak::CBoundingBox<float>({-1, -1, -1}, {1, 1, 1}));
    scene->render(false, context);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"draw r"}));
    scene->setTransform(translation(0, 0, -30));
    // Camera space matrices are kept for the rest of a frame, so the move to z = -30 needs a new
    // frame to take effect.
    Brak::advanceRenderFrame();
    scene->render(false, context);
    EXPECT_TRUE(takeLog().empty()) << "behind the camera";

    // The rig held the last reference, so this destroys the camera, and the raw pointer must not
    // be used afterwards.
    rig->removeChildAt(0);
    EXPECT_EQ(Brak::getCurrentCamera(), nullptr) << "a destroyed camera is no longer current";
}

// A node reports the sector above it as its context, also through a group in between, and a sector
// reports itself.
TEST_F(CameraTest, ASectorIsItsOwnContextAlsoAfterAClone)
{
    CRefPtr<Brak::JSector> sector(new Brak::JSector());
    EXPECT_EQ(sector->getContext(), sector.get());
    JGroup* inner = add(*sector, new JGroup());
    JNode* leaf = add(*inner, new JNode());
    EXPECT_EQ(leaf->getContext(), sector.get());

    CRefPtr<Brak::JSector> copy;
    Brak::cloneObject<Brak::JSector>(sector.get(), copy, nullptr);
    // A context pointer copied as it stands would still lead to the source sector; the clone and
    // the nodes below it must lead to the clone.
    EXPECT_EQ(copy->getContext(), copy.get());
    JNode* copiedLeaf = static_cast<JGroup*>(copy->getChild(0))->getChild(0);
    EXPECT_EQ(copiedLeaf->getContext(), copy.get());

    inner->removeChildAt(0);
    EXPECT_EQ(sector->getChild(0)->getContext(), sector.get());
}

TEST_F(CameraTest, LevelOfDetailCopiesKeepTheirEntries)
{
    CRefPtr<Brak::JLODGroup> lod(new Brak::JLODGroup());
    // Three entries for two children: the copy must keep the list as it is, without fitting it to
    // the number of children.
    lod->getEntries() = {10, 20, 40};
    add(*lod, new scenetest::JRecorder("near"));
    add(*lod, new scenetest::JRecorder("far"));
    CRefPtr<Brak::JLODGroup> copy;
    Brak::cloneObject<Brak::JLODGroup>(lod.get(), copy, nullptr);
    EXPECT_EQ(copy->getEntries(), (std::vector<std::uint32_t>{10, 20, 40}));
    EXPECT_EQ(copy->getChildCount(), 2u);
    scenetest::CNullContext context;
    copy->render(false, context);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"draw near", "draw far"})) << "it selects no child";
}

TEST_F(CameraTest, SceneRoot)
{
    CRefPtr<JNode> root(new JNode());
    EXPECT_EQ(Brak::getSceneRoot(), nullptr);
    Brak::setSceneRoot(root);
    // One reference is held by the local pointer and one by the scene root.
    EXPECT_EQ(root->getRefCount(), 2u);
    // Taking the flag also clears it, which is why setting the same root again can be seen to
    // raise nothing.
    EXPECT_TRUE(Brak::takeSceneRootChanged());
    Brak::setSceneRoot(root);
    EXPECT_FALSE(Brak::takeSceneRootChanged()) << "already the root";
    // Clearing the root counts as a change and releases its reference, leaving the local one.
    Brak::setSceneRoot(nullptr);
    EXPECT_TRUE(Brak::takeSceneRootChanged());
    EXPECT_EQ(root->getRefCount(), 1u);
}

} // namespace
